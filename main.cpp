#ifdef _WIN32

#include "conversion/run_conversion.h"
#include "services/windows/console_screen.h"
#include "services/windows/host_file_system.h"
#include "services/windows/stream_console.h"

// The PC screen goes into the console when the user sits at it; otherwise the dialogue runs
// on plain streams for scripts.
int main() {
  qbconv::HostFileSystem file_system;
  if (qbconv::StandardStreamsAreTheConsole()) {
    qbconv::ConsoleScreen device;
    return qbconv::RunConversion(device, file_system);
  }
  qbconv::StreamConsole device;
  return qbconv::RunConversion(device, file_system);
}

#else

#include <unistd.h>

#include <cstdlib>

#include "conversion/run_conversion.h"
#include "services/posix/host_file_system.h"
#include "services/posix/run_signals.h"
#include "services/posix/standard_streams.h"
#include "services/posix/stream_console.h"
#include "services/posix/terminal_console.h"

namespace {

// A run on the terminal. The terminal's type is read for the display alone: it tells a
// terminal that takes no control sequences. Each front end has a function of its own, so
// that a run's stack holds only the one it uses.
[[gnu::noinline]] int RunAtTheTerminal(qbconv::FileSystem& file_system) {
  qbconv::TerminalConsole device(STDIN_FILENO, STDOUT_FILENO,
                                 qbconv::TermTakesControlSequences(std::getenv("TERM")));
  return qbconv::RunConversion(device, file_system);
}

// A run on plain streams.
[[gnu::noinline]] int RunOnStreams(qbconv::FileSystem& file_system) {
  qbconv::StreamConsole device;
  return qbconv::RunConversion(device, file_system);
}

}  // namespace

// The PC screen goes on the terminal when the user sits at one; otherwise the dialogue runs
// on plain streams for scripts.
int main() {
  qbconv::OpenClosedStandardStreams();
  qbconv::HoldBreakSignals();  // let through only while a run's handlers are in place
  qbconv::HostFileSystem file_system;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return RunAtTheTerminal(file_system);
  return RunOnStreams(file_system);
}

#endif
