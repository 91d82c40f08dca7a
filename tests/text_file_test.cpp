/*
 * Tests reading, skipping and writing text lines through numbered files, against an in-memory file
 * system and a text pool of limited size. A test usually puts bytes into the file system, opens
 * them under a number and compares the lines, the pool's free bytes or the host calls with what is
 * expected. Errors are caught by ErrorOf, which gives their number, or 0 when none was raised. One
 * table of inputs runs through the single-line and the bulk calls, which must agree on lines and
 * end. Tests that need an exact amount of room build their own pool and file table.
 */
#include "services/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/run_error.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/raised_error.h"

namespace qbconv {
namespace {

using namespace std::literals;

// Size of the literal piece a pool starts with; with the 8 bytes each piece costs extra, it takes
// 108 bytes before a test begins.
constexpr int kLiterals = 100;
// Room an open file takes in the pool: 160 bytes for input and, by the next constant, 33 for
// output.
constexpr int kInputRecordBytes = 32 + 128;
constexpr int kOutputRecordBytes = 32 + 1;

using testing::ErrorOf;

std::string Repeat(size_t count, char c) {
  return std::string(count, c);
}

// Takes the room the pool has left, all but less than any piece needs.
void FillPool(TextPool& pool) {
  // Each size is placed until it no longer fits, then half of it is tried, so large runs go
  // quickly and smaller ones are taken up after them.
  for (int size = TextPool::kSize; size >= TextPool::kMinPieceBytes; size /= 2) {
    while (pool.HasRoomFor(size)) pool.Place(size);
  }
}

// Takes all but `room` bytes of what a pool that gave nothing back has left, in one piece.
void LeaveRoom(TextPool& pool, int room) {
  // A pool that already has `room` bytes or fewer is left as it is.
  if (pool.FreeBytes() > room) pool.Place(pool.FreeBytes() - room);
}

class TextFileTest : public ::testing::Test {
 protected:
  // The trap is one instance shared by the whole process, so an error raised in one test must not
  // carry over into the next.
  void TearDown() override { ErrorTrap::Instance().Reset(); }

  // Opens `bytes` as file 1 for input.
  void OpenInput(std::string bytes) {
    // The file is stored in upper case and opened in lower case, so the open succeeds only if
    // names are upper-cased on the way. Adding the name again replaces the earlier bytes.
    file_system_.AddFile("SOURCE.BAS", std::move(bytes));
    files_.OpenFile("I", 1, "source.bas");
  }

  // Every line of file 1, checking that AtEndOfFile is 0 before each and -1 after the last.
  std::vector<std::string> ReadToEnd() {
    std::vector<std::string> lines;
    while (files_.AtEndOfFile(1) == 0) {
      // The text is copied into a std::string because the value ReadLine returns, and the view
      // into it, last only until the end of this statement.
      lines.emplace_back(files_.ReadLine(1).View());
      if (lines.size() > 100) break;  // a reader that never ends
    }
    EXPECT_EQ(files_.AtEndOfFile(1), -1);
    return lines;
  }

  // The same, read as a load does: in bulk while the lines allow, then a line by itself.
  std::vector<std::string> ReadToEndInBulk() {
    TextArray store(pool_);
    CreateTextArray(store, 1, 100);
    std::vector<std::string> lines;
    while (files_.AtEndOfFile(1) == 0 && lines.size() < 100) {
      // Slots are numbered like the lines: after 5 lines the next goes into slot 6. The slot of a
      // line fetched by ReadLine just stays empty.
      const int first = static_cast<int>(lines.size()) + 1;
      const int read = files_.ReadLinesInBlock(1, store, first, 100);
      for (int index = first; index < first + read; ++index) {
        lines.emplace_back(store.Element(index));
      }
      // The bulk read may take no line at all, so one ReadLine per round keeps the loop moving. It
      // always finds a line, because the bulk read leaves the last line of the file alone.
      if (lines.size() < 100) lines.emplace_back(files_.ReadLine(1).View());
    }
    EXPECT_EQ(files_.AtEndOfFile(1), -1);
    return lines;
  }

  // The number of lines of file 1, skipped as a count does.
  size_t SkipToEndInBulk() {
    // Works like ReadToEndInBulk, with one SkipLine after each bulk skip to guarantee progress.
    // The bound of 100 stops a reader that never meets its end; the check after the loop then
    // fails.
    size_t skipped = 0;
    while (files_.AtEndOfFile(1) == 0 && skipped <= 100) {
      skipped += static_cast<size_t>(files_.SkipLinesInBlock(1, 100));
      files_.SkipLine(1);
      ++skipped;
    }
    EXPECT_EQ(files_.AtEndOfFile(1), -1);
    return skipped;
  }

  // Declaration order matters: files_ is built from the other two members, so it must be
  // constructed after them and destroyed before them.
  TextPool pool_{kLiterals};
  MemoryFileSystem file_system_;
  FileTable files_{pool_, file_system_};
};

// One input and the lines it must give. `name` is only a view, so rows should be named by string
// literals.
struct ReadCase {
  std::string_view name;
  std::string bytes;
  std::vector<std::string> lines;
};

// Lines of every length from 0 to `longest` bytes, each ended by `line_end`, as a file and
// as the lines it holds: the line ends fall at every place of the words searched for them.
ReadCase LinesOfEveryLength(std::string_view name, size_t longest, std::string_view line_end) {
  // With `longest` at 70 this makes 71 lines. The count must stay below the 100 lines at which the
  // reading helpers stop.
  ReadCase row{name, "", {}};
  for (size_t length = 0; length <= longest; ++length) {
    std::string line;
    // The first letter shifts with the length, so 3 bytes give "DEF" and 4 give "EFGH". A line
    // that is cut wrongly or swapped with its neighbour then shows in the comparison.
    for (size_t at = 0; at < length; ++at)
      line.push_back(static_cast<char>('A' + (length + at) % 26));
    row.bytes += line;
    row.bytes += line_end;
    row.lines.push_back(std::move(line));
  }
  return row;
}

// The rows pin these rules: a CR ends a line, and LFs right after it vanish. An LF elsewhere is
// data, and so is a CR directly behind such an LF. Ctrl-Z ends the data wherever it stands. The
// memory of that LF outlives a cut: 254 x and an LF fill one line of 255 bytes, and the CR that
// follows opens the next line as data.
std::vector<ReadCase> ReadCases() {
  // A line holds at most 255 bytes, so 300 come back as 255 and 45. A line end right after a full
  // line belongs to it and adds no empty line: 510 bytes and CR LF give two lines, not three.
  const std::string x255 = Repeat(255, 'x');
  return {
      LinesOfEveryLength("CR LF after lines of 0 to 70 bytes", 70, "\r\n"),
      LinesOfEveryLength("CR after lines of 0 to 40 bytes", 40, "\r"),
      LinesOfEveryLength("CR LF LF after lines of 0 to 40 bytes", 40, "\r\n\n"),
      {"a CR in the same 32 bytes past a Ctrl-Z",
       "AB\r\nCD\x1A"
       "EF\r\n" +
           Repeat(40, 'x'),
       {"AB", "CD"}},
      {"a CR in the same 32 bytes past an LF",
       "AB\r\nC\n\rD\r\n" + Repeat(40, 'x'),
       {"AB", "C\n\rD", Repeat(40, 'x')}},
      {"CR LF ends each line", "A\r\nB\r\n", {"A", "B"}},
      {"the last line needs no line end", "A\r\nB", {"A", "B"}},
      {"Ctrl-Z after the last line", "A\r\nB\r\n\x1A", {"A", "B"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"a run of LF after CR vanishes", "A\r\n\n\nB\r\n", {"A", "B"}},
      {"an empty last line", "A\r\n\r\n", {"A", ""}},
      {"a CR with nothing collected is an empty line", "\rA", {"", "A"}},
      {"the empty file has no line", "", {}},
      {"a first byte Ctrl-Z hides the rest",
       "\x1A"
       "A\r\n",
       {}},
      {"LF alone is data", "A\nB\n", {"A\nB\n"}},
      {"a CR right after LF is data", "A\n\rB\r\n", {"A\n\rB"}},
      {"a lone LF at the start is data", "\nA\r\n", {"\nA"}},
      {"Ctrl-Z between lines ends the data",
       "A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"Ctrl-Z inside a line ends it",
       "AB\x1A"
       "CD\r\n",
       {"AB"}},
      {"NUL and bytes of 128 and over are data", "A\0\xFF\x80\r\n"s, {"A\0\xFF\x80"s}},
      {"300 bytes go on with byte 256", Repeat(300, 'x') + "\r\n", {x255, Repeat(45, 'x')}},
      {"256 bytes leave one byte over", Repeat(256, 'x') + "\r\nB", {x255, "x", "B"}},
      {"255 bytes and their CR LF are one line", x255 + "\r\nB\r\n", {x255, "B"}},
      {"255 bytes and their CR and LF run are one line", x255 + "\r\n\n\nB", {x255, "B"}},
      {"255 bytes at the end of the data", x255, {x255}},
      {"510 bytes are two full lines", Repeat(510, 'x') + "\r\n", {x255, x255}},
      {"a cut after LF keeps the CR as data",
       Repeat(254, 'x') + "\n\rB\r\n",
       {Repeat(254, 'x') + "\n", "\rB"}},
      {"CR LF across a 128-byte boundary", Repeat(127, 'x') + "\r\nB\r\n", {Repeat(127, 'x'), "B"}},
      {"a length of exactly 128 bytes", Repeat(126, 'x') + "\r\n", {Repeat(126, 'x')}},
  };
}

TEST_F(TextFileTest, ReadsLinesByTheDosRulesWhateverTheReadBlocks) {
  // The chunk limits how much the host hands over per read. At 1 byte each CR LF is split between
  // two reads, so what was seen before must be remembered across them.
  for (size_t chunk : {size_t{4096}, size_t{128}, size_t{1}}) {
    for (const ReadCase& row : ReadCases()) {
      SCOPED_TRACE(std::string(row.name) + ", reads of " + std::to_string(chunk) + " bytes");
      file_system_.SetReadChunk(chunk);
      OpenInput(row.bytes);
      EXPECT_EQ(ReadToEnd(), row.lines);
      EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 62);
      EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 62);  // and again, until closed
      EXPECT_EQ(files_.AtEndOfFile(1), -1);
      files_.CloseFile(1);
      // Skipping finds the same lines, and the same end.
      files_.OpenFile("I", 1, "SOURCE.BAS");
      size_t skipped = 0;
      // The bound lets the count go one past the expected number, so a surplus line fails the
      // comparison below without risk of an endless loop.
      while (files_.AtEndOfFile(1) == 0 && skipped <= row.lines.size()) {
        files_.SkipLine(1);
        ++skipped;
      }
      EXPECT_EQ(skipped, row.lines.size());
      EXPECT_EQ(ErrorOf([&] { files_.SkipLine(1); }), 62);
      files_.CloseFile(1);
      // So do the reads and the skips in bulk, each followed by one line by line.
      files_.OpenFile("I", 1, "SOURCE.BAS");
      EXPECT_EQ(ReadToEndInBulk(), row.lines);
      files_.CloseFile(1);
      files_.OpenFile("I", 1, "SOURCE.BAS");
      EXPECT_EQ(SkipToEndInBulk(), row.lines.size());
      files_.CloseFile(1);
    }
  }
}

TEST_F(TextFileTest, TheBulkReadsLeaveALineThatCouldFailToTheLineByLineCalls) {
  // "K" takes 1 + 8 bytes of the pool, "ABCDEFGHIJ" 10 + 8; the last line has no data after
  // it, so it is always left to ReadLine.
  struct RoomCase {
    int room;
    int read;  // lines the bulk read takes
  };
  // Both lines cost 9 + 18 = 27 bytes. With 26, "K" leaves 17, one too few for the second line; 9
  // is just enough for "K", and 8 is not enough for any line.
  for (RoomCase row : {RoomCase{27, 2}, RoomCase{26, 1}, RoomCase{9, 1}, RoomCase{8, 0}}) {
    SCOPED_TRACE("room " + std::to_string(row.room));
    TextPool pool(kLiterals);
    FileTable files(pool, file_system_);
    file_system_.AddFile("SOURCE.BAS", "K\r\nABCDEFGHIJ\r\nK");
    files.OpenFile("I", 1, "SOURCE.BAS");
    TextArray lines(pool);
    CreateTextArray(lines, 1, 3);
    ASSERT_EQ(files.AtEndOfFile(1), 0);  // the first block is fetched
    // The room is cut down only now, because the input record opened above takes pool bytes too.
    // The array's element table lies outside the pool and does not count.
    LeaveRoom(pool, row.room);
    // Skipping needs room for the longest line there can be, so here it leaves every line.
    EXPECT_EQ(files.SkipLinesInBlock(1, 3), 0);
    EXPECT_EQ(files.ReadLinesInBlock(1, lines, 1, 3), row.read);
    EXPECT_EQ(lines.Element(1), row.read >= 1 ? "K"sv : ""sv);
    EXPECT_EQ(lines.Element(2), row.read >= 2 ? "ABCDEFGHIJ"sv : ""sv);
    // The line the bulk read stopped at is the one the pool has no room for.
    if (row.read < 2) {
      EXPECT_EQ(ErrorOf([&] { files.ReadLine(1); }), 14);
    }
  }
}

TEST_F(TextFileTest, TheBulkReadsStopAtTheirCountAndTheLastSlot) {
  OpenInput("A\r\nB\r\nC\r\nD\r\n");
  ASSERT_EQ(files_.AtEndOfFile(1), 0);  // the first block is fetched
  // The skip takes "A" and "B", the bulk read then has a single slot and takes "C", and "D" must
  // still be waiting for ReadLine.
  EXPECT_EQ(files_.SkipLinesInBlock(1, 2), 2);
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 1);
  EXPECT_EQ(files_.ReadLinesInBlock(1, lines, 1, 1), 1);
  EXPECT_EQ(lines.Element(1), "C");
  EXPECT_EQ(files_.ReadLine(1).View(), "D");
}

TEST_F(TextFileTest, AtEndOfFileMovesNothing) {
  OpenInput("AB\r\nC");
  // AtEndOfFile may have to fetch data to find its answer, yet repeated calls must not use up any
  // byte of the first line.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(files_.AtEndOfFile(1), 0);
  EXPECT_EQ(files_.ReadLine(1).View(), "AB");
  EXPECT_EQ(files_.ReadLine(1).View(), "C");
}

TEST_F(TextFileTest, AReopenedFileIsReadFromItsFirstByte) {
  OpenInput("A\r\nB\r\n");
  EXPECT_EQ(files_.ReadLine(1).View(), "A");
  files_.CloseFile(1);
  files_.OpenFile("I", 1, "SOURCE.BAS");
  EXPECT_EQ(ReadToEnd(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(TextFileTest, TheLengthNotedAtOpeningBoundsTheData) {
  OpenInput("A\r\n");
  // The open noted 3 bytes. Although the host now holds 6, "B" lies beyond the noted length and
  // must not appear.
  file_system_.AddFile("SOURCE.BAS", "A\r\nB\r\n");  // grows after opening
  EXPECT_EQ(ReadToEnd(), (std::vector<std::string>{"A"}));
}

// The file shrank after its length was noted: the data ends where the host's bytes end, the
// last line is whole, and once the end is met the host is not asked again.
TEST_F(TextFileTest, AFileShorterThanItsNotedLengthEndsWhereItsBytesEnd) {
  // 5,000 bytes come as 19 lines of 255 and one of 155; 300 as 255 and 45.
  std::vector<std::string> long_lines(19, Repeat(255, 'x'));
  long_lines.push_back(Repeat(155, 'x'));
  long_lines.push_back(Repeat(255, 'y'));
  long_lines.push_back(Repeat(45, 'y'));
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {.name = "an empty file", .bytes = "", .lines = {}},
      {.name = "a last line with its end", .bytes = "A\r\nB\r\n", .lines = {"A", "B"}},
      {.name = "a last line without its end", .bytes = "A\r\nBC", .lines = {"A", "BC"}},
      {.name = "an LF then the end", .bytes = "A\n", .lines = {"A\n"}},
      {.name = "more than one host block",
       .bytes = Repeat(5000, 'x') + "\r\n" + Repeat(300, 'y'),
       .lines = long_lines},
  };
  for (size_t chunk : {size_t{4096}, size_t{7}}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.name) + ", reads of " + std::to_string(chunk) + " bytes");
      file_system_.SetReadChunk(chunk);
      // This has to come before OpenInput, as the length is noted when the file is opened.
      file_system_.OverstateLengths(1000);
      OpenInput(row.bytes);
      EXPECT_EQ(ReadToEnd(), row.lines);
      // Counted once the end has been met; the failing ReadLine and the AtEndOfFile below must
      // answer from memory and leave the number unchanged.
      const int reads = file_system_.ReadCalls();
      EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 62);
      EXPECT_EQ(files_.AtEndOfFile(1), -1);
      EXPECT_EQ(file_system_.ReadCalls(), reads);
      files_.CloseFile(1);
    }
  }
}

// The length cannot be had after the file was opened: the open fails with the host's error,
// and leaves no handle, no open number and no room taken behind; output asks no length.
TEST_F(TextFileTest, AFailedLengthQueryFailsTheOpenAndLeavesNothingOpen) {
  file_system_.AddFile("IN", "A\r\n");
  const int free_before = pool_.FreeBytes();
  file_system_.FailLengths(ErrorCode::kDiskMediaError);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, "IN"); }), 72);
  EXPECT_EQ(file_system_.OpenHandleCount(), 0);
  EXPECT_EQ(pool_.FreeBytes(), free_before);
  // Error 52 means the number is not open, so the failed open did not leave it half registered.
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, "OUT"); }), 0);
  files_.WriteLine(1, "B");
  files_.CloseFile(1);
  EXPECT_EQ(*file_system_.FileBytes("OUT"), "B\r\n");
}

TEST_F(TextFileTest, AFailedLengthQueryOnceLeavesTheNumberFreeToOpenAgain) {
  file_system_.AddFile("IN", "A\r\n");
  file_system_.FailCall(2, ErrorCode::kDeviceIoError);  // the open itself, then its length
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, "IN"); }), 57);
  EXPECT_EQ(file_system_.OpenHandleCount(), 0);
  // Only the one call was made to fail, so the same number and file now open normally.
  files_.OpenFile("I", 1, "IN");
  EXPECT_EQ(ReadToEnd(), (std::vector<std::string>{"A"}));
}

TEST_F(TextFileTest, ReadsTheHostInBlocksNotByteByByte) {
  OpenInput(Repeat(10000, 'x'));
  ReadToEnd();
  // Three reads for 10,000 bytes are possible only with large blocks; reading by 128 bytes would
  // take 79.
  EXPECT_LE(file_system_.ReadCalls(), 3);
}

TEST_F(TextFileTest, AFailingHostReadRaisesItsError) {
  OpenInput("A\r\n");
  // The failure is set after opening and still reaches the first ReadLine, so opening must not
  // have fetched the data already.
  file_system_.FailReads(ErrorCode::kDiskMediaError);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 72);
}

struct ModeCase {
  std::string_view mode;
  bool input;
};

TEST_F(TextFileTest, TheFirstLetterOfTheModeDecidesInEitherCase) {
  const ModeCase cases[] = {{"I", true},  {"i", true},  {"input", true},
                            {"O", false}, {"o", false}, {"Out", false}};
  file_system_.AddFile("F", "A\r\n");
  for (const ModeCase& row : cases) {
    SCOPED_TRACE(row.mode);
    // The file is filled anew in each round, since opening it for output empties it and a later
    // input row would find no line.
    file_system_.AddFile("F", "A\r\n");
    files_.OpenFile(row.mode, 1, "F");
    if (row.input) {
      EXPECT_EQ(files_.ReadLine(1).View(), "A");
    } else {
      // Asking an output file for its end raises 54, which shows how the mode was understood
      // without writing anything.
      EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), 54);
      EXPECT_EQ(*file_system_.FileBytes("F"), "");  // an existing file is emptied
    }
    files_.CloseFile(1);
  }
}

// A row may break several conditions at once, so that the error tells which check comes first.
// With an empty mode, an empty name, an open number and a full pool, the answer must be 54 and not
// 64, 55 or 14.
struct OpenCase {
  std::string_view what;
  std::string_view mode;
  std::string_view name;
  bool number_open;
  bool pool_full;
  int error;
  bool file_system_asked;
};

TEST_F(TextFileTest, OpeningChecksModeNameNumberAndRoomInThatOrder) {
  const OpenCase cases[] = {
      {.what = "empty mode first",
       .mode = "",
       .name = "",
       .number_open = true,
       .pool_full = true,
       .error = 54,
       .file_system_asked = false},
      {.what = "an unknown mode letter",
       .mode = "R",
       .name = "X.BAS",
       .number_open = false,
       .pool_full = false,
       .error = 54,
       .file_system_asked = false},
      {.what = "empty name before the number",
       .mode = "I",
       .name = "",
       .number_open = true,
       .pool_full = true,
       .error = 64,
       .file_system_asked = false},
      {.what = "number open before the room",
       .mode = "I",
       .name = "X.BAS",
       .number_open = true,
       .pool_full = true,
       .error = 55,
       .file_system_asked = false},
      {.what = "no room for an input record",
       .mode = "I",
       .name = "X.BAS",
       .number_open = false,
       .pool_full = true,
       .error = 14,
       .file_system_asked = false},
      {.what = "no room for an output record",
       .mode = "O",
       .name = "X.BAS",
       .number_open = false,
       .pool_full = true,
       .error = 14,
       .file_system_asked = false},
      {.what = "a missing file last",
       .mode = "I",
       .name = "MISSING.BAS",
       .number_open = false,
       .pool_full = false,
       .error = 53,
       .file_system_asked = true},
  };
  for (const OpenCase& row : cases) {
    SCOPED_TRACE(row.what);
    TextPool pool(kLiterals);
    MemoryFileSystem file_system;
    file_system.AddFile("X.BAS", "A\r\n");
    file_system.AddFile("OTHER", "");
    FileTable files(pool, file_system);
    // The other file must be opened before the pool is filled, because its own record needs room.
    if (row.number_open) files.OpenFile("I", 1, "OTHER");
    if (row.pool_full) FillPool(pool);
    // Taken after "OTHER" was opened, since that open asks the file system as well.
    size_t asked_before = file_system.AskedNames().size();
    EXPECT_EQ(ErrorOf([&] { files.OpenFile(row.mode, 1, row.name); }), row.error);
    EXPECT_EQ(file_system.AskedNames().size() > asked_before, row.file_system_asked);
    // Only the handle of "OTHER" may remain; the open under test fails in every row and must leave
    // none.
    EXPECT_EQ(file_system.OpenHandleCount(), row.number_open ? 1 : 0);
  }
}

TEST_F(TextFileTest, AFailedOpenLeavesTheNumberClosedAndItsRoomGivenBack) {
  int free_before = pool_.FreeBytes();
  // One open is refused by the host and the other finds no file. Both get past the room check, so
  // each has taken a record that must be given back.
  file_system_.FailOpening("LOCKED.BAS", ErrorCode::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, "locked.bas"); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, "missing.bas"); }), 53);
  EXPECT_EQ(pool_.FreeBytes(), free_before);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(1); }), 52);
}

TEST_F(TextFileTest, ARecordCostsItsBlockInThePoolUntilClosed) {
  file_system_.AddFile("IN", "A\r\n");
  int free_before = pool_.FreeBytes();
  files_.OpenFile("I", 1, "IN");
  EXPECT_EQ(free_before - pool_.FreeBytes(), kInputRecordBytes);
  files_.OpenFile("O", 2, "OUT");
  // Both records together cost 160 + 33 = 193 bytes, so the costs simply add up.
  EXPECT_EQ(free_before - pool_.FreeBytes(), kInputRecordBytes + kOutputRecordBytes);
  files_.CloseFile(1);
  files_.CloseFile(2);
  EXPECT_EQ(pool_.FreeBytes(), free_before);
}

TEST_F(TextFileTest, NamesReachTheFileSystemUpperCasedCutAt255WithTheirBlanks) {
  struct NameCase {
    std::string typed;
    std::string upper;
  };
  // Only ASCII letters change case, so the byte E9 passes through as it is. Blanks at either end
  // stay, and 300 letters are cut to 255.
  const NameCase cases[] = {
      {" prog.bas ", " PROG.BAS "},
      {"sub\\Dir/x\xE9z.bas", "SUB\\DIR/X\xE9Z.BAS"},
      {Repeat(300, 'a'), Repeat(255, 'A')},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE(row.typed);
    files_.OpenFile("O", 1, row.typed);
    files_.CloseFile(1);
    ASSERT_FALSE(file_system_.AskedNames().empty());
    // `first` is the name as typed, apart from the cut, and `second` is its upper-case form.
    EXPECT_EQ(file_system_.AskedNames().back().first, row.typed.substr(0, 255));
    EXPECT_EQ(file_system_.AskedNames().back().second, row.upper);
  }
}

TEST_F(TextFileTest, ReadLineNeedsRoomInThePoolForItsLine) {
  OpenInput("ABCDEFGHIJ\r\n");
  // The pool is filled only after the open, which needs room itself. The line would take 10 + 8 =
  // 18 bytes.
  FillPool(pool_);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 14);
}

TEST_F(TextFileTest, SkipLineAsksTheRoomOfTheLineButKeepsNothing) {
  // "ABCDEFGHIJ" would take 10 + 8 bytes.
  struct RoomCase {
    int room;
    int error;
  };
  for (RoomCase room : {RoomCase{18, 0}, RoomCase{17, 14}}) {
    SCOPED_TRACE("room " + std::to_string(room.room));
    TextPool pool(kLiterals);
    FileTable files(pool, file_system_);
    file_system_.AddFile("SOURCE.BAS", "ABCDEFGHIJ\r\nK");
    files.OpenFile("I", 1, "SOURCE.BAS");
    LeaveRoom(pool, room.room);
    EXPECT_EQ(ErrorOf([&] { files.SkipLine(1); }), room.error);
    // The free bytes are the same in both rows: a successful skip gives its room back, and a
    // refused one takes none.
    EXPECT_EQ(pool.FreeBytes(), room.room);
  }
}

TEST_F(TextFileTest, EachOperationRefusesTheOtherModeAndAClosedNumber) {
  file_system_.AddFile("IN", "A\r\n");
  files_.OpenFile("I", 1, "IN");
  files_.OpenFile("O", 2, "OUT");
  // Number 1 is open for input, 2 for output and 3 not at all. The wrong mode gives 54 and a
  // closed number 52, so callers can tell them apart.
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, "X"); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(2); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.AtEndOfFile(2); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(3, "X"); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(3); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.SkipLine(2); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.SkipLine(3); }), 52);
}

TEST_F(TextFileTest, WriteLinePutsTheTextAndCrLfUnchanged) {
  // The 255-byte limit holds for reading only, so 300 bytes are written as one line. The last text
  // needs the s suffix, as a plain literal would end at its NUL.
  const std::string cases[] = {"", "PRINT 1", Repeat(300, 'x'), "A\0\r\x1A\xFF"s};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    // Opening for output empties the file, so each round sees only its own bytes.
    files_.OpenFile("O", 1, "OUT");
    files_.WriteLine(1, text);
    files_.WriteLine(1, "END");
    files_.CloseFile(1);
    EXPECT_EQ(*file_system_.FileBytes("OUT"), text + "\r\nEND\r\n");
  }
}

TEST_F(TextFileTest, WriteLinesWritesEachElementOfTheRangeAsWriteLineDoes) {
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 4);
  AssignText(lines, 1, "PRINT 1");
  AssignText(lines, 3, "A\0\r\x1A\xFF"sv);  // 2 stays empty
  AssignText(lines, 4, "END");
  files_.OpenFile("O", 1, "OUT");
  files_.WriteLines(1, lines, 1, 4);
  // Adds the empty line and the line of control bytes a second time, which shows that both ends of
  // the range are included.
  files_.WriteLines(1, lines, 2, 3);
  files_.WriteLines(1, lines, 4, 3);  // an empty range writes nothing
  files_.CloseFile(1);
  EXPECT_EQ(*file_system_.FileBytes("OUT"),
            "PRINT 1\r\n\r\nA\0\r\x1A\xFF\r\nEND\r\n\r\nA\0\r\x1A\xFF\r\n"s);
}

TEST_F(TextFileTest, WriteLinesLooksTheFileUpOnlyForARangeThatHoldsALine) {
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 1);
  AssignText(lines, 1, "X");
  file_system_.AddFile("IN", "A\r\n");
  files_.OpenFile("I", 1, "IN");
  EXPECT_EQ(ErrorOf([&] { files_.WriteLines(1, lines, 1, 1); }), 54);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLines(3, lines, 1, 1); }), 52);
  // Number 3 is not open, but the range 1 to 0 holds no line, so the number is never looked up and
  // nothing is raised.
  EXPECT_EQ(ErrorOf([&] { files_.WriteLines(3, lines, 1, 0); }), 0);
}

TEST_F(TextFileTest, WriteLinesStopsAtTheFirstShortWriteWithDiskFull) {
  TextArray lines(pool_);
  CreateTextArray(lines, 1, 2);
  AssignText(lines, 1, "AB");
  AssignText(lines, 2, "CD");
  files_.OpenFile("O", 1, "OUT");
  // "AB" and its CR LF take 4 of the 5 bytes, which leaves one for the "C" of the second line.
  // What was written before the error stays in the file.
  file_system_.LimitSpace(5);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLines(1, lines, 1, 2); }), 61);
  EXPECT_EQ(*file_system_.FileBytes("OUT"), "AB\r\nC");
  files_.CloseFile(1);
}

TEST_F(TextFileTest, AShortWriteOfTheTextOrOfTheLineEndIsDiskFull) {
  struct SpaceCase {
    int64_t space;
    std::string kept;
  };
  // The three limits stop the write inside the text, between text and CR, and between CR and LF.
  const SpaceCase cases[] = {{2, "AB"}, {3, "ABC"}, {4, "ABC\r"}};
  for (const SpaceCase& row : cases) {
    SCOPED_TRACE(row.space);
    files_.OpenFile("O", 1, "OUT");
    file_system_.LimitSpace(row.space);
    EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, "ABC"); }), 61);
    EXPECT_EQ(*file_system_.FileBytes("OUT"), row.kept);
    EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, ""); }), 61);  // still open, still full
    files_.CloseFile(1);
  }
}

TEST_F(TextFileTest, AFailingHostWriteRaisesItsError) {
  files_.OpenFile("O", 1, "OUT");
  // Here the write fails outright instead of coming up short, so the host's own error 70 is raised
  // and not 61.
  file_system_.FailWrites(ErrorCode::kPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(1, "A"); }), 70);
}

TEST_F(TextFileTest, CloseFileOnAClosedNumberDoesNothing) {
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(1); }), 0);
  OpenInput("A");
  // Closing number 2, which is not open, must leave file 1 readable at its first line.
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(2); }), 0);
  EXPECT_EQ(files_.ReadLine(1).View(), "A");
}

TEST_F(TextFileTest, AFailingCloseRaisesItsErrorButTheNumberIsClosed) {
  int free_before = pool_.FreeBytes();
  OpenInput("A");
  file_system_.FailClosing(ErrorCode::kDiskMediaError);
  // The error is reported, but handle, record and number are released all the same, so a failed
  // close cannot be repeated.
  EXPECT_EQ(ErrorOf([&] { files_.CloseFile(1); }), 72);
  EXPECT_EQ(file_system_.OpenHandleCount(), 0);
  EXPECT_EQ(pool_.FreeBytes(), free_before);
  EXPECT_EQ(ErrorOf([&] { files_.ReadLine(1); }), 52);
}

TEST_F(TextFileTest, CloseAllFilesClosesEveryFileAndIgnoresErrors) {
  int free_before = pool_.FreeBytes();
  OpenInput("A");
  files_.OpenFile("O", 2, "OUT");
  files_.WriteLine(2, "X");
  // With this failure set, a single CloseFile would raise an error. CloseAllFiles must go on to
  // the second file after the first one fails, and raise nothing.
  file_system_.FailClosing(ErrorCode::kDiskFull);
  EXPECT_EQ(ErrorOf([&] { files_.CloseAllFiles(); }), 0);
  EXPECT_EQ(file_system_.OpenHandleCount(), 0);
  EXPECT_EQ(pool_.FreeBytes(), free_before);
  EXPECT_EQ(*file_system_.FileBytes("OUT"), "X\r\n");  // nothing added at closing
  EXPECT_EQ(ErrorOf([&] { files_.WriteLine(2, "Y"); }), 52);
}

}  // namespace
}  // namespace qbconv
