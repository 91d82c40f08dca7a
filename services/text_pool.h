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
  // Every piece is at least this long, as a stored text of one byte is; the joining relies
  // on it.
  static constexpr int kMinPieceBytes = kPieceOverhead + 1;
  static constexpr int kMaxTextLength = 32767;

  // Sets up the area with the literal piece of `literal_bytes` + 8 bytes in place; throws
  // std::bad_alloc when the host has no memory for it.
  explicit TextPool(int literal_bytes);
  // The same pool, or nullptr (no exception) when the host has no memory for it.
  static std::unique_ptr<TextPool> TryCreate(int literal_bytes);
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Takes a piece of `bytes` bytes (at least kMinPieceBytes) and returns its offset; raises
  // error 14 if none fits.
  uint32_t Place(int bytes);
  // Gives back the piece of `bytes` bytes at `offset`, joining it with free neighbours
  // (nothing, once the pool is given up).
  void Release(uint32_t offset, int bytes) {
    if (joining_) {
      Reclaim(offset, bytes);
    } else {
      ReleaseBeforeOrAfterJoining(offset, bytes);
    }
  }
  // Gives the pool up whole at the end of a run: what is stored in it stays readable, but
  // pieces given back from then on are no longer taken back one by one, since the whole
  // area goes away with the pool. Nothing is placed after this.
  void GiveUpWhole() {
    given_up_ = true;
    joining_ = false;
  }
  // True once the pool has been given up whole.
  bool GivenUp() const { return given_up_; }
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
  int HoleCount() const;

 private:
  // A given-back hole below the top, kept in the bin of its size. Holes are named by their
  // index in the hole records; index 0 names none.
  struct Hole {
    uint16_t offset;    // its first byte; 0 for a record not in use
    uint16_t end;       // the byte above its last (a placed piece lies there, so it fits); 0 unused
    uint16_t previous;  // neighbours in its bin's offset order (the next free index once unused)
    uint16_t next;
  };
  // Holes of 1 to kExactBins - 1 bytes each have a bin of their own size; bin 0 holds the
  // larger ones, of which there can be no more than 64, and is searched in full.
  static constexpr uint32_t kExactBins = 1024;
  static constexpr uint32_t kBinWords = kExactBins / 64;
  static_assert(kBinWords <= 32, "one bit per word of bin marks");
  // Offsets that share an entry of the edge table: as many as keep the edges of two holes
  // apart, so that the table takes few pages of the host's memory.
  static constexpr int kEdgeGroupBytes = 8;
  static_assert(kEdgeGroupBytes < kMinPieceBytes, "a piece keeps two holes' edges apart");
  // Holes never touch each other and each lies below a placed piece.
  static constexpr int kMaxHoles = (kSize - kBookkeeping) / (1 + kMinPieceBytes);

  // A bin's holes: the one that came in last kept apart, the others in the order of their
  // offsets. A hole that has just moved to a bin is the likeliest to leave it again (most
  // holes shrink and grow back by turns), so it costs no search to come or go; bin 0 keeps
  // all its holes in the order.
  struct Bin {
    uint16_t newest;  // the hole kept apart, or 0
    uint16_t first;   // the hole of the order with the lowest offset
    uint16_t last;    // and the one with the highest
    uint16_t unused;  // (a record of 8 bytes is reached with one shift)
  };
  // Everything the pool keeps, in one block that starts all zero. The block is taken from
  // the host zero-filled (std::calloc): a block this large comes as fresh pages that the host
  // fills on first touch, so a run pays only for the parts it uses, not for the whole.
  struct Tables {
    // For every group of kEdgeGroupBytes offsets: the hole whose first or last byte lay
    // there when it was written, or 0. Two holes never have an edge in the same group, since
    // a placed piece of at least kMinPieceBytes lies between any two, so the entry of a hole
    // that has an edge in the group is its own; any other entry is out of date, and a
    // look-up checks the hole it names.
    uint16_t edge_hole[kSize / kEdgeGroupBytes];
    // The hole records, used from 1 up as needed.
    Hole holes[kMaxHoles + 1];
    Bin bins[kExactBins];
    // Bits per exact bin: it has a newest, its offset order is not empty. A bin holds a hole
    // when it has either; moving a newest to another bin flips two bits of the first kind.
    uint64_t newest_marks[kBinWords];
    uint64_t order_marks[kBinWords];
    char area[kSize];  // the storage itself
  };
  struct FreeTables {
    void operator()(Tables* tables) const { std::free(tables); }
  };

  // A pool on `tables`, a zero-filled block it takes over.
  TextPool(int literal_bytes, Tables* tables);

  // Every table is reached from this one pointer, kept in a register while a call runs.
  std::unique_ptr<Tables, FreeTables> tables_;
  uint32_t top_;                // first byte of the untouched top
  uint16_t holes_created_ = 0;  // records 1 to this have been used at some time
  uint16_t unused_hole_ = 0;    // first record given back for reuse, chained through next
  // Bit per word of the marks: a bin there holds a hole. Bin 0 is marked too, so this is 0
  // exactly when there is no hole.
  uint32_t words_filled_ = 0;
  int initial_free_ = 0;
  bool given_up_ = false;
  // Pieces given back are joined one by one: every page of the edge table has been written
  // once, and the pool is not given up. One flag for Release to test.
  bool joining_ = false;

  // Place and Reclaim run for every text the run stores or gives back. Each case of theirs is
  // a function of its own, reached by a jump, so that each needs few registers; the steps
  // below those are written inline into them. Place's commonest case, a piece carved from an
  // exact bin's newest, is written into Place itself: that saves more than the registers
  // Place then saves and restores on every path (callgrind).
  // Takes back the piece of `bytes` bytes at `offset`, joining it with free neighbours.
  void Reclaim(uint32_t offset, int bytes);
  // Release before the first piece is joined (the edge table is written first) or once the
  // pool is given up (nothing).
  [[gnu::noinline]] void ReleaseBeforeOrAfterJoining(uint32_t offset, int bytes);
  // Place for the requests that no exact bin serves: a large hole, the top, or error 14.
  [[gnu::noinline]] uint32_t PlaceInLargeHoleOrTop(int bytes);
  // Place's piece from the best fit in exact bin `bin`, which holds one: its offset.
  [[gnu::always_inline]] inline uint32_t PlaceInBin(uint32_t bin, uint32_t bytes);
  // The same for a best fit that does not move as its bin's newest.
  [[gnu::noinline]] uint32_t PlaceAndRebin(uint16_t hole, uint32_t bin, uint32_t bytes);
  // The same for a best fit that moves as its bin's newest to a bin whose mark lies in
  // another word.
  [[gnu::noinline]] uint32_t PlaceAndMoveFar(uint16_t hole, uint32_t bin, uint32_t bytes);
  // Place's piece from the top: its offset; raises error 14 if the top is too small.
  [[gnu::always_inline]] inline uint32_t PlaceOnTop(int bytes);
  // Place's piece that fills hole `hole` of bin `bin` exactly: its offset, the hole gone.
  [[gnu::noinline]] uint32_t PlaceInWholeHole(uint16_t hole, uint32_t bin);
  // Reclaim's rarer cases: the piece and the hole below it reach the top, or the piece joins
  // two holes. `below` and `above` are the free neighbours, or 0.
  [[gnu::noinline]] void ReclaimBeside(uint32_t offset, int bytes, uint16_t below, uint16_t above);
  // Reclaim's piece of `bytes` bytes at `offset` joins hole `hole`, which ends just below it.
  [[gnu::noinline]] void GrowHoleUpwards(uint16_t hole, uint32_t offset, int bytes);
  // The same for a hole `hole` that starts just above the piece.
  [[gnu::noinline]] void GrowHoleDownwards(uint16_t hole, uint32_t offset, int bytes);
  // Moves hole `hole`, grown from `old_size` to `size` bytes, to the bin of its new size.
  [[gnu::always_inline]] inline void Regrown(uint16_t hole, uint32_t old_size, uint32_t size);
  // The hole the edge table names for `offset`'s group (out of date unless the caller finds
  // that hole's edge at `offset`).
  [[gnu::always_inline]] inline uint16_t EdgeHole(uint32_t offset) const;
  // Notes `hole`'s edge at `offset` in the edge table.
  void MarkEdge(uint32_t offset, uint16_t hole) {
    tables_->edge_hole[offset / kEdgeGroupBytes] = hole;
  }
  // Writes a 0 (which it holds already) into every page of the edge table. The host fills a
  // page of the zero-filled block on first touch; a page that is read first and written
  // later costs it twice, and the joining reads the table at every piece given back.
  [[gnu::cold]] void WriteEdgePages();
  // True when some given-back hole holds at least `bytes` bytes.
  bool HoleHasRoomFor(int bytes) const;
  // Raises error 14; kept out of line so that its callers stay small.
  [[noreturn, gnu::cold]] static void RaiseNoRoom();
  // The same for Place, which jumps to it (see the definition).
  [[gnu::noinline, gnu::cold]] static uint32_t FailToPlace();
  // The hole that best fits a piece of `bytes` bytes (the smallest that holds it, the lowest
  // of equals), or 0.
  uint16_t BestFit(int bytes) const;
  // The first exact bin from `bytes` (1 to kExactBins - 1) up that holds a hole, or 0.
  [[gnu::always_inline]] inline uint32_t FirstFilledBinFrom(uint32_t bytes) const;
  // The hole of exact bin `bin`, which holds one, with the lowest offset.
  [[gnu::always_inline]] inline uint16_t LowestIn(uint32_t bin) const;
  // The smallest hole of bin 0 that holds `bytes` bytes (the lowest of equals), or 0.
  uint16_t BestLargeHole(int bytes) const;
  // Records a free hole of `size` bytes at `offset`.
  [[gnu::noinline]] void AddHole(uint32_t offset, uint32_t size);
  // Forgets hole `hole` of bin `bin` (it is being placed into or joined with a neighbour).
  [[gnu::always_inline]] inline void RemoveHole(uint16_t hole, uint32_t bin);
  // Moves hole `hole` from being the newest of exact bin `from` to being the newest of exact
  // bin `to`, which has none and whose mark lies in the same word: its links stay as they
  // are, only the bins and marks change.
  [[gnu::always_inline]] inline void MoveNewest(uint16_t hole, uint32_t from, uint32_t to);
  // The same for a bin `to` whose mark lies in another word.
  [[gnu::noinline]] void MoveNewestFar(uint16_t hole, uint32_t from, uint32_t to);
  // Moves hole `hole` from bin `from` to bin `to`, the bin of its present size.
  [[gnu::noinline]] void Rebin(uint16_t hole, uint32_t from, uint32_t to);
  // Takes a piece of `bytes` bytes from the start of hole `hole`, whose rest stays free
  // (moving it to its new bin is left to the caller): the piece's offset.
  [[gnu::always_inline]] inline uint32_t CarvePiece(uint16_t hole, uint32_t bytes);
  // Puts hole `hole` into bin `bin` (its edges are marked by the caller).
  [[gnu::always_inline]] inline void LinkHole(uint16_t hole, uint32_t bin);
  // Takes hole `hole` out of its bin `bin`.
  [[gnu::always_inline]] inline void UnlinkHole(uint16_t hole, uint32_t bin);
  // Puts hole `hole` into bin `bin`'s offset order.
  [[gnu::noinline]] void LinkInOrder(uint16_t hole, uint32_t bin);
  // Takes hole `hole` out of bin `bin`'s offset order.
  [[gnu::always_inline]] inline void UnlinkFromOrder(uint16_t hole, uint32_t bin);
  // Sets bin `bin`'s bit in `marks`, newest_marks or order_marks. Bin 0's bits are never
  // searched, but they keep word 0 marked while bin 0 holds a hole.
  [[gnu::always_inline]] inline void Mark(uint64_t* marks, uint32_t bin);
  // Clears it.
  [[gnu::always_inline]] inline void Unmark(uint64_t* marks, uint32_t bin);
  // The bin of a hole of `size` bytes.
  static uint32_t BinOf(uint32_t size) { return size < kExactBins ? size : 0; }
};

}  // namespace qbconv
