// Helpers shared by the fuzz targets: reading numbers off the fuzzer's bytes, and a check
// that stops the run with the failed condition so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Aborts with the condition and its place when `condition` does not hold.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace qbconv {

// The fuzzer's bytes taken from the front; past the end every read gives 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // True when every byte has been taken.
  bool Done() const { return next_ >= size_; }
  // The next byte.
  uint8_t Byte() { return Done() ? 0 : data_[next_++]; }
  // The next two bytes, low byte first.
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Every byte not yet taken, which are then all taken.
  std::string_view Rest() {
    std::string_view rest(reinterpret_cast<const char*>(data_) + next_, Done() ? 0 : size_ - next_);
    next_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

}  // namespace qbconv
