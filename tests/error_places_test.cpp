/*
 * Holds the table of error places against the number ranges of the phases, the two documents that
 * list it and the errors that runs report. The README and the manual page are parsed into the same
 * map that PlacesInTheCode builds, so one comparison finds a missing, extra or differing entry.
 * Two further tests provoke errors: one runs the whole conversion in memory and reads the report
 * off the last screen row, the other calls the changing step with little pool room left and
 * catches the error itself.
 */
#include "conversion/error_places.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/phases.h"
#include "conversion/run_conversion.h"
#include "services/run_error.h"
#include "tests/support/error_report_line.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/run_fixture.h"
#include "tests/support/scripted_console_device.h"

namespace qbconv {
namespace {

// The first number of each phase's range, and the first past it.
struct PhaseRange {
  std::string_view phase;
  int from;
  int to;
};
constexpr PhaseRange kPhaseRanges[] = {
    {"dialogue", 0, 1000},  {"loading", 1000, 2000}, {"changing", 2000, 3000},
    {"saving", 3000, 4000}, {"report", 4000, 5000},
};

// number -> "phase: what the run was doing", as the table in the code has it.
std::map<int, std::string> PlacesInTheCode() {
  std::map<int, std::string> places;
  for (const ErrorPlaceEntry& entry : ErrorPlaces()) {
    // A number listed twice would overwrite its first entry here unseen; the test for rising
    // numbers is what catches that.
    places[static_cast<int>(entry.place)] =
        std::string(entry.phase) + ": " + std::string(entry.doing);
  }
  return places;
}

std::string ReadSourceFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, so it is the caller's comparison that
  // fails and not the read.
  std::ifstream in(std::string(QBCONV_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

TEST(ErrorPlaces, EachNumberIsOnceInTheTableAndInTheRangeOfItsPhase) {
  // Lets 0, the first dialogue number, pass as greater than the one before.
  int previous = -1;
  for (const ErrorPlaceEntry& entry : ErrorPlaces()) {
    const int number = static_cast<int>(entry.place);
    SCOPED_TRACE(number);
    EXPECT_GT(number, previous) << "the table goes by rising number, each once";
    previous = number;
    // Stays false for a phase name that kPhaseRanges does not have.
    bool in_range = false;
    for (const PhaseRange& range : kPhaseRanges) {
      if (range.phase == entry.phase) in_range = number >= range.from && number < range.to;
    }
    EXPECT_TRUE(in_range) << entry.phase;
    EXPECT_FALSE(entry.doing.empty());
  }
}

TEST(ErrorPlaces, TheReadmeListsEveryPlaceAsTheCodeHasIt) {
  // Rows "| 3120 | saving | writing a line of the target |".
  const std::regex row(R"(\| (\d+) \| ([a-z]+) \| ([^|]+) \|)");
  std::map<int, std::string> listed;
  std::istringstream readme(ReadSourceFile("README.md"));
  for (std::string line; std::getline(readme, line);) {
    std::smatch cells;
    // The pattern has to cover the whole line, so headings, prose and table rows of another shape
    // are passed over.
    if (std::regex_match(line, cells, row)) {
      listed[std::stoi(cells[1])] = cells[2].str() + ": " + cells[3].str();
    }
  }
  EXPECT_EQ(listed, PlacesInTheCode());
}

TEST(ErrorPlaces, TheManualPageListsEveryPlaceAsTheCodeHasIt) {
  // Entries ".TP", "3120", "saving: writing a line of the target.".
  const std::regex entry(
      R"(\.TP\n(\d+)\n((?:dialogue|loading|changing|saving|report): [^\n]+)\.\n)");
  const std::string page = ReadSourceFile("doc/qbconv.1");
  std::map<int, std::string> listed;
  // The iterators point into page, which therefore has to outlive the loop. The captured text
  // leaves out the full stop that closes each entry.
  for (std::sregex_iterator found(page.begin(), page.end(), entry), end; found != end; ++found) {
    listed[std::stoi((*found)[1])] = (*found)[2];
  }
  EXPECT_EQ(listed, PlacesInTheCode());
}

// A whole run on an in-memory file system holding PROG.BAS; `typed` is answered at the
// prompt. Gives the error the run reported (number 0 for none).
testing::ReportedError ReportOfARun(MemoryFileSystem& files, const std::string& typed) {
  testing::ScriptedConsoleDevice device;
  for (char c : typed) device.keys.push_back(Key::Character(static_cast<uint8_t>(c)));
  device.keys.push_back(Key::Enter());
  RunConversion(device, files);
  // Without a row there is no report, and back() on an empty list would be undefined.
  if (device.Rows().empty()) return {};
  return testing::ErrorReportOf(device.Rows().back()).value_or(testing::ReportedError{});
}

std::string Lines(int count, const std::string& line) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line + "\r\n";
  return lines;
}

TEST(ErrorPlaces, AnErrorInARunReportsTheStepItCameIn) {
  struct Case {
    const char* name;
    std::string typed;
    std::function<void(MemoryFileSystem&)> prepare;
    testing::ReportedError report;
  };
  using enum ErrorPlace;
  auto at = [](int number, ErrorPlace place) {
    return testing::ReportedError{number, static_cast<int>(place)};
  };
  // Calls `change` on the second opening of the source, the one that loads it.
  auto on_reopening = [](std::function<void(MemoryFileSystem&)> change) {
    return [change](MemoryFileSystem& files) {
      // The callback runs after this function has returned, and its call operator is const, so the
      // count is reached through a pointer instead of being captured as an int.
      auto openings = std::make_shared<int>(0);
      files.OnOpenForReading([&files, change, openings](const std::string&) {
        // The first opening counts the lines, so a change made at the second lets the loading pass
        // meet a different file from the one counted: two lines counted and three found give error
        // 9.
        if (++*openings == 2) change(files);
      });
    };
  };
  // The line count is judged before any line is loaded: 16383 lines fail with error 7, and 32768,
  // one more than a signed 16-bit number holds, with error 6. In contrast, 3000 lines of 30
  // characters pass that step, but their 90,000 bytes overfill the pool during loading.
  const Case cases[] = {
      {"a missing source", "MISSING.BAS", nullptr, at(53, kOpeningTheSourceToCount)},
      {"an empty name", "", nullptr, at(64, kOpeningTheSourceToCount)},
      {"an empty source", "PROG.BAS", [](auto& files) { files.AddFile("PROG.BAS", ""); },
       at(62, kCountingALine)},
      {"a read fails", "PROG.BAS", [](auto& files) { files.FailReads(ErrorCode::kDiskMediaError); },
       at(72, kCountingALine)},
      {"closing fails", "PROG.BAS",
       [](auto& files) { files.FailClosing(ErrorCode::kDiskMediaError); },
       at(72, kClosingTheSourceAfterCounting)},
      {"too many lines", "PROG.BAS",
       [](auto& files) { files.AddFile("PROG.BAS", Lines(16383, "X")); },
       at(7, kSizingTheLineStore)},
      {"far too many lines", "PROG.BAS",
       [](auto& files) { files.AddFile("PROG.BAS", Lines(32768, "X")); },
       at(6, kSizingTheLineStore)},
      {"host memory refused at the reopening", "PROG.BAS",
       on_reopening([](MemoryFileSystem&) { throw std::bad_alloc(); }),
       at(7, kOpeningTheSourceToLoad)},
      {"the source emptied between the passes", "PROG.BAS",
       on_reopening([](MemoryFileSystem& files) { files.AddFile("PROG.BAS", ""); }),
       at(62, kLoadingALine)},
      {"the source grew between the passes", "PROG.BAS",
       on_reopening([](MemoryFileSystem& files) { files.AddFile("PROG.BAS", Lines(3, "X")); }),
       at(9, kLoadingALineBeyondTheCount)},
      {"a source too large for the pool", "PROG.BAS",
       [](auto& files) { files.AddFile("PROG.BAS", Lines(3000, std::string(30, 'x'))); },
       at(14, kLoadingALine)},
      {"a name of two characters", "AB", [](auto& files) { files.AddFile("AB", "X\r\n"); },
       at(5, kFormingTheTargetName)},
      {"the target cannot be created", "PROG.BAS",
       [](auto& files) { files.FailOpening("PROG.TB", ErrorCode::kPermissionDenied); },
       at(70, kCreatingTheTarget)},
      {"a write fails", "PROG.BAS",
       [](auto& files) { files.FailWrites(ErrorCode::kDiskMediaError); },
       at(72, kWritingALineOfTheTarget)},
      {"the disk fills up", "PROG.BAS", [](auto& files) { files.LimitSpace(3); },
       at(61, kWritingALineOfTheTarget)},
      {"no error", "PROG.BAS", nullptr, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    MemoryFileSystem files;
    // Stored before prepare runs, so that a row can replace it; a row without a prepare leaves
    // these two lines as they are.
    files.AddFile("PROG.BAS", "CALL X\r\nEND SUB\r\n");
    if (row.prepare) row.prepare(files);
    EXPECT_EQ(ReportOfARun(files, row.typed), row.report);
  }
}

// The error a changing step raised, with its place; number 0 for none.
testing::ReportedError RaisedBy(const std::function<void()>& step) {
  // Reset first so that nothing from an earlier test counts, and again below so that the trap does
  // not stay armed for the next one.
  ErrorTrap::Instance().Reset();
  ArmErrorTrap();
  testing::ReportedError raised;
  try {
    step();
  } catch (const RunError& error) {
    raised = {error.number, error.location};
  }
  ErrorTrap::Instance().Reset();
  return raised;
}

TEST(ErrorPlaces, APoolThatRunsOutWhileChangingReportsTheTestOrTheRule) {
  struct Case {
    const char* name;
    std::string line;
    int room;  // pool room left once the line is stored
    testing::ReportedError report;
  };
  using enum ErrorPlace;
  auto at = [](ErrorPlace place) { return testing::ReportedError{14, static_cast<int>(place)}; };
  // Most rooms are written as the bytes of the line's copy plus what is left after it. In the
  // first row the copy takes 20 and leaves 18, one byte short of the 19 the test asks for. In the
  // CALL row 20 are left, GOSUB takes 13, and the remaining 7 cannot hold the tail's 10. The last
  // row's 19 is one short of the copy itself, so no test is reached.
  const Case cases[] = {
      // The line's copy takes 12 + 8 bytes, the first test 11 + 8 more.
      {"the first test", "ABCDEFGHIJKL", 20 + 18, at(kTestingForDeclareSub)},
      // "CALL X" and its copy take 14 bytes each; GOSUB in Scratch 13 and the tail 10 more.
      {"the CALL splice", "CALL X", 14 + 20, at(kChangingCallToGosub)},
      // The copy takes 18 + 8 and the first test 11 + 8; the rule keeps "Foo" (3 + 8) while
      // it asks for "DECLARE = Foo" (13 + 8).
      {"the DECLARE SUB rule", "DECLARE SUB Foo ()", 26 + 19, at(kRewritingADeclareSubLine)},
      {"the copy for the scan", "ABCDEFGHIJKL", 19, at(kCopyingALineForItsScan)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing::RunFixture fixture;
    fixture.StoreLines({row.line});
    // Has to follow StoreLines, because storing the line takes pool room too. RewriteLines is then
    // called directly, so the shortage meets the changing step and not the loading.
    fixture.LeavePoolRoom(row.room);
    EXPECT_EQ(RaisedBy([&] { RewriteLines(fixture.run); }), row.report);
  }
}

}  // namespace
}  // namespace qbconv
