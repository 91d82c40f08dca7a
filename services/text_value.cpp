#include "services/text_value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "services/run_error.h"

namespace qbconv {

// ---- TextValue ---------------------------------------------------------------------------

// ---- TextArray ---------------------------------------------------------------------------

TextArray::~TextArray() {
  if (!created_) return;
  // A pool given up whole takes nothing back, so its texts are not given back one by one.
  if (!pool_->GivenUp()) {
    for (int index = 0; index <= upper_ - lower_; ++index) Release(slots_[index]);
  }
  delete[] slots_;
}

// ---- Numbers -----------------------------------------------------------------------------

namespace {

// `value` rounded to the nearest whole number, a half to the even neighbour (the default
// rounding mode). Adding and taking away 2^52 leaves no bits below the units, so the sum is
// rounded there; a number that large or larger is whole already. Done here rather than by
// the C library's nearbyint, which would bring the whole maths library into every start.
double RoundHalfToEven(double value) {
  constexpr double kUnitsOnly = 4503599627370496.0;    // 2^52
  if (!(std::fabs(value) < kUnitsOnly)) return value;  // whole already, or not a number
  const double shift = std::copysign(kUnitsOnly, value);
  const double sum = value + shift;  // rounded to whole units when it is stored
  return sum - shift;
}

}  // namespace

int16_t ToInt16(double value) {
  double rounded = RoundHalfToEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) RaiseError(ErrorCode::kOverflow);
  return static_cast<int16_t>(rounded);
}

// ---- Text operations ---------------------------------------------------------------------

int CompareText(std::string_view first, std::string_view second) {
  size_t shorter = first.size() < second.size() ? first.size() : second.size();
  for (size_t i = 0; i < shorter; ++i) {
    auto a = static_cast<unsigned char>(first[i]);
    auto b = static_cast<unsigned char>(second[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (first.size() == second.size()) return 0;
  return first.size() < second.size() ? -1 : 1;
}

void CreateTextArray(TextArray& array, double lower, double upper) {
  if (array.created_) RaiseError(ErrorCode::kDuplicateDefinition);
  int low = ToInt16(lower);
  int high = ToInt16(upper);
  if (high < low) RaiseError(ErrorCode::kSubscriptOutOfRange);
  int count = high - low + 1;
  if (count > TextArray::kMaxElements) RaiseError(ErrorCode::kOutOfMemory);
  auto* slots = new (std::nothrow) TextArray::Slot[static_cast<size_t>(count)]();
  if (slots == nullptr) RaiseError(ErrorCode::kOutOfMemory);
  array.slots_ = slots;
  array.lower_ = low;
  array.upper_ = high;
  array.created_ = true;
}

}  // namespace qbconv
