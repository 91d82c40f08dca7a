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
  uint16_t* bin_first = bin_first_;
  uint16_t* bin_last = bin_last_;
  const int bin = BinOf(linked.size);
  const uint16_t first = bin_first[bin];
  if (first == 0) {
    // The bin's only hole.
    linked.previous = 0;
    linked.next = 0;
    bin_first[bin] = hole;
    bin_last[bin] = hole;
    if (bin != 0) {
      bin_filled_[bin / 64] |= uint64_t{1} << (bin % 64);
      words_filled_ |= uint32_t{1} << (bin / 64);
    }
    return;
  }
  // Given-back storage mostly lies above the holes of its size, so the search for the place
  // in the offset order starts at the highest; storage below them all goes first at once.
  uint16_t below = holes_[first].offset > linked.offset ? 0 : bin_last[bin];
  while (below != 0 && holes_[below].offset > linked.offset) below = holes_[below].previous;
  const uint16_t above = below != 0 ? holes_[below].next : first;
  linked.previous = below;
  linked.next = above;
  (below != 0 ? holes_[below].next : bin_first[bin]) = hole;
  (above != 0 ? holes_[above].previous : bin_last[bin]) = hole;
}

void TextPool::UnlinkHole(uint16_t hole) {
  const Hole& gone = holes_[hole];
  const int bin = BinOf(gone.size);
  if (gone.previous != 0) {
    holes_[gone.previous].next = gone.next;
  } else {
    bin_first_[bin] = gone.next;
    if (gone.next == 0 && bin != 0) {
      uint64_t& word = bin_filled_[bin / 64];
      word &= ~(uint64_t{1} << (bin % 64));
      if (word == 0) words_filled_ &= ~(uint32_t{1} << (bin / 64));
    }
  }
  (gone.next != 0 ? holes_[gone.next].previous : bin_last_[bin]) = gone.previous;
}

void TextPool::AddHole(uint32_t offset, uint32_t size) {
  uint16_t hole = unused_hole_;
  if (hole != 0) {
    unused_hole_ = holes_[hole].next;
  } else {
    hole = ++holes_created_;
  }
  holes_[hole] = Hole{static_cast<uint16_t>(offset), static_cast<uint16_t>(size), 0, 0};
  LinkHole(hole);
  edge_hole_[offset] = hole;
  edge_hole_[offset + size - 1] = hole;
  ++hole_count_;
  hole_bytes_ += static_cast<int>(size);
}

void TextPool::RemoveHole(uint16_t hole) {
  UnlinkHole(hole);
  const Hole& gone = holes_[hole];
  edge_hole_[gone.offset] = 0;
  edge_hole_[gone.offset + gone.size - 1] = 0;
  --hole_count_;
  hole_bytes_ -= holes_[hole].size;
  holes_[hole].next = unused_hole_;
  unused_hole_ = hole;
}

void TextPool::MoveHole(uint16_t hole, uint32_t offset, uint32_t size) {
  Hole& moved = holes_[hole];
  // A large hole that stays large keeps its place in its bin: holes never overlap, so one
  // that shrinks or grows within its own room keeps its rank in the offset order.
  const bool relink = BinOf(size) != 0 || BinOf(moved.size) != 0;
  if (relink) UnlinkHole(hole);
  // Only the edge that moves is marked anew: a hole shrinks or grows at one end at a time.
  const uint32_t old_first = moved.offset;
  const uint32_t old_last = moved.offset + moved.size - 1;
  const uint32_t new_first = offset;
  const uint32_t new_last = offset + size - 1;
  if (old_first != new_first) {
    if (old_first != new_last) edge_hole_[old_first] = 0;
    edge_hole_[new_first] = hole;
  }
  if (old_last != new_last) {
    if (old_last != new_first) edge_hole_[old_last] = 0;
    edge_hole_[new_last] = hole;
  }
  hole_bytes_ += static_cast<int>(size) - moved.size;
  moved.offset = static_cast<uint16_t>(offset);
  moved.size = static_cast<uint16_t>(size);
  if (relink) LinkHole(hole);
}

uint32_t TextPool::Place(int bytes) {
  // A given-back hole is reused first (the smallest that fits); the untouched top serves
  // only when no hole is large enough.
  if (hole_count_ != 0) {
    if (uint16_t fit = BestFit(bytes); fit != 0) {
      const uint32_t offset = holes_[fit].offset;
      const uint32_t size = holes_[fit].size;
      if (size > static_cast<uint32_t>(bytes)) {
        MoveHole(fit, offset + bytes, size - bytes);  // what is left over stays free
      } else {
        RemoveHole(fit);
      }
      return offset;
    }
  }
  if (bytes > TopBytes()) RaiseNoRoom();
  uint32_t offset = top_;
  top_ += static_cast<uint32_t>(bytes);
  return offset;
}

void TextPool::Reclaim(uint32_t offset, int bytes) {
  uint32_t start = offset;
  uint32_t end = offset + static_cast<uint32_t>(bytes);
  // A hole's edge next to a placed piece can only be the hole's outer edge there.
  uint16_t below = edge_hole_[start - 1];
  uint16_t above = end < top_ ? edge_hole_[end] : 0;
  if (below != 0) start = holes_[below].offset;
  if (above != 0) end = holes_[above].offset + holes_[above].size;
  if (end == top_) {
    // Free room that reaches the top becomes part of the top again.
    if (below != 0) RemoveHole(below);
    top_ = start;
    return;
  }
  // The joined hole keeps the record of one of the holes it swallows.
  if (below != 0) {
    if (above != 0) RemoveHole(above);
    MoveHole(below, start, end - start);
  } else if (above != 0) {
    MoveHole(above, start, end - start);
  } else {
    AddHole(start, end - start);
  }
}

int TextPool::FreeBytes() const {
  return TopBytes() + hole_bytes_;
}

}  // namespace qbconv
