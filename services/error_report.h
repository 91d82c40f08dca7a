// The one-line report of an error that ends the run, written on the console.
#pragma once

namespace qbconv {

class Console;

// Writes "Error n  at pgm-ctr: m " after a line end, in attribute 7, with no line end after
// it and without looking at the break request. The caller then ends the run.
void WriteErrorReport(Console& console, int number, int location);

}  // namespace qbconv
