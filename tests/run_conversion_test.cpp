#include "conversion/run_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "services/windows/stream_console.h"
#else
#include "services/posix/stream_console.h"
#include "services/posix/terminal_console.h"
#include "tests/support/pseudo_terminal.h"
#endif
#include "conversion/error_places.h"
#include "services/run_error.h"
#include "tests/support/error_report_line.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pipe.h"
#include "tests/support/process.h"
#include "tests/support/scripted_console_device.h"

// Host memory on a switch, for this test program: while it is refused, every request fails
// and is counted.
namespace {
std::atomic<bool> host_memory_refused{false};
std::atomic<int> refused_requests{0};

void* TakeHostMemory(std::size_t size) {
  if (host_memory_refused) {
    ++refused_requests;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
  return TakeHostMemory(size);
}
void* operator new[](std::size_t size) {
  return TakeHostMemory(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
// The forms that give nullptr instead of throwing take the same memory, on the same switch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return TakeHostMemory(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return TakeHostMemory(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
#include "tests/support/transcript.h"

namespace qbconv {
namespace {

using testing::RunQbconv;
using testing::TemporaryFolder;

using testing::CleanTranscript;

TEST(RunConversion, StreamTranscriptOfACleanRun) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB Foo ()\r\nCALL Foo\r\nSUB Foo\r\nEND SUB\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(
      result.output,
      CleanTranscript("PROG.BAS",
                      {.declare_cases = 1, .call_cases = 1, .sub_cases = 3, .end_sub_cases = 1}));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE = Foo\r\nGOSUB Foo\r\nFoo:\r\nRETURN\r\n");
}

TEST(RunConversion, ShortDeclareSubIsResumedAndTheRunCompletes) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB X\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.output, CleanTranscript("PROG.BAS", {.sub_cases = 1}));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE SUB X\r\n");
}

TEST(RunConversion, ASourceInAFolderIsFoundWhateverTheCaseTyped) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.File("Src"));
  folder.Write("Src/Prog.bas", "PRINT 1\r\n");
  auto result = RunQbconv("SRC\\PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CleanTranscript("SRC\\PROG.BAS", {}));
  EXPECT_EQ(folder.Read("Src/PROG.TB"), "PRINT 1\r\n");
}

// The host refuses memory in the middle of a run, and from then on every request: the run
// ends with the report of error 7 and exit status 0, and nothing on the way there (the
// report, the console's drawing, the closing of the files, the end of the run) asks for any.
TEST(RunConversion, HostMemoryRefusedInARunIsError7AndTheReportAsksForNone) {
  testing::Pipe input;
  testing::Pipe output;
  ASSERT_TRUE(testing::WriteAll(input.ends[1], "PROG.BAS\n"));
  input.CloseWrite();
  MemoryFileSystem files;
  files.AddFile("PROG.BAS", "CALL X\r\n");
  files.OnOpenForReading([](const std::string&) {
    host_memory_refused = true;
    throw std::bad_alloc();
  });
  refused_requests = 0;
  int status = -1;
  {
    StreamConsole device(input.ends[0], output.ends[1]);
    status = RunConversion(device, files);
  }
  host_memory_refused = false;
  output.CloseWrite();
  const std::string shown = testing::ReadAll(output.ends[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(refused_requests, 0);
  EXPECT_TRUE(shown.starts_with("\n\nENTER QB FILE TO BE CONVERTED ? PROG.BAS\n\n")) << shown;
  EXPECT_EQ(testing::FinalErrorReport(shown).value_or(testing::ReportedError{}).number, 7) << shown;
}

constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";

// ---- The top-level trap ----

// A scripted console whose first Show, while the run starts and before the trap is armed,
// raises `error` when it is set.
class StartFailingDevice : public testing::ScriptedConsoleDevice {
 public:
  void Show(const ScreenModel& screen) override {
    ScriptedConsoleDevice::Show(screen);
    if (shown == 1 && fail_start) RaiseError(*fail_start);
  }

  std::optional<ErrorCode> fail_start;
};

// What no trap can take (a run error before the trap is armed or while an error is being
// handled) and what is no run error at all (any other exception of the host's) still end
// the run with the numbered report at the step it came in: nothing escapes the run, the
// completion never shows, every file is closed, the source stays as it was and the display
// is given back once.
TEST(RunConversion, TheTopLevelTrapReportsUnhandledErrorsAndOtherFailuresAs51) {
  using enum ErrorPlace;
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&, StartFailingDevice&)> prepare;
    int number;
    ErrorPlace place;
  };
  // Calls `action` at the `nth` opening of the source.
  auto at_opening = [](int nth, std::function<void()> action) {
    return [nth, action](MemoryFileSystem& files, StartFailingDevice&) {
      auto openings = std::make_shared<int>(0);
      files.OnOpenForReading([nth, action, openings](const std::string&) {
        if (++*openings == nth) action();
      });
    };
  };
  const Case cases[] = {
      {.name = "a run error before the trap is armed",
       .prepare = [](MemoryFileSystem&,
                     StartFailingDevice& device) { device.fail_start = ErrorCode::kDeviceIoError; },
       .number = 57,
       .place = kStartingTheRun},
      {.name = "a run error while another is handled",
       .prepare = at_opening(1,
                             [] {
                               try {
                                 RaiseError(ErrorCode::kIllegalFunctionCall);
                               } catch (const RunError&) {
                                 RaiseError(ErrorCode::kSubscriptOutOfRange);
                               }
                             }),
       .number = 9,
       .place = kOpeningTheSourceToCount},
      {.name = "a resume with no error handled",
       .prepare = at_opening(1, [] { ResumeAt(); }),
       .number = 20,
       .place = kOpeningTheSourceToCount},
      {.name = "another failure while the answer is read",
       .prepare =
           [](MemoryFileSystem&, StartFailingDevice& device) {
             device.before_each_key = [](const Key&) { throw std::logic_error("no key"); };
           },
       .number = 51,
       .place = kReadingTheAnswer},
      {.name = "another failure when the source is opened again",
       .prepare = at_opening(2, [] { throw std::runtime_error("host failure"); }),
       .number = 51,
       .place = kOpeningTheSourceToLoad},
      {.name = "another failure while the target is written",
       .prepare =
           [](MemoryFileSystem& files, StartFailingDevice&) {
             files.OnCall([](MemoryFileSystem::Call call) {
               if (call == MemoryFileSystem::Call::kWrite) throw std::out_of_range("host");
             });
           },
       .number = 51,
       .place = kWritingALineOfTheTarget},
  };
  const std::string source = "DECLARE SUB X ()\r\nCALL X\r\n";
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    MemoryFileSystem files;
    files.AddFile("PROG.BAS", source);
    StartFailingDevice device;
    for (char c : std::string("PROG.BAS")) device.keys.push_back(Key::Character(c));
    row.prepare(files, device);
    int status = -1;
    EXPECT_NO_THROW(status = RunConversion(device, files));
    EXPECT_EQ(status, 0);
    if (device.Rows().empty()) {
      ADD_FAILURE() << "the run showed nothing";
      continue;
    }
    EXPECT_EQ(device.Rows().back(), "Error " + std::to_string(row.number) + "  at pgm-ctr: " +
                                        std::to_string(static_cast<int>(row.place)) + " ");
    EXPECT_EQ(std::find(device.Rows().begin(), device.Rows().end(), kCompletion),
              device.Rows().end());
    EXPECT_EQ(device.closed, 1);
    EXPECT_EQ(files.OpenHandleCount(), 0);
    EXPECT_EQ(*files.FileBytes("PROG.BAS"), source);
    EXPECT_EQ(ErrorTrap::Instance().state(), ErrorTrap::State::kNotArmed);
  }
}

// ---- A failure injected at every file-system call of a whole run ----

// Every error the hosts' file systems answer a call with (services/posix and
// services/windows, host_file_system.cpp).
constexpr ErrorCode kHostFailures[] = {
    ErrorCode::kOutOfMemory,         ErrorCode::kOutOfPaper,     ErrorCode::kInternalError,
    ErrorCode::kFileNotFound,        ErrorCode::kDeviceIoError,  ErrorCode::kDiskFull,
    ErrorCode::kBadFileName,         ErrorCode::kTooManyFiles,   ErrorCode::kPermissionDenied,
    ErrorCode::kDiskNotReady,        ErrorCode::kDiskMediaError, ErrorCode::kRenameAcrossDisks,
    ErrorCode::kPathFileAccessError, ErrorCode::kPathNotFound,
};

// A shipped example: its source and the target the tool makes of it.
struct Example {
  std::string name;  // as typed, NAME.BAS
  std::string source;
  std::string target;
};

// Every examples/NAME.BAS with its NAME.TB.
std::vector<Example> Examples() {
  std::vector<Example> examples;
  const std::filesystem::path folder = std::filesystem::path(QBCONV_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::filesystem::path path = entry.path();
    if (path.extension() != ".BAS") continue;
    const std::string base = path.stem().string();
    examples.push_back({base + ".BAS", testing::SourceTreeFile("examples/" + base + ".BAS"),
                        testing::SourceTreeFile("examples/" + base + ".TB")});
  }
  std::sort(examples.begin(), examples.end(),
            [](const Example& a, const Example& b) { return a.name < b.name; });
  return examples;
}

// The target's name, as the file system holds it.
std::string TargetOf(const Example& example) {
  return example.name.substr(0, example.name.size() - 3) + "TB";
}

using Call = MemoryFileSystem::Call;

// One file-system call of a run and the step the run had marked when it came.
struct TracedCall {
  Call kind;
  int place;
};

// What a run on the in-memory file system showed and left.
struct WholeRun {
  std::vector<std::string> rows;
  std::vector<TracedCall> calls;
  int status = -1;
};

// Runs the tool on `files`, typing `name` at the prompt, with every call traced.
WholeRun RunOn(MemoryFileSystem& files, const std::string& name) {
  WholeRun run;
  files.OnCall([&run](Call kind) { run.calls.push_back({kind, ErrorTrap::Instance().Place()}); });
  testing::ScriptedConsoleDevice device;
  for (char c : name) device.keys.push_back(Key::Character(static_cast<uint8_t>(c)));
  device.keys.push_back(Key::Enter());
  run.status = RunConversion(device, files);
  files.OnCall(nullptr);
  run.rows = device.Rows();
  return run;
}

// The steps at which a call of its kind may come, by the run's order of calls: the source
// opened to count its lines and measured, read and closed; opened again to load it; closed
// when saving; the target created and written, and closed at the end of the run.
std::vector<std::set<int>> StepsOfTheCalls(const std::vector<TracedCall>& calls) {
  using enum ErrorPlace;
  auto at = [](std::initializer_list<ErrorPlace> places) {
    std::set<int> numbers;
    for (ErrorPlace place : places) numbers.insert(static_cast<int>(place));
    return numbers;
  };
  std::vector<std::set<int>> steps;
  int openings = 0;
  int closes = 0;
  for (const TracedCall& call : calls) {
    const bool counting = openings == 1;
    switch (call.kind) {
      case Call::kOpenForReading:
        ++openings;
        [[fallthrough]];
      case Call::kLength:
        steps.push_back(openings == 1 ? at({kOpeningTheSourceToCount})
                                      : at({kOpeningTheSourceToLoad}));
        break;
      case Call::kRead:
        steps.push_back(counting ? at({kCountingALine, kTestingForTheEndWhileCounting})
                                 : at({kLoadingALine, kTestingForTheEndWhileLoading}));
        break;
      case Call::kClose:
        ++closes;
        steps.push_back(closes == 1   ? at({kClosingTheSourceAfterCounting})
                        : closes == 2 ? at({kClosingTheSource})
                                      : at({kEndingTheRun}));
        break;
      case Call::kCreate:
        steps.push_back(at({kCreatingTheTarget}));
        break;
      case Call::kWrite:
        steps.push_back(at({kWritingALineOfTheTarget}));
        break;
    }
  }
  return steps;
}

// Each call of a clean run of each example fails in turn, with each error a host can give:
// the run ends with the report of that error at the step that made the call, the source is
// as it was, no handle stays open, the target holds at most what was written before the
// failure, and the completion never shows. Only the last call, the target's close at the end
// of the run, is different: its errors are ignored and the run has completed.
TEST(RunConversion, AFailureAtAnyFileCallEndsTheRunWithItsReportAtThatStep) {
  const std::vector<Example> examples = Examples();
  ASSERT_FALSE(examples.empty());
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    MemoryFileSystem clean_files;
    clean_files.AddFile(example.name, example.source);
    const WholeRun clean = RunOn(clean_files, example.name);
    ASSERT_NE(std::find(clean.rows.begin(), clean.rows.end(), kCompletion), clean.rows.end());
    ASSERT_EQ(*clean_files.FileBytes(TargetOf(example)), example.target);
    const std::vector<TracedCall>& calls = clean.calls;
    ASSERT_EQ(static_cast<int>(calls.size()), clean_files.Calls());
    const std::vector<std::set<int>> steps = StepsOfTheCalls(calls);
    for (size_t index = 0; index < calls.size(); ++index) {
      EXPECT_TRUE(steps[index].contains(calls[index].place))
          << "call " << index + 1 << " came at step " << calls[index].place;
    }
    ASSERT_EQ(calls.back().kind, Call::kClose);

    for (int nth = 1; nth <= static_cast<int>(calls.size()); ++nth) {
      const TracedCall& failing = calls[static_cast<size_t>(nth) - 1];
      for (ErrorCode error : kHostFailures) {
        const int number = static_cast<int>(error);
        SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls.size()) +
                     " fails with error " + std::to_string(number));
        MemoryFileSystem files;
        files.AddFile(example.name, example.source);
        files.FailCall(nth, error);
        const WholeRun run = RunOn(files, example.name);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(*files.FileBytes(example.name), example.source);
        EXPECT_EQ(files.OpenHandleCount(), 0);
        const bool completed =
            std::find(run.rows.begin(), run.rows.end(), kCompletion) != run.rows.end();
        const std::optional<testing::ReportedError> report =
            run.rows.empty() ? std::nullopt : testing::ErrorReportOf(run.rows.back());
        const std::string* target = files.FileBytes(TargetOf(example));
        if (nth == static_cast<int>(calls.size())) {
          EXPECT_TRUE(completed);
          EXPECT_FALSE(report.has_value());
          ASSERT_NE(target, nullptr);
          EXPECT_EQ(*target, example.target);
          continue;
        }
        EXPECT_FALSE(completed);
        ASSERT_TRUE(report.has_value()) << (run.rows.empty() ? "nothing shown" : run.rows.back());
        EXPECT_EQ(report->number, number);
        EXPECT_EQ(report->place, failing.place);
        // The run stopped at the failing call: the calls up to it were the clean run's, and
        // after it came only the closing of what was open.
        ASSERT_GE(run.calls.size(), static_cast<size_t>(nth));
        for (size_t index = 0; index < run.calls.size(); ++index) {
          const Call expected = index < static_cast<size_t>(nth) ? calls[index].kind : Call::kClose;
          EXPECT_EQ(run.calls[index].kind, expected) << "call " << index + 1;
        }
        // The target exists once created, holding the lines written before the failure.
        EXPECT_EQ(target != nullptr, failing.kind == Call::kWrite);
        if (target != nullptr) {
          EXPECT_TRUE(example.target.starts_with(*target));
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

#ifndef _WIN32
// The same at a terminal, on the full screen and in line mode: the screen's drawing and the
// terminal's restore ask for nothing.
TEST(RunConversion, HostMemoryRefusedAtATerminalIsError7AndTheDrawingAsksForNone) {
  struct Case {
    const char* name;
    int rows;
    int columns;
  };
  const Case cases[] = {{"full screen", 25, 80}, {"line mode", 20, 40}};
  setenv("TERM", "xterm", 1);  // a terminal that takes control sequences
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing::PseudoTerminal terminal(row.rows, row.columns);
    // Typed ahead: the answer to the cursor query, then the name and Enter.
    terminal.Type("\x1b[1;1RPROG.BAS\r");
    MemoryFileSystem files;
    files.AddFile("PROG.BAS", "CALL X\r\n");
    files.OnOpenForReading([](const std::string&) {
      host_memory_refused = true;
      throw std::bad_alloc();
    });
    refused_requests = 0;
    int status = -1;
    {
      TerminalConsole device(terminal.slave(), terminal.slave());
      status = RunConversion(device, files);
    }
    host_memory_refused = false;
    const std::string shown = terminal.Output();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(refused_requests, 0);
    const size_t report = shown.find("Error 7 ");
    EXPECT_NE(report, std::string::npos) << ::testing::PrintToString(shown);
    EXPECT_NE(shown.find("pgm-ctr:", report), std::string::npos) << ::testing::PrintToString(shown);
  }
}

#endif

}  // namespace
}  // namespace qbconv
