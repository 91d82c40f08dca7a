#include "conversion/run_conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#ifdef _WIN32
#include "services/windows/stream_console.h"
#else
#include "services/posix/stream_console.h"
#include "services/posix/terminal_console.h"
#include "tests/support/pseudo_terminal.h"
#endif
#include "tests/support/error_report_line.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pipe.h"
#include "tests/support/process.h"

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
// The forms that answer a refusal with nullptr take the same memory, so that every form of
// delete below gives back what it took.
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
