// Runs of the built tool on a host that does not make it easy: standard descriptors closed at
// the start, folders that cannot be listed, links that lead nowhere, and address-space limits
// around what the start-up needs. Every run ends with exit status 0 (or never starts at all).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/process.h"

namespace qbconv::testing {
namespace {

constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
constexpr std::string_view kTooBig = "Program too big to fit in memory";
constexpr std::string_view kSource = "SCREEN 13\r\nCALL Box\r\nSUB Box\r\nEND SUB\r\n";
constexpr std::string_view kConverted = "SCREEN 7\r\nGOSUB Box\r\nBox:\r\nRETURN\r\n";
constexpr uid_t kNobody = 65534;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The report line of error `number`, without the place number that follows it.
std::string ReportOf(int number) {
  return "Error " + std::to_string(number) + "  at pgm-ctr: ";
}

// True when the output's last line, after `before`, is the report of error `number`.
bool EndsWithReport(std::string_view output, std::string_view before, int number) {
  const size_t start = output.rfind(ReportOf(number));
  return start != std::string_view::npos && output.substr(0, start).ends_with(before) &&
         output.find('\n', start) == std::string_view::npos && output.ends_with(' ');
}

// How the tool is started.
struct Launch {
  std::string binary = QBCONV_BINARY;
  std::string folder;         // the working folder
  std::string_view input;     // all of standard input
  unsigned closed = 0;        // bit n: descriptor n is closed when the tool starts
  rlim_t address_space = 0;   // an address-space limit in bytes; 0 for none
  bool unprivileged = false;  // run as user and group 65534 when started as root
};

// What a run left behind.
struct Outcome {
  std::string output;      // standard output
  std::string errors;      // standard error
  int exit_status = -1;    // or 128 + the signal that ended it
  bool timed_out = false;  // killed after 30 s
};

// Appends what `fd` has to `text`; false at its end.
bool ReadInto(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  text.append(buffer, static_cast<size_t>(got));
  return true;
}

Outcome Start(const Launch& launch) {
  int input[2];
  int output[2];
  int errors[2];
  if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0) ADD_FAILURE() << "pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) close(fd);
    if (launch.address_space > 0) {
      const rlimit limit{launch.address_space, launch.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
    }
    if (launch.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    if (chdir(launch.folder.c_str()) != 0) _exit(126);
    for (int fd = 0; fd <= 2; ++fd) {
      if ((launch.closed & (1u << fd)) != 0) close(fd);
    }
    execl(launch.binary.c_str(), "qbconv", static_cast<char*>(nullptr));
    constexpr std::string_view kExecFailed = "exec failed\n";
    [[maybe_unused]] const ssize_t ignored =
        write(STDERR_FILENO, kExecFailed.data(), kExecFailed.size());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(errors[1]);
  signal(SIGPIPE, SIG_IGN);
  for (std::string_view rest = launch.input; !rest.empty();) {
    const ssize_t written = write(input[1], rest.data(), rest.size());
    if (written <= 0) break;  // the tool does not read: its business
    rest.remove_prefix(static_cast<size_t>(written));
  }
  close(input[1]);
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool output_open = true;
  bool errors_open = true;
  while (output_open || errors_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd watch[2] = {{output_open ? output[0] : -1, POLLIN, 0},
                       {errors_open ? errors[0] : -1, POLLIN, 0}};
    if (poll(watch, 2, 100) <= 0) continue;
    if (watch[0].revents != 0) output_open = ReadInto(output[0], outcome.output);
    if (watch[1].revents != 0) errors_open = ReadInto(errors[0], outcome.errors);
  }
  close(output[0]);
  close(errors[0]);
  // The tool may have closed its output and still not end.
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

class HostileHostTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("PROG.BAS", kSource); }

  Launch InFolder(std::string_view input) const {
    Launch launch;
    launch.folder = folder.path();
    launch.input = input;
    return launch;
  }

  TemporaryFolder folder;
};

TEST_F(HostileHostTest, StandardDescriptorsClosedAtTheStartAreTakenAsEmptyOrSilent) {
  struct Case {
    const char* name;
    unsigned closed;      // bit n: descriptor n closed
    bool target_written;  // the run converts the source
    int error;            // the report shown, 0 for none (or when the output is closed)
  };
  const Case cases[] = {
      {"input closed: an empty name", 0b001, false, 64},
      {"output closed: a silent run", 0b010, true, 0},
      {"errors closed: an ordinary run", 0b100, true, 0},
      {"input and output closed", 0b011, false, 0},
      {"all three closed", 0b111, false, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(folder.File("PROG.TB"));
    Launch launch = InFolder("PROG.BAS\n");
    launch.closed = row.closed;
    const Outcome outcome = Start(launch);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.errors, "");
    const bool output_closed = (row.closed & 0b010) != 0;
    if (output_closed) {
      EXPECT_EQ(outcome.output, "");
    } else if (row.error != 0) {
      EXPECT_TRUE(EndsWithReport(outcome.output, "ENTER QB FILE TO BE CONVERTED ? \n\n", row.error))
          << outcome.output;
    } else {
      EXPECT_TRUE(Contains(outcome.output, kCompletion)) << outcome.output;
    }
    if (row.target_written) {
      EXPECT_EQ(folder.Read("PROG.TB"), kConverted);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder.File("PROG.TB")));
    }
    EXPECT_EQ(folder.Read("PROG.BAS"), kSource);
  }
}

// A folder that its user may write to and search but not list (mode 333). Root reads every
// folder, so the tool runs as user 65534 there: the binary is copied where that user can run
// it, and the folders are made reachable for it.
TEST_F(HostileHostTest, AFolderThatCannotBeListedIsSearchedByTheNameAsTyped) {
  struct Case {
    const char* name;
    std::string_view typed;
    int error;  // 0: the run converts the source
  };
  const Case cases[] = {
      {"the source spelt as it is: converted", "PROG.BAS\n", 0},
      {"another spelling cannot be found", "prog.bas\n", 53},
  };
  namespace fs = std::filesystem;
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec | fs::perms::group_read |
                                     fs::perms::group_exec);
  const std::string binary = folder.File("qbconv");
  fs::copy_file(QBCONV_BINARY, binary);
  fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const std::string work = folder.File("work");
  fs::create_directory(work);
  folder.Write("work/PROG.BAS", kSource);
  fs::permissions(folder.File("work/PROG.BAS"), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::permissions(work, fs::perms::all);
    fs::remove(folder.File("work/PROG.TB"));
    fs::permissions(work, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                              fs::perms::group_exec | fs::perms::others_write |
                              fs::perms::others_exec);
    Launch launch;
    launch.binary = binary;
    launch.folder = work;
    launch.input = row.typed;
    launch.unprivileged = true;
    const Outcome outcome = Start(launch);
    fs::permissions(work, fs::perms::all);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.errors;
    if (row.error == 0) {
      EXPECT_TRUE(Contains(outcome.output, kCompletion)) << outcome.output;
      EXPECT_EQ(folder.Read("work/PROG.TB"), kConverted);
    } else {
      EXPECT_TRUE(EndsWithReport(outcome.output, "\n\n", row.error)) << outcome.output;
      EXPECT_FALSE(fs::exists(folder.File("work/PROG.TB")));
    }
  }
}

TEST_F(HostileHostTest, ATargetThatIsALinkIntoAMissingFolderIsError76) {
  std::filesystem::create_symlink("NOWHERE/PROG.TB", folder.File("PROG.TB"));
  const Outcome outcome = Start(InFolder("PROG.BAS\n"));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_TRUE(EndsWithReport(outcome.output, "SAVING\n\n", 76)) << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(folder.File("NOWHERE")));
}

}  // namespace
}  // namespace qbconv::testing
