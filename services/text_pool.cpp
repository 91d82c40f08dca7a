#include "services/text_pool.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "services/run_error.h"

namespace qbconv {

namespace {

// A zero-filled block for the pool's tables, or nullptr.
void* ZeroedBlock(size_t bytes) {
  return std::calloc(1, bytes);
}

}  // namespace

TextPool::TextPool(int literal_bytes, Tables* tables) : tables_(tables) {
  top_ = static_cast<uint32_t>(kBookkeeping + literal_bytes + kPieceOverhead);
  initial_free_ = TopBytes();
}

TextPool::TextPool(int literal_bytes)
    : TextPool(literal_bytes, [] {
        void* block = ZeroedBlock(sizeof(Tables));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<Tables*>(block);
      }()) {}

std::unique_ptr<TextPool> TextPool::TryCreate(int literal_bytes) {
  auto* tables = static_cast<Tables*>(ZeroedBlock(sizeof(Tables)));
  if (tables == nullptr) return nullptr;
  TextPool* pool = new (std::nothrow) TextPool(literal_bytes, tables);
  if (pool == nullptr) std::free(tables);
  return std::unique_ptr<TextPool>(pool);
}

void TextPool::RaiseNoRoom() {
  RaiseError(ErrorCode::kOutOfStringSpace);
}

// Were the compiler to see that this never returns, Place would call it rather than jump to
// it, and for that call save registers and align the stack on every path (callgrind).
#if __has_cpp_attribute(gnu::noipa)
[[gnu::noipa]] uint32_t TextPool::FailToPlace() {
  RaiseNoRoom();
}
#else
uint32_t TextPool::FailToPlace() {
  RaiseNoRoom();
}
#endif

uint32_t TextPool::FirstFilledBinFrom(uint32_t bytes) const {
  const uint64_t* newest = tables_->newest_marks;
  const uint64_t* ordered = tables_->order_marks;
  uint32_t word = bytes / 64;
  uint64_t bits = (newest[word] | ordered[word]) & (~uint64_t{0} << (bytes % 64));
  if (bits == 0) {
    // The next word with a filled bin, found through the words' own marks.
    const uint32_t later = words_filled_ & (~uint32_t{0} << (word + 1));
    if (later == 0) return 0;
    word = static_cast<uint32_t>(std::countr_zero(later));
    bits = newest[word] | ordered[word];
  }
  return word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
}

uint16_t TextPool::LowestIn(uint32_t bin) const {
  const Bin& filled = tables_->bins[bin];
  const uint16_t newest = filled.newest;
  const uint16_t first = filled.first;
  if (first == 0) return newest;
  if (newest == 0) return first;
  return tables_->holes[newest].offset < tables_->holes[first].offset ? newest : first;
}

uint16_t TextPool::BestLargeHole(int bytes) const {
  uint16_t best = 0;
  int best_size = 0;
  for (uint16_t hole = tables_->bins[0].first; hole != 0; hole = tables_->holes[hole].next) {
    const int size = tables_->holes[hole].end - tables_->holes[hole].offset;
    if (size < bytes) continue;
    if (best == 0 || size < best_size) {  // the first of equals, the lowest
      best = hole;
      best_size = size;
    }
  }
  return best;
}

uint16_t TextPool::BestFit(int bytes) const {
  if (bytes < 1) bytes = 1;
  if (static_cast<uint32_t>(bytes) < kExactBins) {
    const uint32_t bin = FirstFilledBinFrom(static_cast<uint32_t>(bytes));
    if (bin != 0) return LowestIn(bin);
  }
  return BestLargeHole(bytes);
}

bool TextPool::HoleHasRoomFor(int bytes) const {
  return words_filled_ != 0 && BestFit(bytes) != 0;
}

void TextPool::Mark(uint64_t* marks, uint32_t bin) {
  marks[bin / 64] |= uint64_t{1} << (bin % 64);
  words_filled_ |= uint32_t{1} << (bin / 64);
}

void TextPool::Unmark(uint64_t* marks, uint32_t bin) {
  marks[bin / 64] &= ~(uint64_t{1} << (bin % 64));
  if ((tables_->newest_marks[bin / 64] | tables_->order_marks[bin / 64]) == 0) {
    words_filled_ &= ~(uint32_t{1} << (bin / 64));
  }
}

void TextPool::LinkHole(uint16_t hole, uint32_t bin) {
  if (bin == 0) {
    LinkInOrder(hole, 0);
    return;
  }
  // The hole comes in as the newest; the one it replaces there joins the order.
  Bin& joined = tables_->bins[bin];
  const uint16_t replaced = joined.newest;
  joined.newest = hole;
  if (replaced != 0) {
    LinkInOrder(replaced, bin);
  } else {
    Mark(tables_->newest_marks, bin);
  }
}

void TextPool::UnlinkHole(uint16_t hole, uint32_t bin) {
  Bin& left = tables_->bins[bin];
  if (bin != 0 && left.newest == hole) {
    left.newest = 0;
    Unmark(tables_->newest_marks, bin);
    return;
  }
  UnlinkFromOrder(hole, bin);
}

void TextPool::LinkInOrder(uint16_t hole, uint32_t bin) {
  Tables& t = *tables_;
  Hole& linked = t.holes[hole];
  Bin& joined = t.bins[bin];
  const uint16_t first = joined.first;
  if (first == 0) {
    linked.previous = 0;
    linked.next = 0;
    joined.first = hole;
    joined.last = hole;
    Mark(t.order_marks, bin);
    return;
  }
  // Given-back storage mostly lies above the holes of its size, so the search for the place
  // in the offset order starts at the highest; storage below them all goes first at once.
  uint16_t below = t.holes[first].offset > linked.offset ? 0 : joined.last;
  while (below != 0 && t.holes[below].offset > linked.offset) below = t.holes[below].previous;
  const uint16_t above = below != 0 ? t.holes[below].next : first;
  linked.previous = below;
  linked.next = above;
  (below != 0 ? t.holes[below].next : joined.first) = hole;
  (above != 0 ? t.holes[above].previous : joined.last) = hole;
}

void TextPool::UnlinkFromOrder(uint16_t hole, uint32_t bin) {
  Tables& t = *tables_;
  const Hole& gone = t.holes[hole];
  Bin& left = t.bins[bin];
  (gone.previous != 0 ? t.holes[gone.previous].next : left.first) = gone.next;
  (gone.next != 0 ? t.holes[gone.next].previous : left.last) = gone.previous;
  if (left.first == 0) Unmark(t.order_marks, bin);
}

void TextPool::MoveNewest(uint16_t hole, uint32_t from, uint32_t to) {
  Bin* bins = tables_->bins;
  bins[from].newest = 0;
  bins[to].newest = hole;
  // The two newest marks flip (the word keeps bin `to`'s, so it stays marked itself).
  tables_->newest_marks[to / 64] ^= (uint64_t{1} << (from % 64)) | (uint64_t{1} << (to % 64));
}

void TextPool::MoveNewestFar(uint16_t hole, uint32_t from, uint32_t to) {
  Tables& t = *tables_;
  t.bins[from].newest = 0;
  t.bins[to].newest = hole;
  Mark(t.newest_marks, to);
  Unmark(t.newest_marks, from);
}

void TextPool::Rebin(uint16_t hole, uint32_t from, uint32_t to) {
  // A large hole that stays large keeps its place in its bin: holes never overlap, so one
  // that shrinks or grows within its own room keeps its rank in the offset order.
  if (from == 0 && to == 0) return;
  UnlinkHole(hole, from);
  LinkHole(hole, to);
}

void TextPool::AddHole(uint32_t offset, uint32_t size) {
  uint16_t hole = unused_hole_;
  if (hole != 0) {
    unused_hole_ = tables_->holes[hole].next;
  } else {
    hole = ++holes_created_;
  }
  tables_->holes[hole].offset = static_cast<uint16_t>(offset);
  tables_->holes[hole].end = static_cast<uint16_t>(offset + size);
  MarkEdge(offset, hole);
  MarkEdge(offset + size - 1, hole);
  LinkHole(hole, BinOf(size));
}

void TextPool::RemoveHole(uint16_t hole, uint32_t bin) {
  Hole& gone = tables_->holes[hole];
  UnlinkHole(hole, bin);
  // Its entries in the edge table are out of date from here on: no piece starts or ends at 0.
  gone.offset = 0;
  gone.end = 0;
  gone.next = unused_hole_;
  unused_hole_ = hole;
}

uint32_t TextPool::CarvePiece(uint16_t hole, uint32_t bytes) {
  // What is left over stays free: the hole loses its first `bytes` bytes, and only its first
  // edge moves.
  Hole& carved = tables_->holes[hole];
  const uint32_t offset = carved.offset;
  MarkEdge(offset + bytes, hole);
  carved.offset = static_cast<uint16_t>(offset + bytes);
  return offset;
}

uint32_t TextPool::Place(int bytes) {
  assert(bytes >= kMinPieceBytes);
  // A given-back hole is reused first (the smallest that fits); the untouched top serves
  // only when no hole is large enough. The holes of bin 0 are larger than any exact bin's,
  // so a filled exact bin from `bytes` up holds the best fit.
  if (words_filled_ == 0) return PlaceOnTop(bytes);
  const uint32_t wanted = static_cast<uint32_t>(bytes);
  if (wanted - 1 >= kExactBins - 1) return PlaceInLargeHoleOrTop(bytes);
  const uint32_t bin = FirstFilledBinFrom(wanted);
  if (bin == 0) return PlaceInLargeHoleOrTop(bytes);
  return PlaceInBin(bin, wanted);
}

uint32_t TextPool::PlaceInBin(uint32_t bin, uint32_t bytes) {
  Tables& t = *tables_;
  const uint16_t fit = LowestIn(bin);
  if (bin == bytes) return PlaceInWholeHole(fit, bin);
  // Most often the best fit is its bin's newest and what is left of it goes to a bin
  // without a newest.
  const uint32_t left = bin - bytes;
  if (t.bins[bin].newest != fit || t.bins[left].newest != 0) return PlaceAndRebin(fit, bin, bytes);
  if ((bin ^ left) >= 64) return PlaceAndMoveFar(fit, bin, bytes);
  const uint32_t offset = CarvePiece(fit, bytes);
  MoveNewest(fit, bin, left);
  return offset;
}

uint32_t TextPool::PlaceAndRebin(uint16_t hole, uint32_t bin, uint32_t bytes) {
  const uint32_t offset = CarvePiece(hole, bytes);
  UnlinkHole(hole, bin);
  LinkHole(hole, bin - bytes);
  return offset;
}

uint32_t TextPool::PlaceAndMoveFar(uint16_t hole, uint32_t bin, uint32_t bytes) {
  const uint32_t offset = CarvePiece(hole, bytes);
  MoveNewestFar(hole, bin, bin - bytes);
  return offset;
}

uint32_t TextPool::PlaceInWholeHole(uint16_t hole, uint32_t bin) {
  const uint32_t offset = tables_->holes[hole].offset;
  RemoveHole(hole, bin);
  return offset;
}

uint32_t TextPool::PlaceInLargeHoleOrTop(int bytes) {
  if (words_filled_ != 0) {
    if (uint16_t fit = BestFit(bytes); fit != 0) {
      const Hole& hole = tables_->holes[fit];
      const uint32_t size = hole.end - hole.offset;
      if (size == static_cast<uint32_t>(bytes)) return PlaceInWholeHole(fit, BinOf(size));
      const uint32_t offset = CarvePiece(fit, static_cast<uint32_t>(bytes));
      Rebin(fit, BinOf(size), BinOf(size - static_cast<uint32_t>(bytes)));
      return offset;
    }
  }
  return PlaceOnTop(bytes);
}

uint32_t TextPool::PlaceOnTop(int bytes) {
  if (bytes > TopBytes()) return FailToPlace();
  const uint32_t offset = top_;
  top_ += static_cast<uint32_t>(bytes);
  return offset;
}

void TextPool::WriteEdgePages() {
  constexpr size_t kEntriesPerPage = 4096 / sizeof(uint16_t);  // the smallest page there is
  for (size_t entry = 0; entry < kSize / kEdgeGroupBytes; entry += kEntriesPerPage) {
    tables_->edge_hole[entry] = 0;
  }
}

void TextPool::ReleaseBeforeOrAfterJoining(uint32_t offset, int bytes) {
  if (given_up_) return;
  // Only a piece given back makes holes, so a run that gives nothing back never writes them.
  WriteEdgePages();
  joining_ = true;
  Reclaim(offset, bytes);
}

uint16_t TextPool::EdgeHole(uint32_t offset) const {
  return tables_->edge_hole[offset / kEdgeGroupBytes];
}

void TextPool::Reclaim(uint32_t offset, int bytes) {
  const uint32_t end = offset + static_cast<uint32_t>(bytes);
  // A hole's edge next to a placed piece can only be the hole's outer edge there.
  // The holes the edge table names there, if their edges are still there: record 0 never
  // is, its offset and end are 0, where no piece starts or ends.
  const Hole* holes = tables_->holes;
  const uint16_t below = EdgeHole(offset - 1);
  const bool below_is_free = holes[below].end == offset;
  if (end == top_) {
    // Free room that reaches the top becomes part of the top again.
    if (below_is_free) return ReclaimBeside(offset, bytes, below, 0);
    top_ = offset;
    return;
  }
  const uint16_t above = EdgeHole(end);
  const bool above_is_free = holes[above].offset == end;
  if (below_is_free) {
    if (above_is_free) return ReclaimBeside(offset, bytes, below, above);
    return GrowHoleUpwards(below, offset, bytes);
  }
  if (above_is_free) return GrowHoleDownwards(above, offset, bytes);
  AddHole(offset, static_cast<uint32_t>(bytes));
}

void TextPool::GrowHoleUpwards(uint16_t hole, uint32_t offset, int bytes) {
  // The record is read before anything is written: for all the compiler knows, a write to
  // the edge table could change it, and it would read it again.
  Hole& grown = tables_->holes[hole];
  const uint32_t old_size = offset - grown.offset;
  const uint32_t new_end = offset + static_cast<uint32_t>(bytes);
  MarkEdge(new_end - 1, hole);
  grown.end = static_cast<uint16_t>(new_end);
  Regrown(hole, old_size, old_size + static_cast<uint32_t>(bytes));
}

void TextPool::GrowHoleDownwards(uint16_t hole, uint32_t offset, int bytes) {
  Hole& grown = tables_->holes[hole];
  const uint32_t old_size = grown.end - (offset + static_cast<uint32_t>(bytes));
  MarkEdge(offset, hole);
  grown.offset = static_cast<uint16_t>(offset);
  Regrown(hole, old_size, old_size + static_cast<uint32_t>(bytes));
}

void TextPool::Regrown(uint16_t hole, uint32_t old_size, uint32_t size) {
  // Most often the hole is its bin's newest and goes to a bin without a newest.
  const Bin* bins = tables_->bins;
  if (size >= kExactBins || bins[old_size].newest != hole || bins[size].newest != 0) {
    return Rebin(hole, BinOf(old_size), BinOf(size));
  }
  if ((old_size ^ size) >= 64) return MoveNewestFar(hole, old_size, size);
  MoveNewest(hole, old_size, size);
}

void TextPool::ReclaimBeside(uint32_t offset, int bytes, uint16_t below, uint16_t above) {
  Tables& t = *tables_;
  const uint32_t end = offset + static_cast<uint32_t>(bytes);
  if (end == top_) {
    // The piece and the hole below it become part of the top again.
    top_ = t.holes[below].offset;
    RemoveHole(below, BinOf(t.holes[below].end - t.holes[below].offset));
    return;
  }
  // No hole reaches the top, so the piece lies below a placed piece: the hole below grows
  // upwards over it and over the hole above, which it swallows; the joined hole keeps the
  // record of the one below.
  Hole& grown = t.holes[below];
  const uint32_t old_size = grown.end - grown.offset;
  const uint32_t above_size = t.holes[above].end - t.holes[above].offset;
  const uint32_t last = t.holes[above].end - 1U;
  RemoveHole(above, BinOf(above_size));
  MarkEdge(last, below);
  grown.end = static_cast<uint16_t>(last + 1);
  Rebin(below, BinOf(old_size), BinOf(last + 1 - grown.offset));
}

int TextPool::HoleCount() const {
  // Only tests ask, as for FreeBytes below: the records in use are counted here.
  int holes = 0;
  for (uint32_t hole = 1; hole <= holes_created_; ++hole) holes += tables_->holes[hole].end != 0;
  return holes;
}

int TextPool::FreeBytes() const {
  // Only tests ask, so the holes' bytes are added up here rather than kept up to date at
  // every piece; a record not in use has offset and end 0.
  int hole_bytes = 0;
  for (uint32_t hole = 1; hole <= holes_created_; ++hole) {
    hole_bytes += tables_->holes[hole].end - tables_->holes[hole].offset;
  }
  return TopBytes() + hole_bytes;
}

}  // namespace qbconv
