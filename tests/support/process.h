// Running programs from tests, the built qbconv binary above all: standard input fed by the
// test, standard output captured, in a folder of the test's choosing; and the files around
// such runs.
#pragma once

#include <sys/types.h>
#ifdef _MSC_VER
using pid_t = int;  // the process id type the POSIX headers of other compilers give
#endif

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qbconv::testing {

// What a finished run of a program left behind.
struct ProcessResult {
  std::string output;    // everything written to standard output
  int exit_status = -1;  // the exit status, or 128 + signal number when killed
};

// How a child process is started.
struct Launch {
  // The program, looked up on PATH, and its arguments; the built qbconv binary by default.
  std::vector<std::string> arguments = {QBCONV_BINARY};
  // The folder it runs in; empty: the test's own.
  std::string working_directory = "";
  // Runs it in a mount namespace of its own in which its folder is mounted read-only.
  bool read_only_working_directory = false;
  // The largest file it may write, in bytes (RLIMIT_FSIZE); negative: the test's own limit.
  long long file_size_limit = -1;
};

// A program started by the test with its standard input and output on pipes; every other
// file of the test is closed in it. Killed and reaped when the object goes, unless finished.
class ChildProcess {
 public:
  explicit ChildProcess(const Launch& launch = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the launch could not be had here (no such program, no mount namespace).
  bool Started() const { return started_; }
  // The child's process id.
  pid_t Pid() const { return pid_; }
  // Writes `bytes` to its standard input; a child that no longer reads loses them.
  void Type(std::string_view bytes) const;
  // Reads its output until that holds `part`; false when the output ended or time ran out.
  bool AwaitOutput(std::string_view part, int timeout_seconds = 30);
#ifndef _WIN32
  // Waits until it has read everything typed so far: its input pipe holds nothing. False
  // when that does not happen within `timeout_seconds`.
  bool AwaitInputTaken(int timeout_seconds = 20) const;
  // Closes its input now, after what was typed: the next read it makes meets the end.
  void CloseInput();
#endif
  // Closes its input (unless `keep_input_open`: then it must end by itself), reads its
  // output to the end and waits for it; killed after `timeout_seconds`.
  ProcessResult Finish(bool keep_input_open = false, int timeout_seconds = 60);

 private:
  pid_t pid_ = -1;
  void* process_ = nullptr;  // the child's process handle, on Windows hosts
  int input_ = -1;
  int output_ = -1;
  bool started_ = false;
  bool reaped_ = false;
  std::string output_text_;

  // Waits up to `milliseconds` for output and keeps what came; false at the end of it.
  bool ReadSome(int milliseconds);
};

inline bool ChildProcess::AwaitOutput(std::string_view part, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (output_text_.find(part) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
  }
  return true;
}

// Starts `launch`, types `input`, closes the input and returns what the run left behind.
inline ProcessResult RunToEnd(const Launch& launch, std::string_view input = "",
                              int timeout_seconds = 60) {
  ChildProcess child(launch);
  child.Type(input);
  return child.Finish(/*keep_input_open=*/false, timeout_seconds);
}
// Runs the built binary with `input` as standard input in `working_directory` (empty: the
// current one), waiting at most `timeout_seconds`.
inline ProcessResult RunQbconv(std::string_view input, const std::string& working_directory = "",
                               int timeout_seconds = 60) {
  return RunToEnd({.working_directory = working_directory}, input, timeout_seconds);
}

#ifndef _WIN32
// Waits until task `id` (a process, or a thread of this process) sleeps in a host call whose
// kernel function's name holds `channel` ("poll", "pipe_write"), as the host's process table
// (/proc/ID/wchan) tells; false when it does not within `timeout_seconds`. A test that must
// act while the code under test waits in a call waits for this, never for a fixed time.
bool AwaitBlockedIn(pid_t id, std::string_view channel, int timeout_seconds = 20);
// The bytes that process `pid` has taken with read calls so far, from any file (rchar in
// /proc/PID/io).
long long BytesReadBy(pid_t pid);
// Waits until process `pid` has taken at least `count` bytes with read calls (BytesReadBy);
// false when it has not within `timeout_seconds`.
bool AwaitBytesReadBy(pid_t pid, long long count, int timeout_seconds = 20);
// The state letter of process `pid` as the kernel shows it ('T' while stopped), or '?' when
// there is no such process (/proc/PID/stat).
char ProcessState(pid_t pid);
// Kills with SIGKILL every process of the session led by `leader`.
void KillSession(pid_t leader);
// The thread id of the calling thread, as AwaitBlockedIn takes it.
pid_t ThisThreadId();
// Sends `signal_number` to the calling thread from a thread of its own, once the calling
// thread is seen waiting in the host call named by `channel` (AwaitBlockedIn); that thread is
// returned, to be joined.
std::thread SignalWhenBlockedIn(int signal_number, std::string_view channel);
#endif

// A fresh empty folder, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder.
  void Write(std::string_view name, std::string_view bytes) const;
  // The bytes of `name` inside the folder.
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

// The bytes of a checked-in file, named by its path in the source tree ("examples/X.BAS");
// a missing or empty file fails the test.
std::string SourceTreeFile(std::string_view relative_path);

}  // namespace qbconv::testing
