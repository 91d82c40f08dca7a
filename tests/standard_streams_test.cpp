#include "services/posix/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qbconv {
namespace {

// In a child process: closes the descriptors of `closed` (bit n for descriptor n), opens the
// closed ones again, and exits with a bit set for each descriptor that is not /dev/null in
// the right direction afterwards, or that moved while it was open.
int ChildOutcome(unsigned closed) {
  const pid_t child = fork();
  if (child == 0) {
    struct stat null_device {};
    if (stat("/dev/null", &null_device) != 0) _exit(64);
    struct stat before[3] = {};
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closed & (1u << fd)) != 0) {
        close(fd);
      } else if (fstat(fd, &before[fd]) != 0) {
        _exit(65);
      }
    }
    OpenClosedStandardStreams();
    int wrong = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat now {};
      if (fstat(fd, &now) != 0) {
        wrong |= 1 << fd;
        continue;
      }
      if ((closed & (1u << fd)) == 0) {
        if (now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino) wrong |= 1 << fd;
        continue;
      }
      const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
      const bool direction_right = fd == 0 ? access == O_RDONLY : access == O_WRONLY;
      if (now.st_rdev != null_device.st_rdev || !direction_right) wrong |= 1 << fd;
    }
    _exit(wrong);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardStreamsTest, ClosedDescriptorsAreOpenedOnTheNullDeviceAndOpenOnesStay) {
  struct Case {
    const char* name;
    unsigned closed;  // bit n: descriptor n is closed at the start
  };
  const Case cases[] = {
      {"none closed", 0b000},   {"input closed", 0b001},     {"output closed", 0b010},
      {"errors closed", 0b100}, {"input and errors", 0b101}, {"all three closed", 0b111},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChildOutcome(row.closed), 0);
  }
}

}  // namespace
}  // namespace qbconv
