#include "services/text_pool.h"

#include <bit>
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

TextPool::TextPool(int literal_bytes, Tables* tables)
    : tables_(tables),
      holes_(tables->holes),
      edge_hole_(tables->edge_hole),
      bin_first_(tables->bin_first),
      bin_last_(tables->bin_last),
      bin_filled_(tables->bin_filled) {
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

int TextPool::FirstFilledBinFrom(int bytes) const {
  const uint64_t* bin_filled = bin_filled_;
  int word = bytes / 64;
  uint64_t bits = bin_filled[word] & (~uint64_t{0} << (bytes % 64));
  if (bits == 0) {
    // The next word with a filled bin, found through the words' own marks.
    uint32_t later = words_filled_ & (~uint32_t{0} << (word + 1));
    if (later == 0) return 0;
    word = std::countr_zero(later);
    bits = bin_filled[word];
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
  return hole_count_ != 0 && BestFit(bytes) != 0;
}

void TextPool::LinkHole(uint16_t hole) {
  Hole& linked = holes_[hole];
  const int bin = BinOf(linked.size);
  const uint16_t first = bin_first_[bin];
  if (first == 0) {
    // The bin's only hole: most bins hold one hole or none. Bin 0 is marked too; no search
    // looks at its mark.
    linked.previous = 0;
    linked.next = 0;
    bin_first_[bin] = hole;
    bin_last_[bin] = hole;
    bin_filled_[bin / 64] |= uint64_t{1} << (bin % 64);
    words_filled_ |= uint32_t{1} << (bin / 64);
    return;
  }
  // Given-back storage mostly lies above the holes of its size, so the search for the place
  // in the offset order starts at the highest; storage below them all goes first at once.
  uint16_t below = holes_[first].offset > linked.offset ? 0 : bin_last_[bin];
  while (below != 0 && holes_[below].offset > linked.offset) below = holes_[below].previous;
  const uint16_t above = below != 0 ? holes_[below].next : first;
  linked.previous = below;
  linked.next = above;
  (below != 0 ? holes_[below].next : bin_first_[bin]) = hole;
  (above != 0 ? holes_[above].previous : bin_last_[bin]) = hole;
}

void TextPool::UnlinkHole(uint16_t hole, int bin) {
  const Hole& gone = holes_[hole];
  if (gone.previous == 0 && gone.next == 0) {
    // The bin's only hole: the bin is empty now. Bin 0's mark is never looked at.
    bin_first_[bin] = 0;
    bin_last_[bin] = 0;
    uint64_t& word = bin_filled_[bin / 64];
    word &= ~(uint64_t{1} << (bin % 64));
    if (word == 0) words_filled_ &= ~(uint32_t{1} << (bin / 64));
    return;
  }
  (gone.previous != 0 ? holes_[gone.previous].next : bin_first_[bin]) = gone.next;
  (gone.next != 0 ? holes_[gone.next].previous : bin_last_[bin]) = gone.previous;
}

void TextPool::Rebin(uint16_t hole, uint32_t old_size) {
  // A large hole that stays large keeps its place in its bin: holes never overlap, so one
  // that shrinks or grows within its own room keeps its rank in the offset order.
  const int old_bin = BinOf(old_size);
  if (old_bin == 0 && BinOf(holes_[hole].size) == 0) return;
  UnlinkHole(hole, old_bin);
  LinkHole(hole);
}

void TextPool::AddHole(uint32_t offset, uint32_t size) {
  uint16_t hole = unused_hole_;
  if (hole != 0) {
    unused_hole_ = holes_[hole].next;
  } else {
    hole = ++holes_created_;
  }
  holes_[hole].offset = static_cast<uint16_t>(offset);
  holes_[hole].size = static_cast<uint16_t>(size);
  LinkHole(hole);
  MarkEdge(offset, hole);
  MarkEdge(offset + size - 1, hole);
  ++hole_count_;
  hole_bytes_ += static_cast<int>(size);
}

void TextPool::RemoveHole(uint16_t hole) {
  Hole& gone = holes_[hole];
  UnlinkHole(hole, BinOf(gone.size));
  --hole_count_;
  hole_bytes_ -= gone.size;
  gone.size = 0;  // its entries in the edge table are out of date from here on
  gone.next = unused_hole_;
  unused_hole_ = hole;
}

uint32_t TextPool::Place(int bytes) {
  // A given-back hole is reused first (the smallest that fits); the untouched top serves
  // only when no hole is large enough.
  if (hole_count_ != 0) {
    if (uint16_t fit = BestFit(bytes); fit != 0) {
      Hole& hole = holes_[fit];
      const uint32_t offset = hole.offset;
      const uint32_t size = hole.size;
      if (size == static_cast<uint32_t>(bytes)) {
        RemoveHole(fit);
        return offset;
      }
      // What is left over stays free: the hole loses its first `bytes` bytes, and only its
      // first edge moves.
      const uint32_t first = offset + static_cast<uint32_t>(bytes);
      MarkEdge(first, fit);
      hole.offset = static_cast<uint16_t>(first);
      hole.size = static_cast<uint16_t>(size - bytes);
      hole_bytes_ -= bytes;
      Rebin(fit, size);
      return offset;
    }
  }
  if (bytes > TopBytes()) RaiseNoRoom();
  uint32_t offset = top_;
  top_ += static_cast<uint32_t>(bytes);
  return offset;
}

void TextPool::WriteEdgePages() {
  constexpr size_t kEntriesPerPage = 4096 / sizeof(uint16_t);  // the smallest page there is
  for (size_t entry = 0; entry < kSize / 2; entry += kEntriesPerPage) edge_hole_[entry] = 0;
  edge_pages_written_ = true;
}

uint16_t TextPool::HoleEndingAt(uint32_t last) const {
  const uint16_t hole = edge_hole_[last / 2];
  const Hole& named = holes_[hole];  // record 0 is never used: its size is 0
  return named.size != 0 && named.offset + named.size - 1U == last ? hole : 0;
}

uint16_t TextPool::HoleStartingAt(uint32_t first) const {
  const uint16_t hole = edge_hole_[first / 2];
  const Hole& named = holes_[hole];
  return named.size != 0 && named.offset == first ? hole : 0;
}

void TextPool::Reclaim(uint32_t offset, int bytes) {
  // Only a piece given back makes holes, so a run that gives nothing back never writes them.
  if (!edge_pages_written_) WriteEdgePages();
  const uint32_t end = offset + static_cast<uint32_t>(bytes);
  // A hole's edge next to a placed piece can only be the hole's outer edge there.
  const uint16_t below = HoleEndingAt(offset - 1);
  const uint16_t above = end < top_ ? HoleStartingAt(end) : 0;
  if (end == top_) {
    // Free room that reaches the top becomes part of the top again.
    if (below != 0) {
      top_ = holes_[below].offset;
      RemoveHole(below);
    } else {
      top_ = offset;
    }
    return;
  }
  // No hole reaches the top, so the piece lies below a placed piece from here on.
  if (below != 0) {
    // The hole below grows upwards over the piece, and over the hole above if there is one,
    // which it swallows; the joined hole keeps the record of the one below.
    Hole& grown = holes_[below];
    const uint32_t old_size = grown.size;
    uint32_t last = end - 1;
    hole_bytes_ += bytes;
    if (above != 0) {
      last = holes_[above].offset + holes_[above].size - 1U;
      hole_bytes_ += holes_[above].size;  // given back by RemoveHole at once
      RemoveHole(above);
    }
    MarkEdge(last, below);
    grown.size = static_cast<uint16_t>(last + 1 - grown.offset);
    Rebin(below, old_size);
  } else if (above != 0) {
    // The hole above grows downwards over the piece.
    Hole& grown = holes_[above];
    const uint32_t old_size = grown.size;
    hole_bytes_ += bytes;
    MarkEdge(offset, above);
    grown.offset = static_cast<uint16_t>(offset);
    grown.size = static_cast<uint16_t>(old_size + bytes);
    Rebin(above, old_size);
  } else {
    AddHole(offset, static_cast<uint32_t>(bytes));
  }
}

int TextPool::FreeBytes() const {
  return TopBytes() + hole_bytes_;
}

}  // namespace qbconv
