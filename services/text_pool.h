// The one storage area of a run, from which every text and every open file's record takes
// its room: 65,536 bytes, 16 of them bookkeeping, then one piece holding the program's
// literal texts, then n + 8 bytes for every stored text of n >= 1 bytes. Storage that is
// given back is reused and joined with free neighbours; nothing ever moves, so a pool may
// fail a large request although its free room adds up to enough.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "services/run_error.h"

namespace qbconv {

// The one storage area of the run; all texts and open-file records take room from it.
class TextPool {
 public:
  static constexpr int kSize = 65536;       // bytes in the whole area
  static constexpr int kBookkeeping = 16;   // bytes the pool keeps for itself at the start
  static constexpr int kPieceOverhead = 8;  // bytes a stored text costs beyond its own
  static constexpr int kMaxTextLength = 32767;

  // Sets up the area with the literal piece of `literal_bytes` + 8 bytes in place; throws
  // std::bad_alloc when the host has no memory for it.
  explicit TextPool(int literal_bytes);
  // The same pool, or nullptr (no exception) when the host has no memory for it.
  static std::unique_ptr<TextPool> TryCreate(int literal_bytes);
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Takes a piece of `bytes` bytes and returns its offset; raises error 14 if none fits.
  uint32_t Place(int bytes);
  // Gives back the piece of `bytes` bytes at `offset`, joining it with free neighbours
  // (nothing, once the pool is given up).
  void Release(uint32_t offset, int bytes) {
    if (!given_up_) Reclaim(offset, bytes);
  }
  // Gives the pool up whole at the end of a run: what is stored in it stays readable, but
  // pieces given back from then on are no longer taken back one by one, since the whole
  // area goes away with the pool. Nothing is placed after this.
  void GiveUpWhole() { given_up_ = true; }
  // Raises error 14 unless a piece of `bytes` bytes could be placed now; places nothing.
  void RequireRoom(int bytes) const {
    if (!HasRoomFor(bytes)) RaiseNoRoom();
  }
  // True when a piece of `bytes` bytes could be placed now; the top is asked first because
  // it almost always has the room.
  bool HasRoomFor(int bytes) const { return bytes <= TopBytes() || HoleHasRoomFor(bytes); }

  // The bytes of the area at `offset`.
  char* Data(uint32_t offset) { return &tables_->area[offset]; }
  const char* Data(uint32_t offset) const { return &tables_->area[offset]; }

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
  // order of their offsets. Holes are named by their index in the hole records; index 0
  // names none.
  struct Hole {
    uint16_t offset;
    uint16_t size;      // at most the whole area less the bookkeeping; 0 for a record not in use
    uint16_t previous;  // neighbours in the same bin (the next free index once unused)
    uint16_t next;
  };
  // Holes of 1 to kExactBins - 1 bytes each have a bin of their own size; bin 0 holds the
  // larger ones, of which there can be no more than 64, and is searched in full.
  static constexpr int kExactBins = 1024;
  static constexpr int kBinWords = kExactBins / 64;
  static_assert(kBinWords <= 32, "one bit per word of bin marks");
  // Holes never touch each other and each lies below a placed piece of at least 1 byte.
  static constexpr int kMaxHoles = (kSize - kBookkeeping) / 2;

  // Everything the pool keeps, in one block that starts all zero. The block is taken from
  // the host zero-filled (std::calloc): a block this large comes as fresh pages that the host
  // fills on first touch, so a run pays only for the parts it uses, not for the whole.
  struct Tables {
    // For every pair of offsets 2k and 2k + 1: the hole whose first or last byte lay there
    // when it was written, or 0. Two holes never have an edge in the same pair, since a
    // placed piece lies between any two, so the entry of a hole that has an edge in the pair
    // is its own; any other entry is out of date, and a look-up checks the hole it names.
    uint16_t edge_hole[kSize / 2];
    // The hole records, used from 1 up as needed.
    Hole holes[kMaxHoles + 1];
    uint16_t bin_first[kExactBins];  // the hole of each bin with the lowest offset
    uint16_t bin_last[kExactBins];   // and the one with the highest
    uint64_t bin_filled[kBinWords];  // bit per exact bin: it holds at least one hole
    char area[kSize];                // the storage itself
  };
  struct FreeTables {
    void operator()(Tables* tables) const { std::free(tables); }
  };

  // A pool on `tables`, a zero-filled block it takes over.
  TextPool(int literal_bytes, Tables* tables);

  std::unique_ptr<Tables, FreeTables> tables_;
  // Short names for the tables, each one load away.
  Hole* holes_;
  uint16_t* edge_hole_;
  uint16_t* bin_first_;
  uint16_t* bin_last_;
  uint64_t* bin_filled_;
  uint32_t top_;                // first byte of the untouched top
  uint16_t holes_created_ = 0;  // records 1 to this have been used at some time
  uint16_t unused_hole_ = 0;    // first record given back for reuse, chained through next
  uint32_t words_filled_ = 0;   // bit per word of bin_filled: it is not 0
  int hole_count_ = 0;
  int hole_bytes_ = 0;
  int initial_free_ = 0;
  bool given_up_ = false;
  bool edge_pages_written_ = false;  // every page of the edge table has been written once

  // Takes back the piece of `bytes` bytes at `offset`, joining it with free neighbours.
  void Reclaim(uint32_t offset, int bytes);
  // The hole whose last byte lies at `last`, or 0.
  [[gnu::always_inline]] inline uint16_t HoleEndingAt(uint32_t last) const;
  // The hole whose first byte lies at `first`, or 0.
  [[gnu::always_inline]] inline uint16_t HoleStartingAt(uint32_t first) const;
  // Notes `hole`'s edge at `offset` in the edge table.
  void MarkEdge(uint32_t offset, uint16_t hole) { edge_hole_[offset / 2] = hole; }
  // Writes a 0 (which it holds already) into every page of the edge table. The host fills a
  // page of the zero-filled block on first touch; a page that is read first and written
  // later costs it twice, and the joining reads the table at every piece given back.
  [[gnu::cold]] void WriteEdgePages();
  // True when some given-back hole holds at least `bytes` bytes.
  bool HoleHasRoomFor(int bytes) const;
  // The steps of placing and joining below are written inline into Place and Reclaim, which
  // run for every text the run stores or gives back.
  // Raises error 14; kept out of line so that its callers stay small.
  [[noreturn, gnu::cold]] static void RaiseNoRoom();
  // The hole that best fits a piece of `bytes` bytes (the smallest that holds it, the lowest
  // of equals), or 0.
  [[gnu::always_inline]] inline uint16_t BestFit(int bytes) const;
  // The first exact bin from `bytes` up that holds a hole, or 0 when none does.
  [[gnu::always_inline]] inline int FirstFilledBinFrom(int bytes) const;
  // The smallest hole of bin 0 that holds `bytes` bytes (the lowest of equals), or 0.
  uint16_t BestLargeHole(int bytes) const;
  // Records a free hole of `size` bytes at `offset`.
  [[gnu::always_inline]] inline void AddHole(uint32_t offset, uint32_t size);
  // Forgets hole `hole` (it is being placed into or joined with a neighbour).
  [[gnu::always_inline]] inline void RemoveHole(uint16_t hole);
  // Moves hole `hole`, `old_size` bytes long until now, to the bin of its present size.
  [[gnu::always_inline]] inline void Rebin(uint16_t hole, uint32_t old_size);
  // Puts hole `hole` into the bin of its size, in the offset order (its edges are marked by
  // the caller).
  [[gnu::always_inline]] inline void LinkHole(uint16_t hole);
  // Takes hole `hole` out of its bin `bin`.
  [[gnu::always_inline]] inline void UnlinkHole(uint16_t hole, int bin);
  static int BinOf(uint32_t size) { return size < kExactBins ? static_cast<int>(size) : 0; }
};

}  // namespace qbconv
