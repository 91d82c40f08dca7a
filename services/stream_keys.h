// The keys of a byte stream: what the console front ends for scripts (and the fuzzers) take
// each input byte for, the same on every host.
#pragma once

#include <cstdint>

#include "services/key.h"

namespace qbconv {

// The key that a byte of the input stream stands for: LF is Enter, every other byte the key
// of its code (13 Enter, 8 Backspace, 27 Esc, the rest characters).
Key KeyOfStreamByte(uint8_t byte);

}  // namespace qbconv
