// The standard descriptors as the run finds them at start-up.
#pragma once

namespace qbconv {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so that no pipe or file
// of the run can take one of their numbers: a closed input then reads as an empty one, and a
// closed output swallows what is written. Call it before anything else.
void OpenClosedStandardStreams();

}  // namespace qbconv
