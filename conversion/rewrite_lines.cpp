#include "conversion/rewrite_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"
#include "conversion/run_trap.h"
#include "services/run_error.h"

namespace qbconv {

namespace {

// The stored line being converted.
std::string_view StoredLine(const RunState& run) {
  return run.line_store.Element(run.current_line);
}

// Replaces the stored line by a copy of Scratch, the last step of every rewrite.
[[gnu::always_inline]] inline void StoreScratch(RunState& run) {
  AssignText(run.line_store, run.current_line, run.scratch);
}

// The part of `line` from 1-based `start` to its end, as the text a substring would take.
std::string_view PartFrom(std::string_view line, int start) {
  const size_t skipped = static_cast<size_t>(start - 1);
  return skipped < line.size() ? line.substr(skipped) : std::string_view();
}

// The stored line with `replaced` characters from the scan position swapped for `insert`:
// Scratch = the line's first p - 1 characters, Scratch = Scratch + `insert` (when there is
// one), Scratch = Scratch + the line from p + replaced, the line = Scratch. Each of those
// texts takes and gives back its room in that order; only the last Scratch, which the line
// is copied from, is read, so it alone is written, at once from the line's own bytes.
[[gnu::always_inline]] inline void SpliceAtScanPosition(RunState& run, int replaced,
                                                        std::string_view insert) {
  TextPool& pool = run.pool;
  const std::string_view stored = StoredLine(run);
  const int p = run.scan_position;
  const std::string_view head = stored.substr(0, static_cast<size_t>(p - 1));
  const std::string_view tail = PartFrom(stored, p + replaced);
  AssignText(run.scratch, TextValue::RoomOnly(pool, head.size()));
  if (!insert.empty()) {
    AssignText(run.scratch, TextValue::RoomOnly(pool, head.size() + insert.size()));
  }
  {
    TextValue tail_room = TextValue::RoomOnly(pool, tail.size());
    AssignText(run.scratch, Concatenate(pool, head, insert, tail));
  }
  StoreScratch(run);
}

// The six patterns in their test order.
constexpr std::string_view kPatterns[] = {literals::kDeclareSub, literals::kShared,
                                          literals::kScreen13,   literals::kCall,
                                          literals::kSub,        literals::kEndSub};
constexpr int kTestCount = 6;
// The END SUB test, where the trap resumes; the tests before it run under the trap.
constexpr int kResumeTest = 5;

// The most room one test at a position asks of the pool: its longest pattern and a piece's
// overhead. Every smaller request is met when this one is, so a pool with a place (a hole or
// its top) of this much fails no test: a test can then fail only by its bytes.
constexpr int MostRoomATestAsks() {
  int longest = 0;
  for (std::string_view pattern : kPatterns)
    longest = std::max(longest, static_cast<int>(pattern.size()));
  return longest + TextPool::kPieceOverhead;
}
constexpr int kMostRoomATestAsks = MostRoomATestAsks();

// True when the pool has a place for the most room a test asks.
bool Roomy(const TextPool& pool) {
  return pool.HasRoomFor(kMostRoomATestAsks);
}

// Every pattern is at least this long.
constexpr int kShortestPattern = 3;
// A position is told from its first bytes this far: no two patterns share them.
constexpr int kPrefixBytes = 2;

// True when `holds` is true of every pattern.
template <typename Test>
constexpr bool EveryPattern(Test holds) {
  for (std::string_view pattern : kPatterns) {
    if (!holds(pattern)) return false;
  }
  return true;
}
static_assert(EveryPattern([](std::string_view pattern) {
  return pattern.size() >= kShortestPattern;
}));
static_assert(kPrefixBytes <= kShortestPattern);
static_assert(EveryPattern([](std::string_view pattern) {
  int sharing = 0;
  for (std::string_view other : kPatterns) {
    sharing += other.substr(0, kPrefixBytes) == pattern.substr(0, kPrefixBytes);
  }
  return sharing == 1;
}));

// For each of the first kPrefixBytes places of a pattern and every byte: the tests (bit k for
// the test of kPatterns[k]) whose pattern has that byte there.
using PrefixTables = std::array<std::array<uint8_t, 256>, kPrefixBytes>;
constexpr PrefixTables TestsByPrefixByte() {
  PrefixTables tests{};
  for (int place = 0; place < kPrefixBytes; ++place) {
    for (int k = 0; k < kTestCount; ++k) {
      tests[place][static_cast<unsigned char>(kPatterns[k][place])] |=
          static_cast<uint8_t>(1u << k);
    }
  }
  return tests;
}
constexpr PrefixTables kTestsByPrefixByte = TestsByPrefixByte();

// The byte at `at` as a table index.
inline unsigned char ByteAt(const char* at) {
  return static_cast<unsigned char>(*at);
}

// The test whose pattern's first kPrefixBytes bytes lie at `at`, if any, where at least that
// many bytes remain.
inline unsigned TestsWithPrefixIn(const char* at) {
  static_assert(kPrefixBytes == 2);
  return kTestsByPrefixByte[0][ByteAt(at)] & kTestsByPrefixByte[1][ByteAt(at + 1)];
}

// The test whose pattern's first kPrefixBytes bytes lie at `at`, if any, where `left` bytes
// remain; none where fewer remain than any pattern needs.
inline unsigned TestsWithPrefixAt(const char* at, int left) {
  if (left < kShortestPattern) return 0;
  return TestsWithPrefixIn(at);
}

// The first bytes of the patterns: C, D and E, which lie side by side, and S.
constexpr char kFirstOfRun = 'C';
constexpr char kLastOfRun = 'E';
constexpr char kOtherFirst = 'S';
static_assert(EveryPattern([](std::string_view pattern) {
  return (pattern[0] >= kFirstOfRun && pattern[0] <= kLastOfRun) || pattern[0] == kOtherFirst;
}));

// Eight bytes looked at as one word.
using Word = uint64_t;
constexpr Word kEveryByte = ~Word{0} / 255;    // 0x0101...01
constexpr Word kLowSeven = kEveryByte * 0x7f;  // every byte's low seven bits
constexpr Word kHighBits = kEveryByte * 0x80;  // every byte's top bit

// The top bit of each byte of `word` that lies strictly between `above` and `below` (both at
// most 128). Every byte is worked out on its own, with no carry into its neighbours.
constexpr Word BytesBetween(Word word, unsigned above, unsigned below) {
  const Word low = word & kLowSeven;
  return (kEveryByte * (127 + below) - low) & ~word & (low + kEveryByte * (127 - above)) &
         kHighBits;
}

// The top bit of each byte of `word` that begins a pattern.
constexpr Word PatternStartsIn(Word word) {
  return BytesBetween(word, kFirstOfRun - 1, kLastOfRun + 1) |
         BytesBetween(word, kOtherFirst - 1, kOtherFirst + 1);
}

// The `Bytes` bytes at `at` as one number, read in the host's order.
template <typename Bytes>
inline Bytes LoadAt(const char* at) {
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Which of the eight bytes, counted from the lowest address, holds the first top bit set in
// `flags` (not 0).
inline int FirstFlaggedByte(Word flags) {
  return (kLittleEndian ? std::countr_zero(flags) : std::countl_zero(flags)) / 8;
}

// `flags` without the top bit of its first flagged byte.
inline Word WithoutFirstFlag(Word flags) {
  return kLittleEndian ? flags & (flags - 1) : flags & ~(Word{1} << (63 - std::countl_zero(flags)));
}

// True when the byte at `at` begins a pattern: one look, before the two of a candidate.
inline bool BeginsAPattern(const char* at) {
  return kTestsByPrefixByte[0][ByteAt(at)] != 0;
}

// `flags` without those of its first `count` bytes (0 to 7).
inline Word WithoutFirstBytes(Word flags, int count) {
  return kLittleEndian ? flags & (~Word{0} << (8 * count)) : flags & (~Word{0} >> (8 * count));
}

// A place where some pattern's first kPrefixBytes bytes lie.
struct Candidate {
  int at;          // its index, or the end of the bytes when there is none
  unsigned tests;  // the tests whose pattern's first bytes lie there
};

// The first of the flagged bytes of the word at `base` that is a candidate, or none (at
// `end`). Every byte of the word lies at least kShortestPattern bytes before `end`.
inline Candidate FirstCandidateAmong(Word starts, const char* bytes, int base, int end) {
  for (; starts != 0; starts = WithoutFirstFlag(starts)) {
    const int at = base + FirstFlaggedByte(starts);
    if (const unsigned tests = TestsWithPrefixIn(bytes + at)) return {at, tests};
  }
  return {end, 0};
}

#if defined(__SSE2__)
// Sixteen bytes looked at at once.
constexpr int kBlockBytes = 16;

// Bit i set for each byte i of the sixteen at `at` that begins a pattern. The bytes are
// compared as signed ones: those of 128 and more come out below kFirstOfRun.
inline unsigned PatternStartsInBlock(const char* at) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i in_run = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(kFirstOfRun - 1)),
                                       _mm_cmplt_epi8(block, _mm_set1_epi8(kLastOfRun + 1)));
  const __m128i other = _mm_cmpeq_epi8(block, _mm_set1_epi8(kOtherFirst));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in_run, other)));
}

// The first of the bytes flagged in `starts` (bit i for the byte at base + i) that is a
// candidate, or none (at `end`). Every flagged byte lies at least kShortestPattern bytes
// before `end`.
inline Candidate FirstCandidateAmongBits(unsigned starts, const char* bytes, int base, int end) {
  for (; starts != 0; starts &= starts - 1) {
    const int at = base + std::countr_zero(starts);
    if (const unsigned tests = TestsWithPrefixIn(bytes + at)) return {at, tests};
  }
  return {end, 0};
}
#endif

// The first candidate from `from` up to `end`: the only places where a test in a roomy pool
// can find its pattern. Sixteen bytes are looked at per step where the host can, else eight;
// the last few of a line at least that long are looked at in the step that ends where they
// do.
Candidate NextCandidate(const char* bytes, int from, int end) {
  constexpr int kWordBytes = sizeof(Word);
  const int last = end - (kShortestPattern - 1);  // no pattern starts at or beyond it
#if defined(__SSE2__)
  if (last >= kBlockBytes) {
    for (; last - from >= kBlockBytes; from += kBlockBytes) {
      const unsigned starts = PatternStartsInBlock(bytes + from);
      if (const Candidate found = FirstCandidateAmongBits(starts, bytes, from, end);
          found.at != end) {
        return found;
      }
    }
    if (from >= last) return {end, 0};
    const int base = last - kBlockBytes;
    const unsigned starts = PatternStartsInBlock(bytes + base) & (~0u << (from - base));
    return FirstCandidateAmongBits(starts, bytes, base, end);
  }
#endif
  for (; last - from >= kWordBytes; from += kWordBytes) {
    const Word starts = PatternStartsIn(LoadAt<Word>(bytes + from));
    if (const Candidate found = FirstCandidateAmong(starts, bytes, from, end); found.at != end) {
      return found;
    }
  }
  if (from < last && last >= kWordBytes) {
    const int base = last - kWordBytes;
    const Word starts = WithoutFirstBytes(PatternStartsIn(LoadAt<Word>(bytes + base)), from - base);
    return FirstCandidateAmong(starts, bytes, base, end);
  }
  for (; from < last; ++from) {
    if (!BeginsAPattern(bytes + from)) continue;
    if (const unsigned tests = TestsWithPrefixAt(bytes + from, end - from)) return {from, tests};
  }
  return {end, 0};
}

// The bytes of WorkLine from the scan position to its end, the same for the six tests.
struct ScanPlace {
  const char* at;  // the byte at the scan position
  int left;        // bytes from there to the end of WorkLine, at least 1
};

// True when the pattern's bytes lie at `at`, compared as two words that may overlap: the
// first and the last bytes of the pattern, as wide as the pattern allows.
template <typename Bytes>
inline bool BytesEqualAsWords(const char* at, std::string_view pattern) {
  const size_t last = pattern.size() - sizeof(Bytes);
  return ((LoadAt<Bytes>(at) ^ LoadAt<Bytes>(pattern.data())) |
          (LoadAt<Bytes>(at + last) ^ LoadAt<Bytes>(pattern.data() + last))) == 0;
}

// True when the pattern's bytes lie at `at`, where at least as many bytes remain.
inline bool BytesEqual(const char* at, std::string_view pattern) {
  if (pattern.size() >= 8) return BytesEqualAsWords<uint64_t>(at, pattern);
  if (pattern.size() >= 4) return BytesEqualAsWords<uint32_t>(at, pattern);
  return BytesEqualAsWords<uint16_t>(at, pattern);
}
static_assert(EveryPattern([](std::string_view pattern) {
  return pattern.size() >= sizeof(uint16_t) && pattern.size() <= 2 * sizeof(uint64_t);
}));

// True when `pattern` lies at the scan position of WorkLine. The comparison reads WorkLine's
// bytes in place, but the room the compared substring would take is still asked of the pool,
// so that a pool too full for it fails here with error 14; a `roomy` pool has that room.
inline bool PatternAtScanPosition(RunState& run, ScanPlace place, std::string_view pattern,
                                  ErrorPlace test, bool roomy) {
  MarkPlace(test);
  const int length = TextLength(pattern);
  const int compared = place.left < length ? place.left : length;
  if (!roomy) run.pool.RequireRoom(compared + TextPool::kPieceOverhead);
  if (compared != length) return false;
  return BytesEqual(place.at, pattern);
}

// Scratch = "DECLARE = " + the stored line from position 13, less its last three characters
// (error 5 when the line is shorter than 15 characters, before Scratch is touched). The kept
// characters take their room as a text of their own while Scratch is made of them.
void AssembleDeclareLine(RunState& run) {
  std::string_view stored = StoredLine(run);
  if (TextLength(stored) < 15) RaiseError(ErrorCode::kIllegalFunctionCall);
  const std::string_view kept = stored.substr(12, stored.size() - 15);
  TextValue kept_room = TextValue::RoomOnly(run.pool, kept.size());
  AssignText(run.scratch, Concatenate(run.pool, literals::kDeclareReplacement, kept));
}

// True when the first three characters of the stored line are "SUB". They are compared in
// place; the room their copy would take, and give back at once, is still asked of the pool.
bool StoredLineBeginsWithSub(RunState& run) {
  std::string_view head = StoredLine(run).substr(0, literals::kSub.size());
  if (!head.empty()) run.pool.RequireRoom(TextLength(head) + TextPool::kPieceOverhead);
  return head == literals::kSub;
}

// Makes test `k` at the scan position and runs its rule on a find. While the pool is roomy
// a test can fail only by its bytes, so a test whose pattern's first bytes are not those at
// hand (not in `candidates`) is already decided; the pool is looked at again after a rule.
// One function per test, so that each compares its own pattern's bytes.
template <int k>
void RunTest(RunState& run, ScanPlace place, unsigned candidates, bool& roomy) {
  static constexpr ErrorPlace kPlaces[kTestCount] = {
      ErrorPlace::kTestingForDeclareSub, ErrorPlace::kTestingForShared,
      ErrorPlace::kTestingForScreen13,   ErrorPlace::kTestingForCall,
      ErrorPlace::kTestingForSub,        ErrorPlace::kTestingForEndSub};
  static constexpr void (*kRules[kTestCount])(RunState&) = {DeclareRule, SharedRule, ScreenRule,
                                                            CallRule,    SubRule,    EndSubRule};
  if (roomy && (candidates & (1u << k)) == 0) return;
  if (!PatternAtScanPosition(run, place, kPatterns[k], kPlaces[k], roomy)) return;
  kRules[k](run);
  roomy = Roomy(run.pool);
}

// The six tests at the scan position, in their order; the END SUB test comes after the
// others because the trap resumes there. `candidates` are the tests whose pattern's first
// bytes lie there.
void TestsAtScanPosition(RunState& run, ScanPlace place, unsigned candidates, bool& roomy) {
  static_assert(kResumeTest == 5);
  try {
    RunTest<0>(run, place, candidates, roomy);
    RunTest<1>(run, place, candidates, roomy);
    RunTest<2>(run, place, candidates, roomy);
    RunTest<3>(run, place, candidates, roomy);
    RunTest<4>(run, place, candidates, roomy);
  } catch (const RunError& error) {
    // A DECLARE SUB line shorter than 15 characters: the rule is abandoned, the stored
    // line and its count stay, and the scan goes on with the END SUB test here.
    if (!ResumesAtResumePoint(run, error)) throw;
    ResumeAt();
    roomy = Roomy(run.pool);
  }
  RunTest<kResumeTest>(run, place, candidates, roomy);
}

}  // namespace

void DeclareRule(RunState& run) {
  MarkPlace(ErrorPlace::kRewritingADeclareSubLine);
  AssembleDeclareLine(run);
  StoreScratch(run);
  ++run.counters.declare_cases;
}

void SharedRule(RunState& run) {
  MarkPlace(ErrorPlace::kRemovingShared);
  SpliceAtScanPosition(run, 7, {});
  ++run.counters.shared_cases;
}

void ScreenRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingScreen13);
  SpliceAtScanPosition(run, 9, literals::kScreen7);
  ++run.counters.screen_cases;
}

void CallRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingCallToGosub);
  SpliceAtScanPosition(run, 4, literals::kGosub);
  ++run.counters.call_cases;
}

void SubRule(RunState& run) {
  MarkPlace(ErrorPlace::kRewritingASubHeading);
  if (StoredLineBeginsWithSub(run)) {
    // Scratch = the line from position 5, then Scratch + ":", made at once from the line.
    const std::string_view rest = PartFrom(StoredLine(run), 5);
    AssignText(run.scratch, TextValue::RoomOnly(run.pool, rest.size()));
    AssignText(run.scratch, Concatenate(run.pool, rest, literals::kLabelColon));
    StoreScratch(run);
  }
  ++run.counters.sub_cases;
}

void EndSubRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingEndSubToReturn);
  AssignText(run.pool, run.scratch, literals::kReturn);
  StoreScratch(run);
  ++run.counters.end_sub_cases;
}

void ScanLine(RunState& run) {
  const int scan_end = TextLength(run.work_line);
  const char* work = run.work_line.View().data();
  // The tests only read the pool while no rule runs, so one look at it serves every
  // position until the next find.
  bool roomy = Roomy(run.pool);
  for (int position = 1; position <= scan_end; ++position) {
    unsigned candidates;
    if (roomy) {
      const Candidate next = NextCandidate(work, position - 1, scan_end);
      if (next.at == scan_end) break;
      position = next.at + 1;
      candidates = next.tests;
    } else {
      candidates = TestsWithPrefixAt(work + position - 1, scan_end - position + 1);
    }
    run.scan_position = position;
    // WorkLine's bytes stay where they are while its scan lasts: no rule changes it.
    TestsAtScanPosition(run, {work + position - 1, scan_end - position + 1}, candidates, roomy);
  }
  run.scan_position = scan_end + 1;
}

void RewriteLines(RunState& run) {
  run.phase = RunPhase::kChanging;
  // The loop stops after the line at LineCount; an empty store is left alone rather than
  // walked past its end.
  run.current_line = 0;
  while (run.current_line < run.line_count) {
    ++run.current_line;
    MarkPlace(ErrorPlace::kCopyingALineForItsScan);
    AssignText(run.pool, run.work_line, StoredLine(run));
    ScanLine(run);
  }
}

}  // namespace qbconv
