// A pipe for tests that play one end of a descriptor the code under test uses.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace qbconv::testing {

// A pipe whose ends are closed when the object goes.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Closes the reading end now.
  void CloseRead() {
    if (ends[0] >= 0) close(ends[0]);
    ends[0] = -1;
  }
  // Closes the writing end now.
  void CloseWrite() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }

  int ends[2] = {-1, -1};
};

// Everything that can still be read from `fd` until its writers are gone.
inline std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace qbconv::testing
