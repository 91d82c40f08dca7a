// Faults met by the built tool: a full disk, targets that cannot be written, sources that
// cannot be read or are far too large, random bytes, signals, and a closed standard input.
// In every case the run ends with exit status 0, the source file is left as it was, and a
// run that failed never prints the completion line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/process.h"

namespace qbconv::testing {
namespace {

constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
constexpr std::string_view kSource =
    "DECLARE SUB Box ()\r\nSCREEN 13\r\nCALL Box\r\nSUB Box\r\n  DIM SHARED X\r\nEND SUB\r\n";
constexpr std::string_view kConverted =
    "DECLARE = Box\r\nSCREEN 7\r\nGOSUB Box\r\nBox:\r\n  DIM X\r\nRETURN\r\n";

// The report line of error `number`, without the place number that follows it.
std::string ReportOf(int number) {
  return "Error " + std::to_string(number) + "  at pgm-ctr: ";
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A run of the tool started by hand, for tests that act on it while it runs.
class RunningTool {
 public:
  // Starts the tool in `folder`; with `read_only_folder`, in a mount namespace of its own in
  // which `folder` is a read-only mount. Started() is false when that cannot be had here.
  explicit RunningTool(const std::string& folder, bool read_only_folder = false) {
    int to_child[2];
    int from_child[2];
    int status_pipe[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0 || pipe2(status_pipe, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      close(status_pipe[0]);
      if (read_only_folder && !MakeReadOnly(folder)) {
        char failed = 1;
        [[maybe_unused]] ssize_t ignored = write(status_pipe[1], &failed, 1);
        _exit(125);
      }
      if (chdir(folder.c_str()) != 0) _exit(126);
      execl(QBCONV_BINARY, "qbconv", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    close(status_pipe[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    char failed = 0;
    started_ = pid_ > 0 && read(status_pipe[0], &failed, 1) == 0;  // closed by the exec
    close(status_pipe[0]);
  }
  ~RunningTool() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  void Type(std::string_view keys) {
    [[maybe_unused]] ssize_t ignored = write(input_, keys.data(), keys.size());
  }

  // Reads the output until it holds `part`; false when the output ended or time ran out.
  bool AwaitOutput(std::string_view part) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Contains(output_text_, part)) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
    }
    return true;
  }

  // Reads the output to its end and waits for the tool; the input is closed first unless
  // `keep_input_open`, in which case the tool must end by itself.
  ProcessResult Finish(bool keep_input_open = false) {
    if (!keep_input_open) {
      close(input_);
      input_ = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
    }
    if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    ProcessResult result;
    result.output = output_text_;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool started_ = false;
  bool reaped_ = false;
  std::string output_text_;

  // False at the end of the output.
  bool ReadSome(int wait_milliseconds) {
    pollfd watch{output_, POLLIN, 0};
    if (poll(&watch, 1, wait_milliseconds) <= 0) return true;
    char buffer[4096];
    ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_text_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  // In the child: a private mount namespace in which `folder` is mounted read-only.
  static bool MakeReadOnly(const std::string& folder) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("PROG.BAS", kSource); }

  ProcessResult Run(std::string_view typed = "PROG.BAS\n") {
    return RunQbconv(typed, folder.path());
  }

  // The run ended through its report of error `number`, with exit status 0, and the source
  // is as it was.
  void ExpectFailedWith(const ProcessResult& result, int number) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(Contains(result.output, ReportOf(number))) << result.output;
    EXPECT_FALSE(Contains(result.output, kCompletion)) << result.output;
    EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
  }

  TemporaryFolder folder;
};

TEST_F(FaultTest, DiskFullWhileWritingTheTargetReportsError61) {
  std::filesystem::create_symlink("/dev/full", folder.File("PROG.TB"));
  ProcessResult result = Run();
  ExpectFailedWith(result, 61);
  EXPECT_TRUE(Contains(result.output, "SAVING\n")) << result.output;
  EXPECT_EQ(std::filesystem::read_symlink(folder.File("PROG.TB")), "/dev/full");
}

TEST_F(FaultTest, FileSizeLimitWhileWritingTheTargetReportsError61) {
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 32;  // inherited by the tool: its target may not grow past 32 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ProcessResult result = Run();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  ExpectFailedWith(result, 61);
  EXPECT_EQ(folder.Read("PROG.TB"), kConverted.substr(0, 32));
}

TEST_F(FaultTest, TargetNameThatIsAFolderReportsError75) {
  std::filesystem::create_directory(folder.File("PROG.TB"));
  ExpectFailedWith(Run(), 75);
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("PROG.TB")));
}

TEST_F(FaultTest, TargetThatIsALinkToTheSourceIsRefusedWithError75) {
  struct Case {
    const char* name;
    void (*link)(const std::filesystem::path& source, const std::filesystem::path& target);
  } cases[] = {
      {"symbolic link",
       [](const auto& source, const auto& target) {
         std::filesystem::create_symlink(source.filename(), target);
       }},
      {"hard link", [](const auto& source,
                       const auto& target) { std::filesystem::create_hard_link(source, target); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.File("PROG.TB"));
    c.link(folder.File("PROG.BAS"), folder.File("PROG.TB"));
    ExpectFailedWith(Run(), 75);
  }
}

TEST_F(FaultTest, TargetOnAReadOnlyDiskReportsError70) {
  RunningTool tool(folder.path(), /*read_only_folder=*/true);
  if (!tool.Started()) GTEST_SKIP() << "no mount namespace for a read-only folder here";
  tool.Type("PROG.BAS\n");
  ExpectFailedWith(tool.Finish(), 70);
  EXPECT_FALSE(std::filesystem::exists(folder.File("PROG.TB")));
}

// Denial by permission bits holds only for users other than root.
TEST_F(FaultTest, FoldersAndFilesWithoutPermissionReportError75) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ExpectFailedWith(Run(), 75);  // the target cannot be created
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
  std::filesystem::permissions(folder.File("PROG.BAS"), std::filesystem::perms::none);
  ProcessResult unreadable = Run();
  std::filesystem::permissions(folder.File("PROG.BAS"), std::filesystem::perms::owner_read);
  ExpectFailedWith(unreadable, 75);
}

TEST_F(FaultTest, SourcesThatCannotBeOpenedReportTheirError) {
  struct Case {
    const char* typed;
    int error;
  };
  std::filesystem::create_directory(folder.File("DIR.BAS"));
  const Case cases[] = {
      {"DIR.BAS\n", 75},            // a folder is no source
      {"MISSING.BAS\n", 53},        // no such file
      {"NOWHERE\\PROG.BAS\n", 76},  // no such folder
      {"\n", 64},                   // no name at all
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.typed);
    ExpectFailedWith(Run(row.typed), row.error);
    EXPECT_FALSE(Contains(Run(row.typed).output, "LOADING"));
  }
}

TEST_F(FaultTest, RandomBinarySourcesEndInATranscriptOrAReport) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes(static_cast<size_t>(1 + random() % 6000), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    folder.Write("NOISE.BIN", bytes);
    ProcessResult result = Run("NOISE.BIN\n");
    EXPECT_EQ(result.exit_status, 0);
    bool completed = Contains(result.output, kCompletion);
    bool reported = Contains(result.output, "Error ");
    EXPECT_NE(completed, reported) << result.output;
    if (completed) {
      EXPECT_TRUE(std::filesystem::exists(folder.File("NOISE.TB")));
    }
    EXPECT_EQ(folder.Read("NOISE.BIN"), bytes);
  }
}

// 1 GB sources, held sparse on the disk: one of short lines (CR bytes, then holes of NUL
// bytes), one of nothing but NUL bytes (pieces of 255 bytes). Both hold far more than 32,767
// lines; the counting stops early and the run ends with error 6 before "LOADING".
TEST_F(FaultTest, GigabyteSourcesAreRejectedWithError6BeforeLoading) {
  constexpr off_t kGigabyte = off_t{1} << 30;
  struct Case {
    const char* name;
    size_t leading_line_ends;
  };
  const Case cases[] = {{"LINES.BAS", 1 << 20}, {"ZEROS.BAS", 0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    folder.Write(row.name, std::string(row.leading_line_ends, '\r'));
    ASSERT_EQ(truncate(folder.File(row.name).c_str(), kGigabyte), 0);
    ProcessResult result = Run(std::string(row.name) + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(Contains(result.output, ReportOf(6))) << result.output;
    EXPECT_FALSE(Contains(result.output, "LOADING")) << result.output;
    EXPECT_EQ(std::filesystem::file_size(folder.File(row.name)), static_cast<uintmax_t>(kGigabyte));
    std::filesystem::remove(folder.File(row.name));
  }
}

TEST_F(FaultTest, BreakSignalAtThePromptEndsTheRunQuietly) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    RunningTool tool(folder.path());
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.AwaitOutput("\n\n"));  // the two opening lines: the prompt comes next
    kill(tool.Pid(), signal_number);
    // The input stays open: an end of input at the same moment would be a key of its own.
    ProcessResult result = tool.Finish(/*keep_input_open=*/true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(Contains(result.output, "LOADING")) << result.output;
    EXPECT_FALSE(Contains(result.output, "Error ")) << result.output;
    EXPECT_TRUE(result.output.ends_with("ENTER QB FILE TO BE CONVERTED ? ")) << result.output;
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

  RunningTool tool(folder.path());
  ASSERT_TRUE(tool.Started());
  tool.Type("PROG.BAS\n");
  ASSERT_TRUE(tool.AwaitOutput("SAVING\n"));
  kill(tool.Pid(), SIGTERM);
  std::string written;
  std::thread drain([&] {
    fcntl(target, F_SETFL, fcntl(target, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(target, buffer, sizeof buffer)) > 0;) {
      written.append(buffer, static_cast<size_t>(got));
    }
  });
  ProcessResult result = tool.Finish();
  drain.join();
  close(target);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(Contains(result.output, kCompletion)) << result.output;
  EXPECT_FALSE(Contains(result.output, "Error ")) << result.output;
  EXPECT_EQ(written, converted);
  EXPECT_EQ(folder.Read("PROG.BAS"), source);
}

// Nobody reads a named pipe of the target's name: the run must not wait for a reader.
TEST_F(FaultTest, TargetThatIsANamedPipeWithoutReaderFailsInsteadOfHanging) {
  ASSERT_EQ(mkfifo(folder.File("PROG.TB").c_str(), 0600), 0);
  ProcessResult result = RunQbconv("PROG.BAS\n", folder.path(), /*timeout_seconds=*/20);
  ExpectFailedWith(result, 51);
  EXPECT_TRUE(Contains(result.output, "SAVING\n")) << result.output;
}

TEST_F(FaultTest, StandardInputAtItsEndGivesAnEmptyNameAndError64) {
  ExpectFailedWith(Run(""), 64);
}

}  // namespace
}  // namespace qbconv::testing
