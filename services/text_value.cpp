#include "services/text_value.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "services/run_error.h"

namespace qbconv {

// ---- TextPool ---------------------------------------------------------------------------

TextPool::TextPool(int literal_bytes)
    : area_(kSize, '\0'), edge_hole_(new uint16_t[kSize]()), holes_(new Hole[kMaxHoles + 1]) {
  top_ = static_cast<uint32_t>(kBookkeeping + literal_bytes + kPieceOverhead);
  initial_free_ = TopBytes();
}

void TextPool::RaiseNoRoom(ErrorPlace where) {
  RaiseError(ErrorCode::kOutOfStringSpace, where);
}

int TextPool::FirstFilledBinFrom(int bytes) const {
  int word = bytes / 64;
  uint64_t bits = bin_filled_[word] & (~uint64_t{0} << (bytes % 64));
  while (bits == 0) {
    if (++word == kBinWords) return 0;
    bits = bin_filled_[word];
  }
  return word * 64 + std::countr_zero(bits);
}

uint16_t TextPool::BestLargeHole(int bytes) const {
  uint16_t best = 0;
  for (uint16_t hole = bin_first_[0]; hole != 0; hole = holes_[hole].next) {
    const Hole& candidate = holes_[hole];
    if (candidate.size < bytes) continue;
    if (best == 0 || candidate.size < holes_[best].size) best = hole;  // first of equals
  }
  return best;
}

uint16_t TextPool::BestFit(int bytes) const {
  if (bytes < 1) bytes = 1;
  if (bytes < kExactBins) {
    int bin = FirstFilledBinFrom(bytes);
    if (bin != 0) return bin_first_[bin];
  }
  return BestLargeHole(bytes);
}

bool TextPool::HoleHasRoomFor(int bytes) const {
  return BestFit(bytes) != 0;
}

void TextPool::AddHole(uint32_t offset, uint32_t size) {
  uint16_t hole = unused_hole_;
  if (hole != 0) {
    unused_hole_ = holes_[hole].next;
  } else {
    hole = ++holes_created_;
  }
  int bin = BinOf(size);
  // Given-back storage mostly lies above the holes of its size, so the search for the place
  // in the offset order starts at the highest.
  uint16_t below = bin_last_[bin];
  while (below != 0 && holes_[below].offset > offset) below = holes_[below].previous;
  uint16_t above = below != 0 ? holes_[below].next : bin_first_[bin];
  holes_[hole] = Hole{static_cast<uint16_t>(offset), static_cast<uint16_t>(size), below, above};
  (below != 0 ? holes_[below].next : bin_first_[bin]) = hole;
  (above != 0 ? holes_[above].previous : bin_last_[bin]) = hole;
  if (bin != 0) bin_filled_[bin / 64] |= uint64_t{1} << (bin % 64);
  edge_hole_[offset] = hole;
  edge_hole_[offset + size - 1] = hole;
  ++hole_count_;
  hole_bytes_ += static_cast<int>(size);
}

void TextPool::RemoveHole(uint16_t hole) {
  const Hole& gone = holes_[hole];
  int bin = BinOf(gone.size);
  if (gone.previous != 0) {
    holes_[gone.previous].next = gone.next;
  } else {
    bin_first_[bin] = gone.next;
    if (gone.next == 0 && bin != 0) bin_filled_[bin / 64] &= ~(uint64_t{1} << (bin % 64));
  }
  (gone.next != 0 ? holes_[gone.next].previous : bin_last_[bin]) = gone.previous;
  edge_hole_[gone.offset] = 0;
  edge_hole_[gone.offset + gone.size - 1] = 0;
  --hole_count_;
  hole_bytes_ -= gone.size;
  holes_[hole].next = unused_hole_;
  unused_hole_ = hole;
}

uint32_t TextPool::Place(int bytes) {
  // A given-back hole is reused first (the smallest that fits); the untouched top serves
  // only when no hole is large enough.
  uint16_t fit = BestFit(bytes);
  if (fit != 0) {
    uint32_t offset = holes_[fit].offset;
    uint32_t size = holes_[fit].size;
    RemoveHole(fit);
    if (size > static_cast<uint32_t>(bytes)) AddHole(offset + bytes, size - bytes);
    return offset;
  }
  if (bytes > TopBytes()) RaiseNoRoom();
  uint32_t offset = top_;
  top_ += static_cast<uint32_t>(bytes);
  return offset;
}

void TextPool::Release(uint32_t offset, int bytes) {
  uint32_t start = offset;
  uint32_t end = offset + static_cast<uint32_t>(bytes);
  // A hole's edge next to a placed piece can only be the hole's outer edge there.
  if (uint16_t below = edge_hole_[start - 1]; below != 0) {
    start = holes_[below].offset;
    RemoveHole(below);
  }
  if (end < top_) {
    if (uint16_t above = edge_hole_[end]; above != 0) {
      end = holes_[above].offset + holes_[above].size;
      RemoveHole(above);
    }
  }
  if (end == top_) {
    top_ = start;  // free room that reaches the top becomes part of the top again
  } else {
    AddHole(start, end - start);
  }
}

int TextPool::FreeBytes() const {
  return TopBytes() + hole_bytes_;
}

// ---- TextValue ---------------------------------------------------------------------------

TextValue::TextValue(TextValue&& other) noexcept
    : pool_(other.pool_), offset_(other.offset_), length_(other.length_) {
  other.pool_ = nullptr;
  other.length_ = 0;
}

TextValue& TextValue::operator=(TextValue&& other) noexcept {
  if (this != &other) {
    Clear();
    pool_ = other.pool_;
    offset_ = other.offset_;
    length_ = other.length_;
    other.pool_ = nullptr;
    other.length_ = 0;
  }
  return *this;
}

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

void TextValue::Clear() {
  if (length_ != 0) pool_->Release(offset_, length_ + TextPool::kPieceOverhead);
  pool_ = nullptr;
  length_ = 0;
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

std::string_view TextArray::Element(int index) const {
  const Slot& slot = slots_[index - lower_];
  if (slot.length == 0) return {};
  return {pool_->Data(slot.offset + TextPool::kPieceOverhead), slot.length};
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

int16_t ToInt16(double value) {
  double rounded = std::nearbyint(value);  // the default rounding mode: half to even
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

void AssignText(TextValue& target, TextValue&& fresh) {
  target = std::move(fresh);
}

void AssignText(TextPool& pool, TextValue& target, std::string_view value) {
  std::string_view current = target.View();
  if (!value.empty() && value.data() == current.data() && value.size() == current.size()) {
    return;  // storing a text into itself leaves it as it is
  }
  target.Clear();
  target = TextValue::Copy(pool, value);
}

void AssignText(TextArray& array, int index, TextValue&& fresh) {
  array.Assign(index, std::move(fresh));
}

void AssignText(TextArray& array, int index, std::string_view value) {
  array.Assign(index, value);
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
