#include "services/text_value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "services/run_error.h"

namespace qbconv {

// ---- TextValue ---------------------------------------------------------------------------

TextValue TextValue::Copy(TextPool& pool, std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(TextPool::kMaxTextLength)) {
    RaiseError(ErrorCode::kStringTooLong);
  }
  if (bytes.empty()) return TextValue();
  int length = static_cast<int>(bytes.size());
  uint32_t offset = pool.Place(length + TextPool::kPieceOverhead);
  // The bytes may lie in storage that was given back a moment ago (a text stored into
  // itself), so the copy must allow overlap.
  std::memmove(pool.Data(offset + TextPool::kPieceOverhead), bytes.data(), bytes.size());
  return TextValue(&pool, offset, static_cast<uint16_t>(length));
}

// ---- TextArray ---------------------------------------------------------------------------

TextArray::~TextArray() {
  if (!created_) return;
  for (int index = 0; index <= upper_ - lower_; ++index) Release(slots_[index]);
  delete[] slots_;
}

void TextArray::Release(Slot& slot) {
  if (slot.length != 0) pool_->Release(slot.offset, slot.length + TextPool::kPieceOverhead);
  slot = Slot{0, 0};
}

void TextArray::Assign(int index, TextValue&& fresh) {
  Slot& slot = slots_[index - lower_];
  Release(slot);
  if (fresh.length_ == 0) return;
  slot = Slot{static_cast<uint16_t>(fresh.offset_), fresh.length_};
  fresh.pool_ = nullptr;
  fresh.length_ = 0;
}

void TextArray::Assign(int index, std::string_view value) {
  Release(slots_[index - lower_]);
  Assign(index, TextValue::Copy(*pool_, value));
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

TextValue Substring(TextPool& pool, std::string_view text, int start, int length) {
  if (length < 0 || start < 1) RaiseError(ErrorCode::kIllegalFunctionCall);
  int text_length = TextLength(text);
  int available = start - 1 > text_length ? 0 : text_length - (start - 1);
  int count = available < length ? available : length;
  if (count == 0) return TextValue();
  return TextValue::Copy(pool,
                         text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second) {
  size_t total = first.size() + second.size();
  if (total > static_cast<size_t>(TextPool::kMaxTextLength)) {
    RaiseError(ErrorCode::kStringTooLong);
  }
  if (total == 0) return TextValue();
  // The result's room is taken while both operands still hold theirs.
  uint32_t offset = pool.Place(static_cast<int>(total) + TextPool::kPieceOverhead);
  char* bytes = pool.Data(offset + TextPool::kPieceOverhead);
  // An empty operand may have no storage at all, and copying from nowhere is undefined.
  if (!first.empty()) std::memcpy(bytes, first.data(), first.size());
  if (!second.empty()) std::memcpy(bytes + first.size(), second.data(), second.size());
  return TextValue(&pool, offset, static_cast<uint16_t>(total));
}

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

void AssignText(TextPool& pool, TextValue& target, std::string_view value) {
  std::string_view current = target.View();
  if (!value.empty() && value.data() == current.data() && value.size() == current.size()) {
    return;  // storing a text into itself leaves it as it is
  }
  target.Clear();
  target = TextValue::Copy(pool, value);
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
