/*
 * Runs a program as a child process with pipes as its standard input and output, and gives tests
 * ways to watch processes through /proc and to keep files in a temporary folder. The ChildProcess
 * constructor forks, the child turns into the program in BecomeProgram, and a status pipe tells
 * the parent whether that worked. Tests then type input, and Finish gathers the output through
 * ReadSome and reaps the child; the destructor kills a child that was not reaped.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qbconv::testing {

namespace {

using Clock = std::chrono::steady_clock;

// In the child: a private mount namespace in which `folder` is mounted read-only.
bool MountReadOnly(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Makes the copied mounts private, since shared ones would pass the mounts below back to the
  // test's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // Binds the folder onto itself to make it a mount point of its own; the remount below can then
  // make just that mount read-only, not the whole file system under it.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// In the child: everything the launch asks for, then the program `argv` (made before the
// fork, so that the child allocates nothing). Returns only on failure.
void BecomeProgram(const Launch& launch, char* const* argv, int input, int output) {
  // The copies made by dup2 lack the close-on-exec flag of the originals, so these two descriptors
  // outlive the exec.
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  // Every other file of the test, the pipes' own ends included, is closed by the exec; the
  // status pipe too, which tells the parent that the exec happened.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The test ignores SIGPIPE for its own writes; the program starts with the default.
  signal(SIGPIPE, SIG_DFL);
  // A signal mask is inherited through fork and exec, so a signal blocked in the test's thread
  // would stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.file_size_limit >= 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    // Lowers the soft limit only; a negative launch value leaves the inherited limit alone.
    limit.rlim_cur = static_cast<rlim_t>(launch.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  }
  // The mount comes before chdir: a directory entered earlier would still refer to the writable
  // mount underneath.
  if (launch.read_only_working_directory && !MountReadOnly(launch.working_directory)) return;
  if (!launch.working_directory.empty() && chdir(launch.working_directory.c_str()) != 0) return;
  execvp(argv[0], argv);
}

}  // namespace

ChildProcess::ChildProcess(const Launch& launch) {
  int to_child[2];
  int from_child[2];
  int status_pipe[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
      pipe2(status_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<char*> argv;
  for (const std::string& argument : launch.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // The child may stop reading its input before the test stops typing.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    BecomeProgram(launch, argv.data(), to_child[0], from_child[1]);
    // Reached only when the program could not be started: one byte tells the parent so. _exit ends
    // the copy of the test without running its exit handlers or flushing its copied stream
    // buffers.
    const char failed = 1;
    [[maybe_unused]] ssize_t ignored = write(status_pipe[1], &failed, 1);
    _exit(127);
  }
  // The parent must let go of the child's ends. Its own copy of the status pipe's writing end
  // would make the read below wait forever, and that of the output pipe would hide the end of the
  // output from ReadSome.
  close(to_child[0]);
  close(from_child[1]);
  close(status_pipe[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  char failed = 0;
  ssize_t got;
  do {
    got = read(status_pipe[0], &failed, 1);
  } while (got < 0 && errno == EINTR);
  started_ = got == 0;  // closed by the exec without a word
  close(status_pipe[0]);
}

ChildProcess::~ChildProcess() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  // After Finish has reaped the child, its id may belong to another process, so it must not be
  // signalled again.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Type(std::string_view bytes) const {
  while (!bytes.empty()) {
    // A full pipe makes this wait until the child reads, and a write may take only part, so the
    // loop goes on with the rest.
    const ssize_t written = write(input_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the child closed its input early: that is its business
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

bool ChildProcess::AwaitInputTaken(int timeout_seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    int waiting = 0;
    // Asks how many bytes still lie unread in the pipe. Zero means that the child has taken them,
    // not that it has acted on them.
    if (input_ < 0 || ioctl(input_, FIONREAD, &waiting) != 0) return false;
    if (waiting == 0) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  // Marks the descriptor as closed, so that neither Finish nor the destructor closes a number that
  // may have been given out again.
  input_ = -1;
}

ProcessResult ChildProcess::Finish(bool keep_input_open, int timeout_seconds) {
  if (!keep_input_open && input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  // Set once ReadSome meets the end of the output. Waiting in steps of 100 ms lets the loop notice
  // the deadline even when the child shows nothing.
  bool ended = false;
  while (!ended && Clock::now() < deadline) ended = !ReadSome(100);
  if (!ended) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  ProcessResult result;
  result.output = output_text_;
  // An exit with 3 gives 3; a death by signal gives 128 plus its number, so a child killed at the
  // deadline by SIGKILL (9) gives 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool ChildProcess::ReadSome(int milliseconds) {
  pollfd watch{output_, POLLIN, 0};
  // A timeout and an interrupted poll both count as "not ended yet"; only a read can tell the end
  // of the output.
  if (poll(&watch, 1, milliseconds) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(output_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  output_text_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool AwaitBlockedIn(pid_t id, std::string_view channel, int timeout_seconds) {
  const std::string wait_channel = "/proc/" + std::to_string(id) + "/wchan";
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    std::ifstream in(wait_channel);
    std::string function;
    std::getline(in, function);
    // A part of the kernel function's name is enough, so `channel` need not match it whole.
    if (function.find(channel) != std::string::npos) return true;
    // A failed read, as when the task is gone, gives up at once instead of using up the timeout.
    if (!in || Clock::now() > deadline) {
      ADD_FAILURE() << "task " << id << " was not seen waiting in " << channel << " (last in \""
                    << function << "\")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

long long BytesReadBy(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long value = -1;
  // Each line is a name and a number, such as "rchar: 1234", so the pairs are read until the
  // wanted name turns up.
  while (in >> field >> value) {
    if (field == "rchar:") return value;
  }
  ADD_FAILURE() << "no count of bytes read for process " << pid;
  return -1;
}

bool AwaitBytesReadBy(pid_t pid, long long count, int timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  for (long long got; (got = BytesReadBy(pid)) < count;) {
    // BytesReadBy gives -1 when it finds no count, which ends the wait early as a failure.
    if (got < 0 || Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// The fields of /proc/PID/stat that the tests look at.
struct ProcessStat {
  char state = '?';   // 'R', 'S', 'T' ...
  pid_t session = 0;  // the id of the session's leader
};

// What the kernel shows of process `pid`; false when there is no such process.
bool ReadProcessStat(pid_t pid, ProcessStat& stat) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The fields after the command's name, which may itself hold blanks and parentheses.
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return false;
  // For "7 (a) b) S 1 7 7" the cut at the last parenthesis leaves "S 1 7 7": state S, parent 1,
  // group 7, session 7.
  std::istringstream fields(line.substr(name_end + 1));
  pid_t parent = 0, group = 0;
  return static_cast<bool>(fields >> stat.state >> parent >> group >> stat.session);
}

}  // namespace

char ProcessState(pid_t pid) {
  ProcessStat stat;
  return ReadProcessStat(pid, stat) ? stat.state : '?';
}

void KillSession(pid_t leader) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoi(name));
    ProcessStat stat;
    // A process that ended since the listing has no stat to read and is passed over. Matching by
    // session also reaches children that moved to another process group.
    if (ReadProcessStat(pid, stat) && stat.session == leader) kill(pid, SIGKILL);
  }
}

pid_t ThisThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

std::thread SignalWhenBlockedIn(int signal_number, std::string_view channel) {
  // Both ids are taken here, on the calling thread; inside the new thread they would name that
  // one. /proc needs the kernel's id, pthread_kill the pthread one. The caller has to join the
  // returned thread.
  const pthread_t target = pthread_self();
  const pid_t target_id = ThisThreadId();
  return std::thread([=] {
    if (AwaitBlockedIn(target_id, channel)) pthread_kill(target, signal_number);
  });
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qbconv-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so `pattern` holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Undo any permission changes a test made so that everything can be removed.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TemporaryFolder::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

// A missing file reads as an empty string, the same as an empty one.
std::string TemporaryFolder::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string SourceTreeFile(std::string_view relative_path) {
  const std::string path = std::string(QBCONV_SOURCE_DIR) + "/" + std::string(relative_path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An unopened file would otherwise look like empty contents; this fails the test with the path,
  // yet still returns to the caller.
  EXPECT_FALSE(bytes.str().empty()) << "missing or empty " << path;
  return bytes.str();
}

}  // namespace qbconv::testing
