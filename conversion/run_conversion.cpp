#include "conversion/run_conversion.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"
#include "conversion/run_state.h"
#include "services/console.h"
#include "services/error_report.h"
#include "services/run_error.h"
#include "services/text_file.h"

namespace qbconv {

namespace {

constexpr std::string_view kTooBig = "Program too big to fit in memory";

// The one message of a run that cannot start, before anything else is shown.
void ShowTooBig() {
  // Unbuffered, so that the C library asks the host for no buffer of its own.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::fwrite(kTooBig.data(), 1, kTooBig.size(), stdout);
}

// Prints `text` as one complete console line.
void PrintLine(Console& console, std::string_view text) {
  console.PrintText(text);
  console.NewLine();
}

// The dialogue and the phases, in their fixed order, each exactly once.
void RunSequence(RunState& run) {
  Console& console = run.console;
  console.NewLine();
  console.NewLine();
  MarkPlace(ErrorPlace::kReadingTheAnswer);
  AssignText(run.source_name, console.InputText(literals::kPrompt));
  LoadSource(run);
  MarkPlace(ErrorPlace::kAnnouncingChanging);
  PrintLine(console, literals::kChanging);
  RewriteLines(run);
  SaveTarget(run);
  PrintReport(run);
  MarkPlace(ErrorPlace::kPrintingTheNotes);
  console.NewLine();
  PrintLine(console, literals::kNote1);
  PrintLine(console, literals::kNote2);
  console.NewLine();
  console.NewLine();
  console.SetColour(7);
  console.NewLine();
  PrintLine(console, literals::kCredit);
  MarkPlace(ErrorPlace::kEndingTheRun);
  // The sequence returns to the start of the run by itself: no exception at the end of a run.
  console.EndRunInPlace();
}

// An error that the trap does not resume ends the run with its report.
void ReportAndEnd(Console& console, int number, int location) {
  WriteErrorReport(console, number, location);
  console.EndRunInPlace();
}

// Runs the sequence under the trap; returns when the run has ended: at the end of the
// sequence, after an error's report, or when a break ended it (RunEnded caught).
void RunUnderTrap(RunState& run) {
  try {
    try {
      MarkPlace(ErrorPlace::kStartingTheRun);
      run.console.StartRun();
      ArmErrorTrap();
      RunSequence(run);
    } catch (const RunError& error) {
      ReportAndEnd(run.console, error.number, error.location);
    } catch (const UnhandledRunError& error) {
      ReportAndEnd(run.console, error.number, error.location);
    } catch (const std::bad_alloc&) {
      // The host refused memory in the middle of the run: that is an out-of-memory error, at
      // the place of the step it came in.
      ReportAndEnd(run.console, static_cast<int>(ErrorCode::kOutOfMemory), CurrentErrorPlace());
    } catch (const std::exception&) {
      // Any other failure of the host still ends as a numbered error, never as a crash.
      ReportAndEnd(run.console, static_cast<int>(ErrorCode::kInternalError), CurrentErrorPlace());
    }
  } catch (const RunEnded&) {
  }
}

}  // namespace

int RunConversion(ConsoleDevice& device, FileSystem& file_system) {
  // What the run, the console and the report need is set aside here; after this point host
  // memory refused anywhere is error 7, and the report's path asks for none. The text pool
  // with its tables, nearly all of it, is asked for without an exception first, because
  // throwing one takes memory too, which a host this short of it may not have.
  std::unique_ptr<TextPool> pool = TextPool::TryCreate(literals::TotalBytes());
  if (pool == nullptr) {
    ShowTooBig();
    return 0;
  }
  try {
    device.SetAside();
  } catch (const std::bad_alloc&) {
    ShowTooBig();
    return 0;
  }
  ErrorTrap::Instance().Reset();
  Console console(device, *pool);
  FileTable files(*pool, file_system);
  {
    RunState run(*pool, console, files);
    RunUnderTrap(run);
    // The end of every run: the tone waited out, every file closed, the display given back.
    console.WaitForTone();
    files.CloseAllFiles();
    console.RestoreDisplay();
    // The run's texts go with the pool, not line by line back into it.
    pool->GiveUpWhole();
  }
  ErrorTrap::Instance().Reset();
  return 0;
}

}  // namespace qbconv
