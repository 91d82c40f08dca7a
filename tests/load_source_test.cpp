/*
 * Runs LoadSource on sources held in an in-memory file system and checks the stored lines, the
 * error number, the LOADING message and the files left open. The load opens the source twice,
 * first to count its lines and then to read them into a store sized by that count. LoadingRun
 * wraps one run: Load adds the file and starts the loading, and the accessors then show what it
 * left behind. Several cases turn on how far a load gets before it fails, or on a file that
 * changes between the two openings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/literal_texts.h"
#include "conversion/phases.h"
#include "tests/support/run_fixture.h"

namespace qbconv {
namespace {

constexpr std::string_view kSource = "PROG.BAS";

// Each line gets its own CR LF, so Lines(3, "") gives six bytes that hold three empty lines.
std::string Lines(int count, std::string_view line) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// One run's state up to the loading, on an in-memory file system.
class LoadingRun {
 public:
  // The run names the source in lower case while Load adds it as PROG.BAS, so a load succeeds only
  // if the two spellings meet.
  LoadingRun() { AssignText(fixture_.pool, fixture_.run.source_name, "prog.bas"); }
  // The trap is reached through a shared instance, so it is reset here to keep one run's state out
  // of the next. This body runs before fixture_ is destroyed.
  ~LoadingRun() { ErrorTrap::Instance().Reset(); }

  // Loads a source of `bytes`; gives the number of the error that reached the trap (0: none).
  int Load(std::string bytes) {
    fixture_.file_system.AddFile(std::string(kSource), std::move(bytes));
    return LoadAsIs();
  }
  // Loads whatever the file system holds.
  int LoadAsIs() {
    return testing::ErrorOf([this] { LoadSource(fixture_.run); });
  }

  // True when "LOADING" stands on a screen row of its own.
  bool LoadingShown() const {
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      if (testing::RowText(fixture_.console.Screen(), row) == literals::kLoading) return true;
    }
    return false;
  }

  // The stored lines 1 to LineCount.
  std::vector<std::string> StoredLines() const {
    std::vector<std::string> lines;
    for (int index = 1; index <= fixture_.run.line_count; ++index) {
      lines.emplace_back(fixture_.Line(index));
    }
    return lines;
  }

  RunState& run() { return fixture_.run; }
  MemoryFileSystem& file_system() { return fixture_.file_system; }

 private:
  testing::RunFixture fixture_;
};

struct StoreCase {
  std::string_view what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LoadSource, StoresEveryLineAsReadLineDeliversIt) {
  const StoreCase cases[] = {
      {"one line", "PRINT 1\r\n", {"PRINT 1"}},
      {"a last line without line end", "A\r\nB", {"A", "B"}},
      {"empty lines are lines", "A\r\n\r\n\r\nB\r\n", {"A", "", "", "B"}},
      {"a long line is stored in pieces of 255",
       std::string(300, 'x') + "\r\nB",
       {std::string(255, 'x'), std::string(45, 'x'), "B"}},
  };
  for (const StoreCase& row : cases) {
    SCOPED_TRACE(row.what);
    LoadingRun loading;
    ASSERT_EQ(loading.Load(row.bytes), 0);
    RunState& run = loading.run();
    EXPECT_EQ(run.phase, RunPhase::kLoading);
    // Element 0 stays empty, so that a line's number is its index. The upper bound counts stored
    // pieces, not source lines: 300 characters followed by B are stored as 255, 45 and 1
    // characters, so Upper is 3.
    EXPECT_EQ(run.line_store.Lower(), 0);
    EXPECT_EQ(run.line_store.Upper(), static_cast<int>(row.lines.size()));
    EXPECT_EQ(run.line_store.Element(0), "");
    EXPECT_EQ(loading.StoredLines(), row.lines);
    EXPECT_TRUE(loading.LoadingShown());
    EXPECT_EQ(run.files.AtEndOfFile(1), -1);  // the source stays open as file 1
    EXPECT_EQ(loading.file_system().OpenHandleCount(), 1);
  }
}

struct LimitCase {
  std::string_view what;
  std::string bytes;
  int error;
  bool loading_shown;
  bool source_open;  // a failing read leaves the source open for the end of the run
};

TEST(LoadSource, FailsOnSourcesTheStoreOrThePoolCannotHold) {
  // The limits are tested on both sides: 16,382 lines load and one more fails with 7; 32,767 lines
  // still give 7 and one more gives 6. The last case has few lines but 300 * 250 = 75,000
  // characters, so it passes the count and fails while lines are being stored, after LOADING was
  // shown.
  const LimitCase cases[] = {
      {.what = "16,382 lines load",
       .bytes = Lines(16382, ""),
       .error = 0,
       .loading_shown = true,
       .source_open = true},
      {.what = "16,383 lines are too many",
       .bytes = Lines(16383, ""),
       .error = 7,
       .loading_shown = false,
       .source_open = false},
      {.what = "32,767 lines are too many",
       .bytes = Lines(32767, ""),
       .error = 7,
       .loading_shown = false,
       .source_open = false},
      {.what = "32,768 lines cannot be a bound",
       .bytes = Lines(32768, ""),
       .error = 6,
       .loading_shown = false,
       .source_open = false},
      {.what = "an empty source has no line",
       .bytes = "",
       .error = 62,
       .loading_shown = false,
       .source_open = true},
      {.what = "a source of only Ctrl-Z has no line",
       .bytes = "\x1A",
       .error = 62,
       .loading_shown = false,
       .source_open = true},
      {.what = "lines that fill the pool",
       .bytes = Lines(300, std::string(250, 'x')),
       .error = 14,
       .loading_shown = true,
       .source_open = true},
  };
  for (const LimitCase& row : cases) {
    SCOPED_TRACE(row.what);
    LoadingRun loading;
    EXPECT_EQ(loading.Load(row.bytes), row.error);
    EXPECT_EQ(loading.LoadingShown(), row.loading_shown);
    EXPECT_EQ(loading.file_system().OpenHandleCount(), row.source_open ? 1 : 0);
    if (!row.loading_shown) {
      EXPECT_EQ(loading.file_system().AskedNames().size(), 1u);  // never reopened
    }
  }
}

TEST(LoadSource, SixteenThousandThreeHundredEightyTwoLinesAllArrive) {
  LoadingRun loading;
  // 1 + 16,380 + 1 lines make the highest count that loads; LAST has no line end and must be
  // counted all the same.
  ASSERT_EQ(loading.Load("FIRST\r\n" + Lines(16380, "") + "LAST"), 0);
  EXPECT_EQ(loading.run().line_count, 16382);
  EXPECT_EQ(loading.run().line_store.Element(1), "FIRST");
  EXPECT_EQ(loading.run().line_store.Element(16381), "");
  EXPECT_EQ(loading.run().line_store.Element(16382), "LAST");
}

TEST(LoadSource, CountingAnOversizedSourceStopsOnceTheOverflowIsCertain) {
  LoadingRun loading;
  loading.file_system().SetReadChunk(1024);
  // A bare CR ends a line, so each byte is a line and the limit is passed early in the file.
  EXPECT_EQ(loading.Load(std::string(200000, '\r')), 6);
  // 32,768 lines of one byte each need 33 reads of 1,024 bytes; the whole file needs 196.
  EXPECT_LE(loading.file_system().ReadCalls(), 34);
}

TEST(LoadSource, AMissingSourceFailsAtTheFirstOpen) {
  LoadingRun loading;
  EXPECT_EQ(loading.LoadAsIs(), 53);
  EXPECT_FALSE(loading.LoadingShown());
  EXPECT_FALSE(loading.run().line_store.Created());
}

TEST(LoadSource, ASourceThatGainedLinesSinceItWasCountedIsAnError) {
  LoadingRun loading;
  int opens = 0;
  loading.file_system().OnOpenForReading([&](const std::string& name) {
    // The first opening counts two lines, so the store ends at element 2. The file is replaced at
    // the second opening, and its third line has no element to go to.
    if (++opens == 2) loading.file_system().AddFile(name, "A\r\nB\r\nC\r\n");
  });
  EXPECT_EQ(loading.Load("A\r\nB\r\n"), 9);
  EXPECT_TRUE(loading.LoadingShown());
}

TEST(LoadSource, ASourceThatLostLinesLoadsWhatItHas) {
  LoadingRun loading;
  int opens = 0;
  loading.file_system().OnOpenForReading([&](const std::string& name) {
    if (++opens == 2) loading.file_system().AddFile(name, "A\r\n");
  });
  ASSERT_EQ(loading.Load("A\r\nB\r\nC\r\n"), 0);
  // The store keeps the bound from the count, 3, while line_count falls to the lines really read,
  // so StoredLines stops after A.
  EXPECT_EQ(loading.run().line_store.Upper(), 3);
  EXPECT_EQ(loading.StoredLines(), (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace qbconv
