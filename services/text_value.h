// Text values and the one storage area they live in.
//
// Every text of a run takes its room from one TextPool of 65,536 bytes: 16 bytes of
// bookkeeping, one piece holding the program's literal texts, and n + 8 bytes for every
// stored text of n >= 1 bytes. The empty text costs nothing. Storage that is given back is
// reused and joined with free neighbours; nothing ever moves, so a pool may fail a large
// request although its free room adds up to enough.
//
// Read-only arguments are plain byte views (std::string_view): a stored value, a fresh value
// or a literal alike. A fresh value is a TextValue returned by an operation; passing it as an
// rvalue to AssignText hands its storage over without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "services/run_error.h"

namespace qbconv {

// The one storage area of the run; all texts and open-file records take room from it.
class TextPool {
 public:
  static constexpr int kSize = 65536;       // bytes in the whole area
  static constexpr int kBookkeeping = 16;   // bytes the pool keeps for itself at the start
  static constexpr int kPieceOverhead = 8;  // bytes a stored text costs beyond its own
  static constexpr int kMaxTextLength = 32767;

  // Sets up the area with the literal piece of `literal_bytes` + 8 bytes in place.
  explicit TextPool(int literal_bytes);
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Takes a piece of `bytes` bytes and returns its offset; raises error 14 if none fits.
  uint32_t Place(int bytes);
  // Gives back the piece of `bytes` bytes at `offset`, joining it with free neighbours.
  void Release(uint32_t offset, int bytes);
  // Raises error 14 unless a piece of `bytes` bytes could be placed now; places nothing.
  void RequireRoom(int bytes) const {
    if (!HasRoomFor(bytes)) RaiseNoRoom();
  }
  // True when a piece of `bytes` bytes could be placed now; the top is asked first because
  // it almost always has the room.
  bool HasRoomFor(int bytes) const { return bytes <= TopBytes() || HoleHasRoomFor(bytes); }

  // The bytes of the area at `offset`.
  char* Data(uint32_t offset) { return &area_[offset]; }
  const char* Data(uint32_t offset) const { return &area_[offset]; }

  // Bytes free in all (given-back holes and the untouched top together).
  int FreeBytes() const;
  // Bytes above everything placed so far.
  int TopBytes() const { return kSize - static_cast<int>(top_); }
  // Bytes occupied by pieces placed and not given back (the literal piece included).
  int UsedBytes() const { return kSize - kBookkeeping - FreeBytes(); }
  // Bytes free at the start of the run, once the literal piece is in place.
  int InitialFreeBytes() const { return initial_free_; }
  // Number of separate free holes below the top.
  int HoleCount() const { return hole_count_; }

 private:
  // A given-back hole below the top, kept in the bin of its size, where holes lie in the
  // order of their offsets. Holes are named by their index in holes_; index 0 names none.
  struct Hole {
    uint16_t offset;
    uint16_t size;      // at most the whole area less the bookkeeping, so never 0 or 65,536
    uint16_t previous;  // neighbours in the same bin (the next free index once unused)
    uint16_t next;
  };
  // Holes of 1 to kExactBins - 1 bytes each have a bin of their own size; bin 0 holds the
  // larger ones, of which there can be no more than 64, and is searched in full.
  static constexpr int kExactBins = 1024;
  static constexpr int kBinWords = kExactBins / 64;
  // Holes never touch each other and each lies below a placed piece of at least 1 byte.
  static constexpr int kMaxHoles = (kSize - kBookkeeping) / 2;

  std::vector<char> area_;
  uint32_t top_;  // first byte of the untouched top
  // For every offset: the hole whose first or last byte lies there, 0 for every other byte.
  std::unique_ptr<uint16_t[]> edge_hole_;
  // The hole records, created as needed (so their memory is only touched as far as used).
  std::unique_ptr<Hole[]> holes_;
  uint16_t holes_created_ = 0;           // records 1 to this have been used at some time
  uint16_t unused_hole_ = 0;             // first record given back for reuse, chained through next
  uint16_t bin_first_[kExactBins] = {};  // the hole of each bin with the lowest offset
  uint16_t bin_last_[kExactBins] = {};   // and the one with the highest
  uint64_t bin_filled_[kBinWords] = {};  // bit per exact bin: it holds at least one hole
  int hole_count_ = 0;
  int hole_bytes_ = 0;
  int initial_free_ = 0;

  // True when some given-back hole holds at least `bytes` bytes.
  bool HoleHasRoomFor(int bytes) const;
  // Raises error 14 at the caller's place; kept out of line so that its callers stay small.
  [[noreturn, gnu::cold]] static void RaiseNoRoom(ErrorPlace where = {__builtin_FILE(),
                                                                      __builtin_LINE()});
  // The hole that best fits a piece of `bytes` bytes (the smallest that holds it, the lowest
  // of equals), or 0.
  uint16_t BestFit(int bytes) const;
  // The first exact bin from `bytes` up that holds a hole, or 0 when none does.
  int FirstFilledBinFrom(int bytes) const;
  // The smallest hole of bin 0 that holds `bytes` bytes (the lowest of equals), or 0.
  uint16_t BestLargeHole(int bytes) const;
  // Records a free hole of `size` bytes at `offset`.
  void AddHole(uint32_t offset, uint32_t size);
  // Forgets hole `hole` (it is being placed into or joined with a neighbour).
  void RemoveHole(uint16_t hole);
  static int BinOf(uint32_t size) { return size < kExactBins ? static_cast<int>(size) : 0; }
};

// A text of 0 to 32,767 bytes with storage in a TextPool. Move-only: copies are made
// explicitly with AssignText so that every copy is accounted in the pool.
class TextValue {
 public:
  TextValue() = default;
  TextValue(TextValue&& other) noexcept;
  TextValue& operator=(TextValue&& other) noexcept;
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  ~TextValue() { Clear(); }

  // Stores a copy of `bytes` in `pool` (error 14 if no room, error 15 if too long).
  static TextValue Copy(TextPool& pool, std::string_view bytes);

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
  void Clear();

 private:
  friend class TextArray;
  friend TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second);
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
  std::string_view Element(int index) const;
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
};

// Converts a number to a 16-bit signed integer, rounding half to even; error 6 on overflow.
int16_t ToInt16(double value);

// The part of `text` from 1-based `start`, at most `length` bytes (error 5, 14).
TextValue Substring(TextPool& pool, std::string_view text, int start, int length);
// Number of bytes of `text`.
inline int TextLength(std::string_view text) {
  return static_cast<int>(text.size());
}
// `first` followed by `second` (error 15 when longer than 32,767 bytes, 14).
TextValue Concatenate(TextPool& pool, std::string_view first, std::string_view second);
// Byte-wise comparison as unsigned values; <0, 0 or >0.
int CompareText(std::string_view first, std::string_view second);
// Stores a fresh value into `target` without a copy; the earlier text is given back.
void AssignText(TextValue& target, TextValue&& fresh);
// Stores a copy of a stored or literal value into `target` (error 14).
void AssignText(TextPool& pool, TextValue& target, std::string_view value);
// Stores a fresh value into element `index` of `array` without a copy.
void AssignText(TextArray& array, int index, TextValue&& fresh);
// Stores a copy of `value` into element `index` of `array` (error 14).
void AssignText(TextArray& array, int index, std::string_view value);
// Creates `array` with the given bounds, every element empty (errors 10, 6, 9, 7).
void CreateTextArray(TextArray& array, double lower, double upper);

}  // namespace qbconv
