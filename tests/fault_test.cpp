// Faults met by the built tool. Every error a run can meet end to end, one row each: sources
// that cannot be found, opened or held, names it cannot use, targets that cannot be written.
// Then standard descriptors closed at the start, a folder that cannot be listed, random
// bytes and signals. In every case the run ends with exit status 0, the source
// file is left as it was, and a run that failed never prints the completion line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/text_pool.h"
#include "tests/support/error_report_line.h"
#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/transcript.h"

namespace qbconv::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrompt = "\n\nENTER QB FILE TO BE CONVERTED ? ";
constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
constexpr std::string_view kSource =
    "DECLARE SUB Box ()\r\nSCREEN 13\r\nCALL Box\r\nSUB Box\r\n  DIM SHARED X\r\nEND SUB\r\n";
constexpr std::string_view kConverted =
    "DECLARE = Box\r\nSCREEN 7\r\nGOSUB Box\r\nBox:\r\n  DIM X\r\nRETURN\r\n";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// What a folder holds, entry by entry (names relative to the folder): the bytes of every
// file up to a mebibyte, the size of larger ones, where each link points, and what kind of
// thing each other entry is. Links are not followed.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      contents[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      contents[name] = "folder";
    } else if (fs::is_fifo(status)) {
      contents[name] = "named pipe";
    } else if (fs::file_size(entry.path()) > (1u << 20)) {
      contents[name] = "file of " + std::to_string(fs::file_size(entry.path())) + " bytes";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      contents[name] = "file: " + std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return contents;
}

// Gives the owner every right on the folder and everything in it again.
void UnlockFolder(const std::string& folder) {
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

// What a row needs of the machine it runs on.
enum class Needs { kNothing, kNotRoot, kMountNamespace };

// One error a run meets end to end. Each row runs in a fresh folder holding PROG.BAS.
struct ErrorCase {
  const char* name;  // the row's name in the test's name
  // Puts what the row needs beside PROG.BAS; nullptr: nothing.
  void (*prepare)(const TemporaryFolder& folder) = nullptr;
  std::string_view typed;  // the keys typed at the prompt, the line end included
  Reached reached;         // the last phase message shown before the report
  int error;
  int place;  // the step the report names (the table of places in conversion/error_places.h)
  // The bytes PROG.TB holds after the run, for a row that writes part of it; nullptr: the
  // folder is left exactly as the row prepared it.
  const char* target = nullptr;
  Needs needs = Needs::kNothing;
  // Takes rights away once the folder is prepared; nullptr: none. Given back after the run.
  void (*lock)(const TemporaryFolder& folder) = nullptr;
  bool read_only_folder = false;   // the folder is mounted read-only for the run
  long long file_size_limit = -1;  // RLIMIT_FSIZE of the run; negative: none
};

// Makes a 1 GB source `name`, sparse on the disk, that begins with `line_ends` CR bytes; the
// rest reads as NUL bytes.
void SparseGigabyte(const TemporaryFolder& folder, const char* name, size_t line_ends) {
  folder.Write(name, std::string(line_ends, '\r'));
  ASSERT_EQ(truncate(folder.File(name).c_str(), off_t{1} << 30), 0);
}

const std::string kTargetCutAt32(kConverted.substr(0, 32));

// The first `count` lines of a program in which every construct the tool rewrites turns up
// again and again, some 24 bytes a line: a couple of thousand of them fill the text pool to
// the last that converts (CrowdedLinesThatConvert), and a few more run it out while they are
// changed.
void WriteCrowdedSource(const TemporaryFolder& folder, const char* name, int count) {
  std::string lines;
  char line[64];
  for (int i = 0; i < count; ++i) {
    const int n = i / 8 % 10000;
    switch (i % 8) {
      case 0:
        std::snprintf(line, sizeof line, "DECLARE SUB Plot%04d ()", n);
        break;
      case 1:
        std::snprintf(line, sizeof line, "DIM SHARED Score%04d(9)", n);
        break;
      case 2:
        std::snprintf(line, sizeof line, "SCREEN 13: CALL Plot%04d", n);
        break;
      case 3:
        std::snprintf(line, sizeof line, "SUB Plot%04d (x, y) STATIC", n);
        break;
      case 4:
        std::snprintf(line, sizeof line, "  LINE (x, y)-(319, 199)");
        break;
      case 5:
        std::snprintf(line, sizeof line, "  CALL Dot%04d(x, y, 15)", n);
        break;
      case 6:
        std::snprintf(line, sizeof line, "  SHARED Level%04d", n);
        break;
      default:
        std::snprintf(line, sizeof line, "END SUB");
        break;
    }
    lines += line;
    lines += "\r\n";
  }
  folder.Write(name, lines);
}

// The most lines of WriteCrowdedSource that the built tool converts to the end, found once by
// halving as bench/run does: where the limit lies follows from the pool's size and every
// text the run keeps in it, which a test should not spell out again.
int CrowdedLinesThatConvert() {
  static const int limit = [] {
    const TemporaryFolder folder;
    auto converts = [&](int count) {
      WriteCrowdedSource(folder, "CROWDED.BAS", count);
      return Contains(RunQbconv("CROWDED.BAS\n", folder.path()).output, kCompletion);
    };
    // Each line takes at least its 7 bytes of text in the pool.
    int low = 1;
    int high = TextPool::kSize / 7;
    EXPECT_TRUE(converts(low));
    EXPECT_FALSE(converts(high));
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      (converts(middle) ? low : high) = middle;
    }
    return low;
  }();
  return limit;
}

const ErrorCase kErrorCases[] = {
    // The source cannot be found or opened.
    {.name = "MissingSource",
     .typed = "MISSING.BAS\n",
     .reached = Reached::kPrompt,
     .error = 53,
     .place = 1100},
    {.name = "MissingFolder",
     .typed = "NOWHERE\\PROG.BAS\n",
     .reached = Reached::kPrompt,
     .error = 76,
     .place = 1100},
    {.name = "FolderAsSource",
     .prepare = [](const auto& folder) { fs::create_directory(folder.File("DIR.BAS")); },
     .typed = "DIR.BAS\n",
     .reached = Reached::kPrompt,
     .error = 75,
     .place = 1100},
    {.name = "FolderFoundIgnoringCaseAsSource",
     .prepare = [](const auto& folder) { fs::create_directory(folder.File("Src")); },
     .typed = "src\n",
     .reached = Reached::kPrompt,
     .error = 75,
     .place = 1100},
    {.name = "SourceWithoutReadPermission",
     .typed = "PROG.BAS\n",
     .reached = Reached::kPrompt,
     .error = 75,
     .place = 1100,
     .needs = Needs::kNotRoot,
     .lock = [](const auto& folder) { fs::permissions(folder.File("PROG.BAS"), fs::perms::none); }},
    // No name, or one the run cannot form a target name from.
    {.name = "EmptyName", .typed = "\n", .reached = Reached::kPrompt, .error = 64, .place = 1100},
    {.name = "EndOfInputForAName",
     .typed = "",
     .reached = Reached::kPrompt,
     .error = 64,
     .place = 1100},
    {.name = "NameOfTwoCharacters",
     .prepare = [](const auto& folder) { folder.Write("AB", "CALL X\r\n"); },
     .typed = "AB\n",
     .reached = Reached::kChanging,
     .error = 5,
     .place = 3010},
    // Sources the run cannot hold: no line, too many lines, far too many to count.
    {.name = "EmptySource",
     .prepare = [](const auto& folder) { folder.Write("EMPTY.BAS", ""); },
     .typed = "EMPTY.BAS\n",
     .reached = Reached::kPrompt,
     .error = 62,
     .place = 1110},
    {.name = "TooManyLines",
     .prepare =
         [](const auto& folder) {
           std::string lines;
           for (int line = 0; line < 16383; ++line) lines += "X\r\n";
           folder.Write("big.bas", lines);
         },
     .typed = "BIG.BAS\n",
     .reached = Reached::kPrompt,
     .error = 7,
     .place = 1200},
    // More text than the 64 KB text pool holds, in lines the count allows.
    {.name = "SourceLargerThanTheTextPool",
     .prepare =
         [](const auto& folder) {
           std::string lines;
           for (int line = 0; line < 3000; ++line) lines += std::string(30, 'x') + "\r\n";
           folder.Write("LARGE.BAS", lines);
         },
     .typed = "LARGE.BAS\n",
     .reached = Reached::kLoading,
     .error = 14,
     .place = 1400},
    // The text pool runs out while the lines are changed: in a CALL's splice one line past
    // the most that convert, or in the room a test at a scan position asks for a few more.
    {.name = "PoolRunsOutChangingACall",
     .prepare =
         [](const auto& folder) {
           WriteCrowdedSource(folder, "CROWDED.BAS", CrowdedLinesThatConvert() + 1);
         },
     .typed = "CROWDED.BAS\n",
     .reached = Reached::kChanging,
     .error = 14,
     .place = 2340},
    {.name = "PoolRunsOutTestingForAPattern",
     .prepare =
         [](const auto& folder) {
           WriteCrowdedSource(folder, "CROWDED.BAS", CrowdedLinesThatConvert() + 5);
         },
     .typed = "CROWDED.BAS\n",
     .reached = Reached::kChanging,
     .error = 14,
     .place = 2210},
    // 1 GB held sparse: short lines (CR bytes, then NUL bytes), or nothing but NUL bytes
    // (lines of 255). The counting stops once 32,767 lines are passed.
    {.name = "GigabyteOfShortLines",
     .prepare = [](const auto& folder) { SparseGigabyte(folder, "LINES.BAS", 1 << 20); },
     .typed = "LINES.BAS\n",
     .reached = Reached::kPrompt,
     .error = 6,
     .place = 1200},
    {.name = "GigabyteOfNulBytes",
     .prepare = [](const auto& folder) { SparseGigabyte(folder, "ZEROS.BAS", 0); },
     .typed = "ZEROS.BAS\n",
     .reached = Reached::kPrompt,
     .error = 6,
     .place = 1200},
    // The target cannot be created or written.
    {.name = "TargetIsAFolder",
     .prepare = [](const auto& folder) { fs::create_directory(folder.File("PROG.TB")); },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 75,
     .place = 3110},
    {.name = "TargetIsASymbolicLinkToTheSource",
     .prepare = [](const auto& folder) { fs::create_symlink("PROG.BAS", folder.File("PROG.TB")); },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 75,
     .place = 3110},
    {.name = "TargetIsAHardLinkToTheSource",
     .prepare =
         [](const auto& folder) {
           fs::create_hard_link(folder.File("PROG.BAS"), folder.File("PROG.TB"));
         },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 75,
     .place = 3110},
    {.name = "FolderWithoutWritePermission",
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 75,
     .place = 3110,
     .needs = Needs::kNotRoot,
     .lock =
         [](const auto& folder) {
           fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
         }},
    {.name = "TargetOnAReadOnlyDisk",
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 70,
     .place = 3110,
     .needs = Needs::kMountNamespace,
     .read_only_folder = true},
    {.name = "DiskFull",
     .prepare = [](const auto& folder) { fs::create_symlink("/dev/full", folder.File("PROG.TB")); },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 61,
     .place = 3120},
    {.name = "FileSizeLimit",
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 61,
     .place = 3120,
     .target = kTargetCutAt32.c_str(),
     .file_size_limit = 32},
    {.name = "TargetIsALinkIntoAMissingFolder",
     .prepare =
         [](const auto& folder) { fs::create_symlink("NOWHERE/PROG.TB", folder.File("PROG.TB")); },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 76,
     .place = 3110},
    // Nobody reads a named pipe of the target's name: the run must not wait for a reader.
    {.name = "TargetIsANamedPipeWithoutReader",
     .prepare =
         [](const auto& folder) { ASSERT_EQ(mkfifo(folder.File("PROG.TB").c_str(), 0600), 0); },
     .typed = "PROG.BAS\n",
     .reached = Reached::kSaving,
     .error = 51,
     .place = 3110},
};

// Names the row in failure messages.
void PrintTo(const ErrorCase& row, std::ostream* out) {
  *out << row.name;
}

// A coverage build writes its counters to files as the process exits: past a file-size limit
// or in a small address space that exit fails, whatever the run did.
#ifdef QBCONV_COVERAGE
constexpr bool kUnderCoverage = true;
#else
constexpr bool kUnderCoverage = false;
#endif

class EndToEndErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EndToEndErrorTest, TheRunEndsWithTheDialogueSoFarAndTheReport) {
  const ErrorCase& row = GetParam();
  if (row.file_size_limit >= 0 && kUnderCoverage) {
    GTEST_SKIP() << "the coverage counters written at the exit pass the file-size limit";
  }
  if (row.needs == Needs::kNotRoot && geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop root";
  }
  TemporaryFolder folder;
  folder.Write("PROG.BAS", kSource);
  if (row.prepare != nullptr) row.prepare(folder);
  std::map<std::string, std::string> expected = FolderContents(folder.path());
  if (row.target != nullptr) expected["PROG.TB"] = "file: " + std::string(row.target);
  if (row.lock != nullptr) row.lock(folder);

  ChildProcess run({.working_directory = folder.path(),
                    .read_only_working_directory = row.read_only_folder,
                    .file_size_limit = row.file_size_limit});
  if (!run.Started() && row.needs == Needs::kMountNamespace) {
    GTEST_SKIP() << "no mount namespace for a read-only folder here";
  }
  ASSERT_TRUE(run.Started());
  run.Type(row.typed);
  const ProcessResult result = run.Finish();
  UnlockFolder(folder.path());

  EXPECT_EQ(result.exit_status, 0);
  // The report opens with a line end of its own.
  const std::string dialogue = DialogueThrough(row.typed, row.reached) + "\n";
  EXPECT_EQ(result.output.substr(0, result.output.rfind('\n') + 1), dialogue);
  EXPECT_EQ(FinalErrorReport(result.output).value_or(ReportedError{}),
            (ReportedError{row.error, row.place}))
      << result.output;
  EXPECT_EQ(FolderContents(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, EndToEndErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("PROG.BAS", kSource); }

  TemporaryFolder folder;
};

// The arguments that start the built binary with standard descriptors closed: bit n of
// `closed` closes descriptor n.
std::vector<std::string> WithDescriptorsClosed(unsigned closed) {
  std::string command = "exec \"$0\"";
  for (int fd = 0; fd <= 2; ++fd) {
    if ((closed & (1u << fd)) != 0) command += " " + std::to_string(fd) + ">&-";
  }
  return {"/bin/sh", "-c", command, QBCONV_BINARY};
}

TEST_F(FaultTest, StandardDescriptorsClosedAtTheStartAreAnEmptyInputOrASilentOutput) {
  struct Case {
    const char* name;
    unsigned closed;      // bit n: descriptor n closed
    std::string output;   // what standard output shows, the report's place number left out
    bool target_written;  // the run converts the source
  };
  const std::string empty_answer = std::string(kPrompt) + "\n\nError 64  at pgm-ctr: ";
  const Case cases[] = {
      {.name = "input closed: an empty answer",
       .closed = 0b001,
       .output = empty_answer,
       .target_written = false},
      {.name = "output closed: the run works silently",
       .closed = 0b010,
       .output = "",
       .target_written = true},
      {.name = "error output closed: an ordinary run",
       .closed = 0b100,
       .output = "completion",
       .target_written = true},
      {.name = "input and output closed", .closed = 0b011, .output = "", .target_written = false},
      {.name = "all three closed", .closed = 0b111, .output = "", .target_written = false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(folder.File("PROG.TB"));
    const ProcessResult result = RunToEnd(
        {.arguments = WithDescriptorsClosed(row.closed), .working_directory = folder.path()},
        "PROG.BAS\n", /*timeout_seconds=*/20);
    EXPECT_EQ(result.exit_status, 0);
    if (row.output == "completion") {
      EXPECT_TRUE(Contains(result.output, kCompletion)) << result.output;
    } else if (row.output.empty()) {
      EXPECT_EQ(result.output, "");
    } else {
      EXPECT_TRUE(result.output.starts_with(row.output)) << result.output;
      EXPECT_TRUE(FinalErrorReport(result.output).has_value()) << result.output;
    }
    if (row.target_written) {
      EXPECT_EQ(folder.Read("PROG.TB"), kConverted);
    } else {
      EXPECT_FALSE(fs::exists(folder.File("PROG.TB")));
    }
    EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
  }
}

// A folder that its user may write to and search but not list (mode 333). Root lists every
// folder, so there the tool runs as user and group 65534: the binary is copied where that
// user may run it, the test's folder is opened to it, and the source may be read by it.
TEST_F(FaultTest, AFolderThatCannotBeListedIsSearchedByTheNameAsTyped) {
  struct Case {
    const char* name;
    std::string_view typed;
    int error;  // 0: the run converts the source
  };
  const Case cases[] = {
      {"the names spelt as they are: converted", "PROG.BAS\n", 0},
      {"no other spelling can be found", "prog.bas\n", 53},
  };
  constexpr fs::perms kReadAndSearch = fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec;
  constexpr fs::perms kWriteAndSearch = fs::perms::owner_write | fs::perms::owner_exec |
                                        fs::perms::group_write | fs::perms::group_exec |
                                        fs::perms::others_write | fs::perms::others_exec;
  fs::permissions(folder.path(), kReadAndSearch);
  const std::string binary = folder.File("qbconv");
  fs::copy_file(QBCONV_BINARY, binary);
  fs::permissions(binary, kReadAndSearch);
  fs::create_directory(folder.File("work"));
  folder.Write("work/PROG.BAS", kSource);
  fs::permissions(folder.File("work/PROG.BAS"), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> arguments = {binary};
  if (geteuid() == 0) {
    arguments.insert(arguments.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::permissions(folder.File("work"), kWriteAndSearch);
    const ProcessResult result =
        RunToEnd({.arguments = arguments, .working_directory = folder.File("work")}, row.typed);
    fs::permissions(folder.File("work"), fs::perms::owner_all);
    EXPECT_EQ(result.exit_status, 0);
    if (row.error == 0) {
      EXPECT_TRUE(Contains(result.output, kCompletion)) << result.output;
      EXPECT_EQ(folder.Read("work/PROG.TB"), kConverted);
      fs::remove(folder.File("work/PROG.TB"));
    } else {
      EXPECT_EQ(FinalErrorReport(result.output).value_or(ReportedError{}).number, row.error)
          << result.output;
      EXPECT_FALSE(fs::exists(folder.File("work/PROG.TB")));
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// The tool under address-space limits from 2 to 12 MB in steps of 8 KB: the limit at which
// the start-up fits moves from build to build, so it is found by sweeping. Each run either
// never starts (the loader cannot map the program), or says that the program does not fit
// before anything else, or ends with the report of error 7 after the dialogue so far, or
// converts the source; exit status 0 in all but the first.
TEST_F(FaultTest, UnderAnyAddressSpaceLimitTheRunFitsOrSaysSoOrReportsError7) {
  if (kUnderAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer cannot run in a small address space";
  if (kUnderCoverage) GTEST_SKIP() << "the coverage counters' writer needs more address space";
  constexpr long kSmallest = 2'000'000;
  constexpr long kLargest = 12'000'000;
  constexpr long kStep = 8'000;
  const std::string clean = CleanTranscript("PROG.BAS", {1, 1, 1, 3, 1, 1});
  enum Outcome { kNeverStarts, kDoesNotFit, kReportsError7, kConverts, kOutcomes };
  const char* const kNames[] = {"not started", "too big", "error 7", "converted"};
  int seen[kOutcomes] = {};
  Outcome first = kOutcomes;
  Outcome last = kOutcomes;
  for (long limit = kSmallest; limit <= kLargest; limit += kStep) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    fs::remove(folder.File("PROG.TB"));
    const ProcessResult result =
        RunToEnd({.arguments = {"/bin/sh", "-c", "exec prlimit --as=\"$1\" \"$0\" 2>/dev/null",
                                QBCONV_BINARY, std::to_string(limit)},
                  .working_directory = folder.path()},
                 "PROG.BAS\n");
    const std::string& output = result.output;
    Outcome outcome;
    if ((result.exit_status == 126 || result.exit_status == 127) && output.empty()) {
      outcome = kNeverStarts;
    } else if (result.exit_status == 0 && output == "Program too big to fit in memory") {
      outcome = kDoesNotFit;
      EXPECT_FALSE(fs::exists(folder.File("PROG.TB")));
    } else if (result.exit_status == 0 && output == clean) {
      outcome = kConverts;
      EXPECT_EQ(folder.Read("PROG.TB"), kConverted);
    } else {
      outcome = kReportsError7;
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(FinalErrorReport(output).value_or(ReportedError{}).number, 7) << output;
      EXPECT_TRUE(clean.starts_with(output.substr(0, output.rfind('\n')))) << output;
    }
    ++seen[outcome];
    if (first == kOutcomes) first = outcome;
    last = outcome;
    if (::testing::Test::HasFailure()) break;
  }
  for (int outcome = 0; outcome < kOutcomes; ++outcome) {
    std::cout << kNames[outcome] << ": " << seen[outcome] << " runs\n";
  }
  EXPECT_NE(first, kConverts) << "the smallest limit should not fit a run";
  EXPECT_EQ(last, kConverts) << "the largest limit should fit a run";
  EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
}

TEST_F(FaultTest, RandomBinarySourcesEndInATranscriptOrAReport) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes(static_cast<size_t>(1 + random() % 6000), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    folder.Write("NOISE.BIN", bytes);
    ProcessResult result = RunQbconv("NOISE.BIN\n", folder.path());
    EXPECT_EQ(result.exit_status, 0);
    bool completed = Contains(result.output, kCompletion);
    bool reported = FinalErrorReport(result.output).has_value();
    EXPECT_NE(completed, reported) << result.output;
    if (completed) {
      EXPECT_TRUE(fs::exists(folder.File("NOISE.TB")));
    }
    EXPECT_EQ(folder.Read("NOISE.BIN"), bytes);
  }
}

TEST_F(FaultTest, BreakSignalAtThePromptEndsTheRunQuietly) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ChildProcess tool({.working_directory = folder.path()});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.AwaitOutput("\n\n"));  // the two opening lines: the prompt comes next
    kill(tool.Pid(), signal_number);
    // The input stays open: an end of input at the same moment would be a key of its own.
    ProcessResult result = tool.Finish(/*keep_input_open=*/true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, kPrompt);
    EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
  }
}

// The target is a named pipe whose reader takes nothing for now and holds one page at most,
// so the run stops in its writing, after "SAVING", until the test drains the pipe: the
// signal arrives there, the lines are still written, and the break takes effect at the
// report, which is therefore never shown.
TEST_F(FaultTest, BreakSignalWhileSavingEndsTheRunBeforeTheReport) {
  std::string source;
  std::string converted;
  for (int line = 0; line < 1000; ++line) {
    source += "CALL Box\r\n";
    converted += "GOSUB Box\r\n";
  }
  folder.Write("PROG.BAS", source);
  ASSERT_EQ(mkfifo(folder.File("PROG.TB").c_str(), 0600), 0);
  int target = open(folder.File("PROG.TB").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(target, 0);
  ASSERT_GT(fcntl(target, F_SETPIPE_SZ, 4096), 0);
  ASSERT_LT(fcntl(target, F_GETPIPE_SZ), static_cast<int>(converted.size()));

  ChildProcess tool({.working_directory = folder.path()});
  ASSERT_TRUE(tool.Started());
  tool.Type("PROG.BAS\n");
  ASSERT_TRUE(tool.AwaitOutput("SAVING\n"));
  ASSERT_TRUE(AwaitBlockedIn(tool.Pid(), "pipe_write"));  // the target's page is full
  kill(tool.Pid(), SIGTERM);
  // The tool may not have opened the pipe yet: an empty read says nothing until it has ended.
  std::string written;
  std::atomic<bool> ended = false;
  std::thread drain([&] {
    char buffer[4096];
    for (;;) {
      const bool last = ended;
      const ssize_t got = read(target, buffer, sizeof buffer);
      if (got > 0) {
        written.append(buffer, static_cast<size_t>(got));
      } else if (last) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  ProcessResult result = tool.Finish();
  ended = true;
  drain.join();
  close(target);
  EXPECT_EQ(result.exit_status, 0);
  // The report's opening line end is written; its first line, which looks at the break, is not.
  EXPECT_EQ(result.output, DialogueThrough("PROG.BAS", Reached::kSaving) + "\n");
  EXPECT_EQ(written, converted);
  EXPECT_EQ(folder.Read("PROG.BAS"), source);
}

// The exit status of `pid` once it has ended, waiting at most `timeout`; it stays to be
// reaped. Nothing when it has not ended by then.
std::optional<int> AwaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// A supervisor signals the tool and closes its input at once: the break came first and wins
// over the Enter that the end of the input stands for, so the half-typed name is not taken.
// Also with both arriving while the tool is stopped, so that it meets them together.
TEST_F(FaultTest, ABreakFollowedByTheEndOfInputEndsTheRunWithoutTakingTheName) {
  for (const bool stopped : {false, true}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(stopped ? "stopped" : "running") + ", round " +
                   std::to_string(round));
      ChildProcess tool({.working_directory = folder.path()});
      ASSERT_TRUE(tool.Started());
      ASSERT_TRUE(tool.AwaitOutput("\n\n"));
      tool.Type("P.BAS");
      // The tool has taken the keys and waits for the next one.
      ASSERT_TRUE(tool.AwaitInputTaken());
      ASSERT_TRUE(AwaitBlockedIn(tool.Pid(), "poll"));
      if (stopped) {
        kill(tool.Pid(), SIGSTOP);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(tool.Pid()), &info, WSTOPPED | WNOWAIT), 0);
      }
      kill(tool.Pid(), SIGTERM);
      tool.CloseInput();
      if (stopped) kill(tool.Pid(), SIGCONT);
      const ProcessResult result = tool.Finish();
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.output, std::string(kPrompt) + "P.BAS");
    }
  }
}

// Nobody reads the output: it is a named pipe that is full before the tool writes a byte.
// A break ends the blocked write, the run ends with exit status 0, and what is left to write
// is tried once without waiting, so the output holds nothing more than was there.
TEST_F(FaultTest, ABreakEndsARunWhoseOutputNobodyReads) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string fifo = folder.File("OUT");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::string filled;
    const std::string block(512, 'x');
    for (ssize_t put; (put = write(filler, block.data(), block.size())) > 0;) {
      filled.append(block, 0, static_cast<size_t>(put));
    }
    close(filler);
    ChildProcess tool({.arguments = {"/bin/sh", "-c", "exec \"$0\" > OUT", QBCONV_BINARY},
                       .working_directory = folder.path()});
    ASSERT_TRUE(tool.Started());
    tool.Type("PROG.BAS\n");
    ASSERT_TRUE(AwaitBlockedIn(tool.Pid(), "pipe_write"));  // its first row (anon_pipe_write)
    kill(tool.Pid(), signal_number);
    const std::optional<int> status = AwaitExit(tool.Pid(), std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tool.Finish().exit_status, 0);
    std::string drained;
    char chunk[4096];
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
      drained.append(chunk, static_cast<size_t>(got));
    }
    close(reader);
    EXPECT_TRUE(drained.starts_with(filled));
    EXPECT_TRUE(std::string(kPrompt).starts_with(drained.substr(filled.size())));
    EXPECT_FALSE(fs::exists(folder.File("PROG.TB")));
  }
}

// A break at any moment of a run, from the prompt to the end: every run ends with exit
// status 0 and shows the clean run's dialogue up to the place where the break took effect.
TEST_F(FaultTest, ABreakAtAnyMomentEndsTheRunWithExitStatus0) {
  const std::string clean = CleanTranscript("PROG.BAS", {1, 1, 1, 3, 1, 1});
  for (int delay = 0; delay <= 3000; delay += 10) {
    SCOPED_TRACE("break after " + std::to_string(delay) + " us");
    ChildProcess tool({.working_directory = folder.path()});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.AwaitOutput("\n"));  // past the start-up: the handlers are in place
    tool.Type("PROG.BAS\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(tool.Pid(), delay % 20 == 0 ? SIGTERM : SIGINT);
    const ProcessResult result = tool.Finish();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(clean.starts_with(result.output)) << result.output;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
}

// The tool with its keyboard on pseudo-terminal `terminal`, which becomes its controlling
// terminal, in `folder`; its output goes to `output_fd`.
pid_t StartOnTerminal(const PseudoTerminal& terminal, const std::string& folder, int output_fd) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(terminal.slave(), TIOCSCTTY, 0);
    dup2(terminal.slave(), STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(QBCONV_BINARY, "qbconv", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Reaps `pid`, killing it first when it has not ended within `timeout`; its exit status.
int Reap(pid_t pid, std::chrono::milliseconds timeout) {
  const std::optional<int> status = AwaitExit(pid, timeout);
  if (!status) kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return status.value_or(-1);
}

// At a terminal a break that comes while the tool still waits for the terminal to say where
// its cursor is (nobody answers here) is kept: the run ends at the prompt with status 0.
TEST_F(FaultTest, ABreakDuringTheStartUpAtATerminalIsKept) {
  PseudoTerminal terminal(25, 80);
  const pid_t tool = StartOnTerminal(terminal, folder.path(), terminal.slave());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (terminal.Output().find("\x1b[6n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(AwaitBlockedIn(tool, "poll"));  // waiting for the answer
  kill(tool, SIGTERM);
  EXPECT_EQ(Reap(tool, std::chrono::seconds(20)), 0);
  const std::string shown = terminal.Output();
  // The prompt's words are drawn (the blanks between them need no drawing), then no more.
  EXPECT_NE(shown.find("CONVERTED"), std::string::npos) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.find("LOADING"), std::string::npos) << shown;
}

// Keys from a terminal in its own line mode, the output redirected: Ctrl+\ (which the
// terminal sends as SIGQUIT), Ctrl+C and the terminal going away (SIGHUP) are the break
// key. The run ends with status 0 and the output ends with the prompt row as far as keys
// had reached the tool (Ctrl+D hands the keys typed so far over without a line end).
TEST_F(FaultTest, AtAKeyboardThatIsATerminalCtrlBackslashAndHangUpAreTheBreakKey) {
  struct Case {
    const char* name;
    const char* typed;    // typed before the break; nullptr: the terminal goes away instead
    const char* reached;  // the keys that reached the tool
  };
  const Case cases[] = {
      {"Ctrl+\\ with keys still in the terminal's line", "PRO\x1c", ""},
      {"Ctrl+\\ after keys were handed over", "AB\x04", "AB"},
      {"Ctrl+C", "PRO\x03", ""},
      {"the terminal goes away", nullptr, ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    auto terminal = std::make_unique<PseudoTerminal>(25, 80);
    const pid_t tool = StartOnTerminal(*terminal, folder.path(), output[1]);
    close(output[1]);
    std::string shown;
    char chunk[4096];
    while (shown.size() < 2) {  // the two opening lines; the prompt's row comes at the end
      const ssize_t got = read(output[0], chunk, sizeof chunk);
      if (got <= 0) break;
      shown.append(chunk, static_cast<size_t>(got));
    }
    ASSERT_TRUE(AwaitBlockedIn(tool, "poll"));  // waiting at the prompt
    if (row.typed == nullptr) {
      terminal.reset();
    } else {
      const long long read_before = BytesReadBy(tool);
      terminal->Type(row.typed);
      const long long reached = static_cast<long long>(std::strlen(row.reached));
      if (reached > 0) {
        // The break key flushes what the terminal still holds: the tool takes the keys
        // handed over first, and waits for more.
        ASSERT_TRUE(AwaitBytesReadBy(tool, read_before + reached));
        EXPECT_EQ(BytesReadBy(tool), read_before + reached);
        ASSERT_TRUE(AwaitBlockedIn(tool, "poll"));
        terminal->Type("\x1c");
      }
    }
    for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
      shown.append(chunk, static_cast<size_t>(got));
    }
    close(output[0]);
    EXPECT_EQ(Reap(tool, std::chrono::seconds(20)), 0);
    EXPECT_EQ(shown, std::string(kPrompt) + row.reached);
  }
}

}  // namespace
}  // namespace qbconv::testing
