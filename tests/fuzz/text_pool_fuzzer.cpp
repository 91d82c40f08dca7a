// The text pool under arbitrary sequences of requests and releases, checked against a shadow
// of the live pieces: pieces lie inside the area and never overlap, their bytes survive every
// later request and release, the totals agree, error 14 comes exactly when no free gap is
// large enough for the request, and every piece goes exactly where the placement rule puts
// it (the smallest gap below the topmost piece that holds it, the lowest of equals, else the
// top), so that the pool's state after every request is the one the rule gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "services/run_error.h"
#include "services/text_value.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/raised_error.h"

namespace qbconv {
namespace {

// The pieces a pool has handed out and not had back: offset -> size.
using LivePieces = std::map<uint32_t, uint32_t>;

// What the shadow says about the free room above the literal piece.
struct FreeRoom {
  uint32_t largest_gap = 0;  // the largest free run of bytes, holes and top alike
  uint32_t holes = 0;        // free runs that lie below the topmost piece
  uint32_t top = 0;          // bytes above the topmost piece
  uint32_t total = 0;
};

FreeRoom MeasureFreeRoom(const LivePieces& live, uint32_t base) {
  FreeRoom room;
  uint32_t end = base;
  for (const auto& [offset, size] : live) {
    FUZZ_CHECK(offset >= end);  // no overlap with the piece below, none inside the literals
    uint32_t gap = offset - end;
    if (gap > 0) ++room.holes;
    if (gap > room.largest_gap) room.largest_gap = gap;
    room.total += gap;
    end = offset + size;
  }
  FUZZ_CHECK(end <= static_cast<uint32_t>(TextPool::kSize));
  room.top = TextPool::kSize - end;
  if (room.top > room.largest_gap) room.largest_gap = room.top;
  room.total += room.top;
  return room;
}

// The byte every piece is filled with, so that an overlap or a stray write shows.
char FillByte(uint32_t offset) {
  return static_cast<char>((offset * 131u) >> 3);
}

void CheckAccounting(const TextPool& pool, const LivePieces& live, uint32_t base,
                     uint32_t literal_piece) {
  FreeRoom room = MeasureFreeRoom(live, base);
  FUZZ_CHECK(pool.FreeBytes() == static_cast<int>(room.total));
  FUZZ_CHECK(pool.TopBytes() == static_cast<int>(room.top));
  FUZZ_CHECK(pool.HoleCount() == static_cast<int>(room.holes));
  uint32_t live_bytes = 0;
  for (const auto& piece : live) live_bytes += piece.second;
  FUZZ_CHECK(pool.UsedBytes() == static_cast<int>(literal_piece + live_bytes));
  FUZZ_CHECK(pool.FreeBytes() + pool.UsedBytes() + TextPool::kBookkeeping == TextPool::kSize);
}

// A request size: mostly what stored texts cost (9 to a few hundred bytes), now and then
// any size a piece can have up to beyond the whole area.
int RequestSize(FuzzInput& input, bool small) {
  if (small) return TextPool::kMinPieceBytes + input.Byte();
  return TextPool::kMinPieceBytes + static_cast<int>(input.Word() % (TextPool::kSize + 64));
}

// Where the placement rule puts a piece of `size` bytes: the start of the smallest free gap
// below the topmost piece that holds it, the lowest of equal gaps; else the start of the
// top. Worked out from the shadow alone, by walking every gap.
uint32_t RuledPlace(const LivePieces& live, uint32_t base, uint32_t size) {
  uint32_t end = base;
  uint32_t best_offset = 0;
  uint32_t best_size = 0;
  for (const auto& [offset, piece_size] : live) {
    const uint32_t gap = offset - end;
    if (gap >= size && (best_size == 0 || gap < best_size)) {
      best_offset = end;
      best_size = gap;
    }
    end = offset + piece_size;
  }
  return best_size != 0 ? best_offset : end;
}

void Request(TextPool& pool, LivePieces& live, uint32_t base, int size) {
  FreeRoom room = MeasureFreeRoom(live, base);
  bool fits = room.largest_gap >= static_cast<uint32_t>(size);
  FUZZ_CHECK(pool.HasRoomFor(size) == fits);
  uint32_t offset = 0;
  const int error = testing::ErrorOf([&] { offset = pool.Place(size); });
  if (error != 0) {
    FUZZ_CHECK(error == static_cast<int>(ErrorCode::kOutOfStringSpace));
    FUZZ_CHECK(!fits);
    return;
  }
  FUZZ_CHECK(fits);
  FUZZ_CHECK(offset == RuledPlace(live, base, static_cast<uint32_t>(size)));
  FUZZ_CHECK(offset >= base);
  FUZZ_CHECK(offset + static_cast<uint32_t>(size) <= static_cast<uint32_t>(TextPool::kSize));
  auto above = live.lower_bound(offset);
  FUZZ_CHECK(above == live.end() || above->first >= offset + static_cast<uint32_t>(size));
  if (above != live.begin()) {
    auto below = std::prev(above);
    FUZZ_CHECK(below->first + below->second <= offset);
  }
  std::memset(pool.Data(offset), FillByte(offset), static_cast<size_t>(size));
  live.emplace(offset, static_cast<uint32_t>(size));
}

void Release(TextPool& pool, LivePieces& live, uint16_t choice) {
  if (live.empty()) return;
  auto piece = std::next(live.begin(), choice % live.size());
  const char* bytes = pool.Data(piece->first);
  for (uint32_t i = 0; i < piece->second; ++i) FUZZ_CHECK(bytes[i] == FillByte(piece->first));
  pool.Release(piece->first, static_cast<int>(piece->second));
  live.erase(piece);
}

void CheckRequireRoom(const TextPool& pool, const LivePieces& live, uint32_t base, int size) {
  bool fits = MeasureFreeRoom(live, base).largest_gap >= static_cast<uint32_t>(size);
  const int error = testing::ErrorOf([&] { pool.RequireRoom(size); });
  FUZZ_CHECK(error == (fits ? 0 : static_cast<int>(ErrorCode::kOutOfStringSpace)));
}

}  // namespace
}  // namespace qbconv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qbconv;
  FuzzInput input(data, size);
  const int literal_bytes = input.Word() % 4096;
  const uint32_t literal_piece = static_cast<uint32_t>(literal_bytes + TextPool::kPieceOverhead);
  const uint32_t base = TextPool::kBookkeeping + literal_piece;
  TextPool pool(literal_bytes);
  FUZZ_CHECK(pool.InitialFreeBytes() == static_cast<int>(TextPool::kSize - base));
  LivePieces live;
  CheckAccounting(pool, live, base, literal_piece);
  while (!input.Done()) {
    uint8_t operation = input.Byte();
    switch (operation % 4) {
      case 0:
      case 1:
        Request(pool, live, base, RequestSize(input, operation & 0x80));
        break;
      case 2:
        Release(pool, live, input.Word());
        break;
      default:
        CheckRequireRoom(pool, live, base, RequestSize(input, operation & 0x80));
        break;
    }
    CheckAccounting(pool, live, base, literal_piece);
  }
  // Giving every piece back leaves the pool as it was at the start of the run.
  while (!live.empty()) Release(pool, live, 0);
  FUZZ_CHECK(pool.FreeBytes() == pool.InitialFreeBytes());
  FUZZ_CHECK(pool.TopBytes() == pool.InitialFreeBytes());
  FUZZ_CHECK(pool.HoleCount() == 0);
  return 0;
}
