// Text values, text arrays and their operations. Every stored text takes n + 8 bytes of the
// run's TextPool; the empty text costs nothing.
//
// Read-only arguments are plain byte views (std::string_view): a stored value, a fresh value
// or a literal alike. A fresh value is a TextValue returned by an operation; passing it as an
// rvalue to AssignText hands its storage over without a copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "services/run_error.h"
#include "services/text_pool.h"

namespace qbconv {

// A text of 0 to 32,767 bytes with storage in a TextPool. Move-only: copies are made
// explicitly with AssignText so that every copy is accounted in the pool.
class TextValue {
 public:
  TextValue() = default;
  TextValue(TextValue&& other) noexcept
      : pool_(other.pool_), offset_(other.offset_), length_(other.length_) {
    other.pool_ = nullptr;
    other.length_ = 0;
  }
  TextValue& operator=(TextValue&& other) noexcept {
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
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  ~TextValue() { Clear(); }

  // Stores a copy of `bytes` in `pool` (error 14 if no room, error 15 if too long).
  static TextValue Copy(TextPool& pool, std::string_view bytes);
  // Takes the room of a text of `length` bytes (error 15 if too long, 14) without writing
  // its bytes: it stands for a text that is only passed on, so its bytes are never read,
  // while it holds the room the text would. The empty text takes none.
  static TextValue RoomOnly(TextPool& pool, size_t length);

  // The bytes of the text.
  std::string_view View() const {
    if (length_ == 0) return {};
    return {pool_->Data(offset_ + TextPool::kPieceOverhead), length_};
  }
  operator std::string_view() const { return View(); }  // NOLINT: a text reads as its bytes
  // Number of bytes.
  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // Gives the storage back; the value becomes empty.
  void Clear() {
    if (length_ != 0) pool_->Release(offset_, length_ + TextPool::kPieceOverhead);
    pool_ = nullptr;
    length_ = 0;
  }

 private:
  friend class TextArray;
  friend TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second,
                               std::string_view third);
  TextValue(TextPool* pool, uint32_t offset, uint16_t length)
      : pool_(pool), offset_(offset), length_(length) {}

  TextPool* pool_ = nullptr;
  uint32_t offset_ = 0;  // offset of the piece (its 8 overhead bytes come first)
  uint16_t length_ = 0;
};

// A one-dimensional array of texts with bounds fixed at creation, at most 16,383 elements.
// The element table (4 bytes per element) lives outside the pool; the texts live inside it.
class TextArray {
 public:
  static constexpr int kMaxElements = 16383;

  explicit TextArray(TextPool& pool) : pool_(&pool) {}
  TextArray(const TextArray&) = delete;
  TextArray& operator=(const TextArray&) = delete;
  ~TextArray();

  // True once CreateTextArray has succeeded.
  bool Created() const { return created_; }
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  // The text of element `index`; the caller keeps the index within the bounds.
  std::string_view Element(int index) const {
    const Slot& slot = slots_[index - lower_];
    if (slot.length == 0) return {};
    return {pool_->Data(slot.offset + TextPool::kPieceOverhead), slot.length};
  }
  // The texts of `texts.size()` elements from `first` on, as Element gives them; the caller
  // keeps them within the bounds. The slots and the area are found once, not per element as
  // Element would: the compiler cannot tell that writing a view leaves them as they are.
  void Elements(int first, std::span<std::string_view> texts) const {
    const Slot* const slots = slots_ + (first - lower_);
    const char* const area = pool_->Data(TextPool::kPieceOverhead);
    for (size_t at = 0; at < texts.size(); ++at) {
      const Slot slot = slots[at];
      texts[at] =
          slot.length == 0 ? std::string_view() : std::string_view(area + slot.offset, slot.length);
    }
  }
  // Stores a fresh value into element `index` without a copy.
  void Assign(int index, TextValue&& fresh);
  // Stores a copy of `value` into element `index` (error 14 if no room).
  void Assign(int index, std::string_view value);

 private:
  friend void CreateTextArray(TextArray& array, double lower, double upper);
  struct Slot {
    uint16_t offset;  // the pool is 64 KiB, so every offset fits
    uint16_t length;
  };
  static_assert(sizeof(Slot) == 4);

  TextPool* pool_;
  Slot* slots_ = nullptr;
  int lower_ = 0;
  int upper_ = -1;
  bool created_ = false;

  void Release(Slot& slot);
  // Hands `fresh`'s storage to `slot`, which is empty; `fresh` becomes empty.
  static void Take(Slot& slot, TextValue& fresh);
};

// Converts a number to a 16-bit signed integer, rounding half to even; error 6 on overflow.
int16_t ToInt16(double value);

// The part of `text` from 1-based `start`, at most `length` bytes (error 5, 14).
TextValue Substring(TextPool& pool, std::string_view text, int start, int length);
// Number of bytes of `text`.
inline int TextLength(std::string_view text) {
  return static_cast<int>(text.size());
}
// `first` followed by `second` and `third` (error 15 when longer than 32,767 bytes, 14).
TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second,
                      std::string_view third = {});
// Byte-wise comparison as unsigned values; <0, 0 or >0.
int CompareText(std::string_view first, std::string_view second);
// Stores a fresh value into `target` without a copy; the earlier text is given back.
inline void AssignText(TextValue& target, TextValue&& fresh) {
  target = std::move(fresh);
}
// Stores a copy of a stored or literal value into `target` (error 14).
void AssignText(TextPool& pool, TextValue& target, std::string_view value);
// Stores a fresh value into element `index` of `array` without a copy.
inline void AssignText(TextArray& array, int index, TextValue&& fresh) {
  array.Assign(index, std::move(fresh));
}
// Stores a copy of `value` into element `index` of `array` (error 14).
inline void AssignText(TextArray& array, int index, std::string_view value) {
  array.Assign(index, value);
}
// Creates `array` with the given bounds, every element empty (errors 10, 6, 9, 7).
void CreateTextArray(TextArray& array, double lower, double upper);

// ---- Inline definitions: every stored text goes through these. ----

// Copies `count` bytes from `from` to `to`, which may overlap. Most texts are short: up to 32
// bytes they are moved in place with every byte read before any is written, and the C
// library's call serves the longer ones.
inline void MoveBytes(char* to, const char* from, size_t count) {
  // The first and the last `size` bytes of the run, which overlap where count < 2 * size.
  auto move_ends = [&](auto word) {
    constexpr size_t size = sizeof word;
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, from, size);
    std::memcpy(&tail, from + count - size, size);
    std::memcpy(to, &head, size);
    std::memcpy(to + count - size, &tail, size);
  };
  struct Sixteen {
    uint64_t low;
    uint64_t high;
  };
  if (count >= 16) {
    if (count > 32) {
      std::memmove(to, from, count);
    } else {
      move_ends(Sixteen{});
    }
  } else if (count >= 8) {
    move_ends(uint64_t{});
  } else if (count >= 4) {
    move_ends(uint32_t{});
  } else if (count > 0) {
    const char first = from[0];
    const char middle = from[count / 2];
    const char last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
  }
}

inline TextValue TextValue::RoomOnly(TextPool& pool, size_t length) {
  if (length > static_cast<size_t>(TextPool::kMaxTextLength)) {
    RaiseError(ErrorCode::kStringTooLong);
  }
  if (length == 0) return TextValue();
  uint32_t offset = pool.Place(static_cast<int>(length) + TextPool::kPieceOverhead);
  return TextValue(&pool, offset, static_cast<uint16_t>(length));
}

inline TextValue TextValue::Copy(TextPool& pool, std::string_view bytes) {
  TextValue copy = RoomOnly(pool, bytes.size());
  // The bytes may lie in storage that was given back a moment ago (a text stored into
  // itself), so the copy must allow overlap.
  if (copy.length_ != 0) {
    MoveBytes(pool.Data(copy.offset_ + TextPool::kPieceOverhead), bytes.data(), bytes.size());
  }
  return copy;
}

inline void TextArray::Release(Slot& slot) {
  if (slot.length != 0) pool_->Release(slot.offset, slot.length + TextPool::kPieceOverhead);
  slot = Slot{0, 0};
}

inline void TextArray::Take(Slot& slot, TextValue& fresh) {
  slot = Slot{static_cast<uint16_t>(fresh.offset_), fresh.length_};
  fresh.pool_ = nullptr;
  fresh.length_ = 0;
}

inline void TextArray::Assign(int index, TextValue&& fresh) {
  Slot& slot = slots_[index - lower_];
  Release(slot);
  Take(slot, fresh);
}

inline void TextArray::Assign(int index, std::string_view value) {
  Slot& slot = slots_[index - lower_];
  Release(slot);
  TextValue copy = TextValue::Copy(*pool_, value);
  Take(slot, copy);
}

inline void AssignText(TextPool& pool, TextValue& target, std::string_view value) {
  std::string_view current = target.View();
  if (!value.empty() && value.data() == current.data() && value.size() == current.size()) {
    return;  // storing a text into itself leaves it as it is
  }
  target.Clear();
  target = TextValue::Copy(pool, value);
}

inline TextValue Substring(TextPool& pool, std::string_view text, int start, int length) {
  if (length < 0 || start < 1) RaiseError(ErrorCode::kIllegalFunctionCall);
  int text_length = TextLength(text);
  int available = start - 1 > text_length ? 0 : text_length - (start - 1);
  int count = available < length ? available : length;
  if (count == 0) return TextValue();
  return TextValue::Copy(pool,
                         text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

inline TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second,
                             std::string_view third) {
  // The result's room is taken while every operand still holds its own.
  TextValue joined = TextValue::RoomOnly(pool, first.size() + second.size() + third.size());
  if (joined.length_ == 0) return joined;
  char* bytes = pool.Data(joined.offset_ + TextPool::kPieceOverhead);
  // An empty operand may have no storage at all: nothing is read of it.
  MoveBytes(bytes, first.data(), first.size());
  MoveBytes(bytes + first.size(), second.data(), second.size());
  MoveBytes(bytes + first.size() + second.size(), third.data(), third.size());
  return joined;
}

}  // namespace qbconv
