/*
 * Maps one input byte to one key, keeping no state.
 */
#include "services/stream_keys.h"

namespace qbconv {

Key KeyOfStreamByte(uint8_t byte) {
  return byte == '\n' ? Key::Enter() : Key::OfCode(byte);
}

}  // namespace qbconv
