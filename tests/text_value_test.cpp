#include "services/text_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "tests/support/raised_error.h"

namespace qbconv {
namespace {

constexpr int kLiterals = 100;

using testing::ErrorOf;

TEST(TextPool, StartsWithBookkeepingAndTheLiteralPiece) {
  TextPool pool(kLiterals);
  EXPECT_EQ(pool.InitialFreeBytes(), 65536 - 16 - (kLiterals + 8));
  EXPECT_EQ(pool.FreeBytes(), pool.InitialFreeBytes());
}

TEST(TextPool, StoredTextCostsItsLengthPlusEightAndEmptyCostsNothing) {
  TextPool pool(kLiterals);
  int before = pool.FreeBytes();
  TextValue one = TextValue::Copy(pool, "A");
  EXPECT_EQ(before - pool.FreeBytes(), 9);
  TextValue empty = TextValue::Copy(pool, "");
  EXPECT_EQ(before - pool.FreeBytes(), 9);
  one.Clear();
  EXPECT_EQ(pool.FreeBytes(), before);
}

TEST(TextPool, GivenBackStorageIsReusedAndJoined) {
  TextPool pool(kLiterals);
  TextValue a = TextValue::Copy(pool, std::string(92, 'a'));  // 100 bytes
  TextValue b = TextValue::Copy(pool, std::string(92, 'b'));
  TextValue c = TextValue::Copy(pool, std::string(92, 'c'));
  TextValue guard = TextValue::Copy(pool, "g");  // keeps the holes below the top
  const char* first_place = a.View().data();
  a.Clear();
  b.Clear();
  EXPECT_EQ(pool.HoleCount(), 1);  // a and b joined into one hole of 200 bytes
  TextValue big = TextValue::Copy(pool, std::string(192, 'x'));  // exactly 200 bytes
  EXPECT_EQ(big.View().data(), first_place);
  EXPECT_EQ(pool.HoleCount(), 0);
  EXPECT_EQ(c.View(), std::string(92, 'c'));
}

TEST(TextPool, FreeRoomThatReachesTheTopReturnsToIt) {
  TextPool pool(kLiterals);
  int top = pool.TopBytes();
  {
    TextValue a = TextValue::Copy(pool, "abc");
    TextValue b = TextValue::Copy(pool, "def");
  }
  EXPECT_EQ(pool.TopBytes(), top);
  EXPECT_EQ(pool.HoleCount(), 0);
}

TEST(TextPool, ScatteredRoomFailsALargeRequestThoughTheTotalSuffices) {
  TextPool pool(kLiterals);
  std::vector<TextValue> pieces;
  // Fill the pool with 1000-byte pieces, then give every second one back.
  while (pool.HasRoomFor(1000)) pieces.push_back(TextValue::Copy(pool, std::string(992, 'p')));
  for (size_t i = 0; i < pieces.size(); i += 2) pieces[i].Clear();
  ASSERT_GT(pool.FreeBytes(), 2000);
  EXPECT_EQ(ErrorOf([&] { TextValue::Copy(pool, std::string(1992, 'q')); }), 14);
  EXPECT_EQ(ErrorOf([&] { TextValue::Copy(pool, std::string(992, 'q')); }), 0);
}

TEST(TextPool, APoolGivenUpWholeTakesNothingBackButKeepsWhatItHolds) {
  TextPool pool(kLiterals);
  TextArray lines(pool);
  CreateTextArray(lines, 0, 2);
  AssignText(lines, 1, "FIRST LINE");
  AssignText(lines, 2, "SECOND LINE");
  TextValue scratch = TextValue::Copy(pool, "SCRATCH");
  const int free_before = pool.FreeBytes();
  pool.GiveUpWhole();
  scratch.Clear();
  EXPECT_EQ(pool.FreeBytes(), free_before);
  EXPECT_EQ(pool.HoleCount(), 0);
  EXPECT_EQ(lines.Element(1), "FIRST LINE");
  EXPECT_EQ(lines.Element(2), "SECOND LINE");
}

TEST(TextPool, RequireRoomRaises14ExactlyWhenNothingFits) {
  TextPool pool(kLiterals);
  std::vector<TextValue> pieces;
  while (pool.HasRoomFor(32767 + 8))
    pieces.push_back(TextValue::Copy(pool, std::string(32767, 'z')));
  int left = pool.FreeBytes();
  EXPECT_EQ(ErrorOf([&] { pool.RequireRoom(left); }), 0);
  EXPECT_EQ(ErrorOf([&] { pool.RequireRoom(left + 1); }), 14);
  EXPECT_EQ(pool.FreeBytes(), left);
}

// Places pieces of the given sizes one after another, each followed by a guard of the
// smallest size a piece has, then
// gives the pieces back from the lowest up, so that each leaves a hole of its size and the
// lowest of equal holes is not the one given back last.
std::vector<uint32_t> MakeHoles(TextPool& pool, const std::vector<int>& sizes) {
  std::vector<uint32_t> offsets;
  for (int size : sizes) {
    offsets.push_back(pool.Place(size));
    pool.Place(TextPool::kMinPieceBytes);
  }
  for (size_t i = 0; i < sizes.size(); ++i) pool.Release(offsets[i], sizes[i]);
  return offsets;
}

TEST(TextPool, PlacesIntoTheSmallestHoleThatFitsAndTheLowestOfEquals) {
  const std::vector<int> sizes = {300, 200, 200, 1500, 1200, 1200, 12};
  struct Case {
    int request;
    int hole;  // index into sizes, -1 for the top
  } cases[] = {{200, 1}, {150, 1},  {9, 6},    {12, 6},   {13, 1},   {201, 0},  {250, 0},
               {301, 4}, {1100, 4}, {1200, 4}, {1201, 3}, {1500, 3}, {1501, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TextPool pool(kLiterals);
    std::vector<uint32_t> holes = MakeHoles(pool, sizes);
    ASSERT_EQ(pool.HoleCount(), static_cast<int>(sizes.size()));
    uint32_t top = static_cast<uint32_t>(TextPool::kSize - pool.TopBytes());
    uint32_t expected = c.hole < 0 ? top : holes[static_cast<size_t>(c.hole)];
    EXPECT_EQ(pool.Place(c.request), expected);
  }
}

// Three holes of 60 bytes, one of them joined from a hole of 40 bytes and the 20-byte piece
// above it, given back in different orders: whichever came into the size last, equal holes
// are taken from the lowest up.
TEST(TextPool, EqualHolesAreTakenLowestFirstWhicheverCameLast) {
  enum Piece { kLow, kMiddle, kMiddleRest, kHigh };
  struct Case {
    const char* name;
    std::vector<Piece> order;  // the pieces in the order they are given back
  } cases[] = {
      {.name = "low, high, then the middle upwards", .order = {kLow, kHigh, kMiddle, kMiddleRest}},
      {.name = "high, low, then the middle upwards", .order = {kHigh, kLow, kMiddle, kMiddleRest}},
      {.name = "the middle first, then low, high", .order = {kMiddle, kMiddleRest, kLow, kHigh}},
      {.name = "high, the middle downwards, low", .order = {kHigh, kMiddleRest, kMiddle, kLow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextPool pool(kLiterals);
    uint32_t offsets[4];
    const int sizes[] = {60, 40, 20, 60};
    for (Piece piece : {kLow, kMiddle, kMiddleRest, kHigh}) {
      offsets[piece] = pool.Place(sizes[piece]);
      // Keeps the holes apart and below the top.
      if (piece != kMiddle) pool.Place(TextPool::kMinPieceBytes);
    }
    for (Piece piece : c.order) pool.Release(offsets[piece], sizes[piece]);
    ASSERT_EQ(pool.HoleCount(), 3);
    EXPECT_EQ(pool.Place(60), offsets[kLow]);
    EXPECT_EQ(pool.Place(60), offsets[kMiddle]);
    EXPECT_EQ(pool.Place(60), offsets[kHigh]);
    EXPECT_EQ(pool.HoleCount(), 0);
  }
}

TEST(TextPool, RemaindersOfOneByteAreKeptAndJoined) {
  TextPool pool(kLiterals);
  int free_at_start = pool.FreeBytes();
  uint32_t below = pool.Place(9);
  uint32_t hole = pool.Place(10);
  uint32_t above = pool.Place(9);
  pool.Release(hole, 10);
  uint32_t piece = pool.Place(9);
  EXPECT_EQ(piece, hole);
  EXPECT_EQ(pool.HoleCount(), 1);                      // the last byte of the hole
  EXPECT_EQ(pool.FreeBytes(), free_at_start - 3 * 9);  // the byte left over is free
  pool.Release(below, 9);
  EXPECT_EQ(pool.HoleCount(), 2);
  pool.Release(piece, 9);  // joins the hole below and the byte above into one
  EXPECT_EQ(pool.HoleCount(), 1);
  EXPECT_EQ(pool.Place(19), below);
  pool.Release(below, 19);
  pool.Release(above, 9);  // everything reaches the top again
  EXPECT_EQ(pool.HoleCount(), 0);
  EXPECT_EQ(pool.TopBytes(), free_at_start);
}

TEST(TextPool, HolesServeRequestsTheTopIsTooSmallFor) {
  TextPool pool(kLiterals);
  MakeHoles(pool, {500, 2000});
  while (pool.TopBytes() > 40) pool.Place(pool.TopBytes() > 20000 ? 20000 : pool.TopBytes() - 40);
  ASSERT_EQ(pool.TopBytes(), 40);
  struct Case {
    int request;
    bool fits;
  } cases[] = {{40, true}, {41, true}, {500, true}, {501, true}, {2000, true}, {2001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(pool.HasRoomFor(c.request), c.fits);
    EXPECT_EQ(ErrorOf([&] { pool.RequireRoom(c.request); }), c.fits ? 0 : 14);
  }
  pool.Place(2000);
  EXPECT_FALSE(pool.HasRoomFor(501));
  EXPECT_EQ(ErrorOf([&] { pool.Place(501); }), 14);
  EXPECT_EQ(pool.HoleCount(), 1);  // the failed request changed nothing
}

// A hole that shrinks as a piece is carved from it, then grows back as the piece is given
// back, or grows up over a piece above it, with sizes on either side of the multiples of 64
// (the exact bins' marks lie in words of 64): it is found at its new size, and a request one
// byte larger passes it by for the top.
TEST(TextPool, HolesAreFoundAtTheirNewSizeAcrossEverySixtyFour) {
  struct Case {
    int hole;
    int piece;
  } cases[] = {{70, 9}, {64, 9}, {63, 9}, {73, 10}, {130, 66}, {200, 73}, {128, 64}, {1030, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hole << " - " << c.piece);
    const int rest = c.hole - c.piece;
    // Carved down, then grown down again by the piece given back below the rest.
    {
      TextPool pool(kLiterals);
      const uint32_t hole = pool.Place(c.hole);
      pool.Place(TextPool::kMinPieceBytes);  // keeps the hole below the top
      pool.Release(hole, c.hole);
      ASSERT_EQ(pool.Place(c.piece), hole);
      const uint32_t top = static_cast<uint32_t>(TextPool::kSize - pool.TopBytes());
      EXPECT_EQ(pool.Place(rest + 1), top);
      pool.Release(top, rest + 1);
      EXPECT_EQ(pool.HoleCount(), 1);
      pool.Release(hole, c.piece);
      EXPECT_EQ(pool.HoleCount(), 1);
      EXPECT_EQ(pool.Place(c.hole + 1), top);
      pool.Release(top, c.hole + 1);
      EXPECT_EQ(pool.Place(c.hole), hole);
      EXPECT_EQ(pool.HoleCount(), 0);
    }
    // Grown up over the piece above it, from the rest to the whole.
    {
      TextPool pool(kLiterals);
      const uint32_t below = pool.Place(rest);
      const uint32_t above = pool.Place(c.piece);
      pool.Place(TextPool::kMinPieceBytes);
      pool.Release(below, rest);
      pool.Release(above, c.piece);
      EXPECT_EQ(pool.HoleCount(), 1);
      const uint32_t top = static_cast<uint32_t>(TextPool::kSize - pool.TopBytes());
      EXPECT_EQ(pool.Place(c.hole + 1), top);
      pool.Release(top, c.hole + 1);
      EXPECT_EQ(pool.Place(rest), below);  // the smallest that fits, and the only one
      EXPECT_EQ(pool.Place(c.piece), above);
      EXPECT_EQ(pool.HoleCount(), 0);
    }
  }
}

// A plain model of the pool: the placed pieces in offset order; the free room is the gaps.
struct PoolModel {
  static constexpr uint32_t kNone = ~uint32_t{0};
  uint32_t base;                        // the first byte above the literal piece
  std::map<uint32_t, uint32_t> pieces;  // offset -> size of every placed piece

  // Where the pool must place a piece: the smallest gap that holds it, the lowest of equal
  // gaps, and the top only when no gap below it fits; kNone when nothing fits.
  uint32_t ExpectedPlace(uint32_t bytes) const {
    uint32_t best = kNone;
    uint32_t best_size = 0;
    uint32_t end = base;
    for (const auto& [offset, size] : pieces) {
      uint32_t gap = offset - end;
      if (gap >= bytes && (best == kNone || gap < best_size)) {
        best = end;
        best_size = gap;
      }
      end = offset + size;
    }
    if (best == kNone && TextPool::kSize - end >= bytes) best = end;
    return best;
  }
  // The gaps below the highest piece.
  int Holes() const {
    int holes = 0;
    uint32_t end = base;
    for (const auto& [offset, size] : pieces) {
      holes += offset > end ? 1 : 0;
      end = offset + size;
    }
    return holes;
  }
  // The bytes above the highest piece.
  int Top() const {
    if (pieces.empty()) return TextPool::kSize - static_cast<int>(base);
    auto highest = std::prev(pieces.end());
    return TextPool::kSize - static_cast<int>(highest->first + highest->second);
  }
};

TEST(TextPool, FollowsThePlainModelOverLongRandomSequences) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TextPool pool(kLiterals);
    PoolModel model{TextPool::kBookkeeping + kLiterals + TextPool::kPieceOverhead, {}};
    int used = 0;
    for (int step = 0; step < 6000; ++step) {
      uint32_t choice = random() % 8;
      if (choice < 3 && !model.pieces.empty()) {
        auto piece =
            std::next(model.pieces.begin(), static_cast<long>(random() % model.pieces.size()));
        pool.Release(piece->first, static_cast<int>(piece->second));
        used -= static_cast<int>(piece->second);
        model.pieces.erase(piece);
      } else {
        // Mostly small pieces, some of the smallest size, now and then one beyond the exact
        // bins.
        constexpr uint32_t kSmallest = TextPool::kMinPieceBytes;
        uint32_t bytes = choice == 7   ? kSmallest + random() % 4000
                         : choice == 6 ? kSmallest
                                       : kSmallest + random() % 292;
        uint32_t expected = model.ExpectedPlace(bytes);
        if (expected == PoolModel::kNone) {
          ASSERT_EQ(ErrorOf([&] { pool.Place(static_cast<int>(bytes)); }), 14);
        } else {
          ASSERT_EQ(pool.Place(static_cast<int>(bytes)), expected);
          model.pieces.emplace(expected, bytes);
          used += static_cast<int>(bytes);
        }
      }
      ASSERT_EQ(pool.HoleCount(), model.Holes());
      ASSERT_EQ(pool.TopBytes(), model.Top());
      ASSERT_EQ(pool.FreeBytes(), pool.InitialFreeBytes() - used);
    }
  }
}

TEST(TextOperations, MoveBytesMovesAsMemmoveDoesWhateverTheLengthAndOverlap) {
  // Every length around the sizes moved in place, to a place before, after or apart from
  // the bytes moved.
  for (size_t count = 0; count <= 40; ++count) {
    for (int shift : {-17, -8, -3, -1, 0, 1, 3, 8, 17, 64}) {
      SCOPED_TRACE(std::to_string(count) + " bytes moved by " + std::to_string(shift));
      std::string expected(160, '.');  // room for the longest run at the farthest place
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('A' + i % 53);
      std::string moved = expected;
      std::memmove(expected.data() + 32 + shift, expected.data() + 32, count);
      MoveBytes(moved.data() + 32 + shift, moved.data() + 32, count);
      EXPECT_EQ(moved, expected);
    }
  }
}

TEST(TextOperations, Substring) {
  TextPool pool(kLiterals);
  struct Case {
    int start;
    int length;
    std::string expected;
  } cases[] = {
      {9, 3, "SUB"},
      {9, 10, "SUB"},
      {12, 1, ""},
      {13, 1, ""},
      {1, 0, ""},
      {5, 0, ""},
      {1, 11, "DECLARE SUB"},
      {1, 32767, "DECLARE SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " length " << c.length);
    EXPECT_EQ(Substring(pool, "DECLARE SUB", c.start, c.length).View(), c.expected);
  }
  EXPECT_EQ(ErrorOf([&] { Substring(pool, "DECLARE SUB", 0, 1); }), 5);
  for (int start : {0, 1, 20}) {
    EXPECT_EQ(ErrorOf([&] { Substring(pool, "DECLARE SUB", start, -1); }), 5);
  }
}

TEST(TextOperations, LengthAndComparison) {
  EXPECT_EQ(TextLength("DECLARE SUB"), 11);
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_LT(CompareText("SUB", "SUBROUTINES"), 0);
  EXPECT_LT(CompareText("SCREEN 13", "SCREEN 7"), 0);
  EXPECT_NE(CompareText("Call", "CALL"), 0);
  EXPECT_GT(CompareText("\xE9", "z"), 0);  // bytes compare as unsigned values
  EXPECT_EQ(CompareText("END SUB", "END SUB"), 0);
}

TEST(TextOperations, ConcatenateLimitsAndCosts) {
  TextPool pool(kLiterals);
  // A literal of the largest length: two stored texts of that size would not fit the pool.
  const std::string longest(32767, 'L');
  EXPECT_EQ(Concatenate(pool, longest, "").Length(), 32767);
  int before = pool.FreeBytes();
  EXPECT_EQ(ErrorOf([&] { Concatenate(pool, longest, "x"); }), 15);
  EXPECT_EQ(pool.FreeBytes(), before);  // nothing was taken

  TextValue target;
  TextValue joined = Concatenate(pool, "GO", "SUB");
  int after_concatenate = pool.FreeBytes();
  AssignText(target, std::move(joined));
  EXPECT_EQ(pool.FreeBytes(), after_concatenate);  // taken over without a copy
  EXPECT_EQ(target.View(), "GOSUB");
  AssignText(pool, target, "");
  EXPECT_TRUE(target.Empty());
  EXPECT_EQ(pool.FreeBytes(), after_concatenate + 5 + 8);
}

TEST(TextOperations, RoomOnlyTakesTheRoomACopyWouldTakeWhereItWouldLie) {
  // A few holes of assorted sizes below the top, so that where a piece lies depends on its
  // size.
  TextPool pool(kLiterals);
  std::vector<TextValue> holes;
  std::vector<TextValue> guards;
  for (int size : {12, 30, 9, 20, 64}) {
    holes.push_back(TextValue::Copy(pool, std::string(static_cast<size_t>(size - 8), 'h')));
    guards.push_back(TextValue::Copy(pool, "g"));
  }
  for (TextValue& hole : holes) hole.Clear();
  for (size_t length : {0, 1, 4, 12, 22, 56, 57, 300, 32767}) {
    SCOPED_TRACE(::testing::Message() << length << " bytes");
    const std::string bytes(length, 'r');
    const int free = pool.FreeBytes();
    const char* copy_at = nullptr;
    {
      TextValue copy = TextValue::Copy(pool, bytes);
      copy_at = copy.View().data();
    }
    ASSERT_EQ(pool.FreeBytes(), free);
    TextValue room = TextValue::RoomOnly(pool, length);
    EXPECT_EQ(room.Length(), static_cast<int>(length));
    EXPECT_EQ(free - pool.FreeBytes(), length == 0 ? 0 : static_cast<int>(length) + 8);
    EXPECT_EQ(room.View().data(), copy_at);
    room.Clear();
    EXPECT_EQ(pool.FreeBytes(), free);
  }
  const int free = pool.FreeBytes();
  EXPECT_EQ(ErrorOf([&] { TextValue::RoomOnly(pool, 32768); }), 15);
  EXPECT_EQ(pool.FreeBytes(), free);  // nothing was taken
  TextValue most = TextValue::RoomOnly(pool, 32767);
  EXPECT_EQ(ErrorOf([&] { TextValue::RoomOnly(pool, 32767); }), 14);
}

TEST(TextOperations, ConcatenateJoinsThreeOperandsInOnePiece) {
  TextPool pool(kLiterals);
  struct Case {
    std::string first;
    std::string second;
    std::string third;
  } cases[] = {
      {"", "", ""},
      {"DIM ", "", "A(9)"},
      {"", "GOSUB", ""},
      {"", "", ":"},
      {"SCREEN 7", ": CALL Plot0001 and so on", ""},
      {std::string(40, 'a'), "GOSUB", std::string(33, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.first + "\", \"" + c.second + "\", \"" + c.third + "\"");
    const std::string expected = c.first + c.second + c.third;
    const int free = pool.FreeBytes();
    TextValue joined = Concatenate(pool, c.first, c.second, c.third);
    EXPECT_EQ(joined.View(), expected);
    EXPECT_EQ(free - pool.FreeBytes(),
              expected.empty() ? 0 : static_cast<int>(expected.size()) + 8);
  }
  // The limit counts all three.
  const std::string half(16384, 'h');
  const int free = pool.FreeBytes();
  EXPECT_EQ(ErrorOf([&] { Concatenate(pool, half, half, ""); }), 15);
  EXPECT_EQ(ErrorOf([&] { Concatenate(pool, half, "", half); }), 15);
  EXPECT_EQ(ErrorOf([&] { Concatenate(pool, "", half, std::string(16383, 'h')); }), 0);
  EXPECT_EQ(pool.FreeBytes(), free);
}

TEST(TextOperations, AssignTextCopiesStoredValues) {
  TextPool pool(kLiterals);
  TextValue source = TextValue::Copy(pool, "CALL Foo");
  TextValue target;
  int before = pool.FreeBytes();
  AssignText(pool, target, source);
  EXPECT_EQ(before - pool.FreeBytes(), 16);
  EXPECT_EQ(target.View(), "CALL Foo");
  EXPECT_NE(target.View().data(), source.View().data());
  AssignText(pool, target, target.View());  // into itself: unchanged
  EXPECT_EQ(target.View(), "CALL Foo");
}

TEST(TextOperations, FailedAssignLeavesTheTargetEmpty) {
  TextPool pool(kLiterals);
  TextValue target = TextValue::Copy(pool, "old");
  std::vector<TextValue> filler;
  while (pool.HasRoomFor(32767 + 8))
    filler.push_back(TextValue::Copy(pool, std::string(32767, 'f')));
  std::string too_big(static_cast<size_t>(pool.FreeBytes() + 11 - 8 + 1), 'n');
  EXPECT_EQ(ErrorOf([&] { AssignText(pool, target, too_big); }), 14);
  EXPECT_TRUE(target.Empty());
}

TEST(Conversions, RoundHalfToEvenAndOverflow) {
  struct Case {
    double value;
    int expected;
  } cases[] = {{0.5, 0},
               {1.5, 2},
               {2.5, 2},
               {-0.5, 0},
               {-1.5, -2},
               {32767, 32767},
               {-32768, -32768},
               {32767.4, 32767},
               {2.6, 3},
               {3.5, 4},
               {-32768.5, -32768},
               {-32767.5, -32768},
               {0.49999999999999994, 0},
               {-2.5000000000000004, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToInt16(c.value), c.expected);
  }
  for (double value :
       {32768.0, 32767.5, -32769.0, 1e9, 1e300, -1e300, std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ErrorOf([&] { ToInt16(value); }), 6);
  }
}

TEST(TextArrays, CreationLimitsAndErrors) {
  TextPool pool(kLiterals);
  TextArray largest(pool);
  CreateTextArray(largest, 0, 16382);
  EXPECT_TRUE(largest.Created());
  EXPECT_EQ(largest.Element(16382), "");
  EXPECT_EQ(ErrorOf([&] { CreateTextArray(largest, 0, 10); }), 10);
  EXPECT_EQ(ErrorOf([&] { CreateTextArray(largest, 0, 1e9); }), 10);  // before the bounds

  struct Case {
    double lower;
    double upper;
    int error;
  } cases[] = {{0, 16383, 7}, {5, 4, 9}, {0, 32767, 7}, {0, 32768, 6}, {-32769, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lower << " to " << c.upper);
    TextArray array(pool);
    EXPECT_EQ(ErrorOf([&] { CreateTextArray(array, c.lower, c.upper); }), c.error);
    EXPECT_FALSE(array.Created());
  }
}

TEST(TextArrays, ElementsHoldTheirOwnTexts) {
  TextPool pool(kLiterals);
  int before = pool.FreeBytes();
  {
    TextArray array(pool);
    CreateTextArray(array, 0, 3);
    EXPECT_EQ(pool.FreeBytes(), before);  // the element table lives outside the pool
    TextValue line = TextValue::Copy(pool, "SUB Foo");
    AssignText(array, 1, line);
    AssignText(array, 2, Substring(pool, "END SUB", 5, 3));
    AssignText(pool, line, "changed");
    EXPECT_EQ(array.Element(1), "SUB Foo");
    EXPECT_EQ(array.Element(2), "SUB");
    AssignText(array, 1, "");
    EXPECT_EQ(array.Element(1), "");
  }
  EXPECT_EQ(pool.FreeBytes(), before);  // everything given back
}

}  // namespace
}  // namespace qbconv
