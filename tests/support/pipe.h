// A pipe for tests that play one end of a descriptor (a handle on Windows) that the code under
// test uses.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <string>
#include <string_view>

namespace qbconv::testing {

#ifdef _WIN32
// One end of a pipe as the host names it.
using PipeEnd = HANDLE;
inline constexpr PipeEnd kNoPipeEnd = nullptr;
#else
using PipeEnd = int;
inline constexpr PipeEnd kNoPipeEnd = -1;
#endif

// A pipe whose ends are closed when the object goes.
struct Pipe {
#ifdef _WIN32
  Pipe() {
    EXPECT_TRUE(CreatePipe(&ends[0], &ends[1], nullptr, 0));
  }
#else
  Pipe() {
    EXPECT_EQ(pipe(ends), 0);
  }
#endif
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Closes the reading end now.
  void CloseRead() {
    Close(ends[0]);
  }
  // Closes the writing end now.
  void CloseWrite() {
    Close(ends[1]);
  }

  PipeEnd ends[2] = {kNoPipeEnd, kNoPipeEnd};

 private:
  static void Close(PipeEnd& end) {
    if (end == kNoPipeEnd) return;
#ifdef _WIN32
    CloseHandle(end);
#else
    close(end);
#endif
    end = kNoPipeEnd;
  }
};

// Writes all of `bytes` to `end`; false when the pipe took fewer.
inline bool WriteAll(PipeEnd end, std::string_view bytes) {
#ifdef _WIN32
  DWORD written = 0;
  return WriteFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
#else
  return write(end, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
}

// Everything that can still be read from `end` until its writers are gone.
inline std::string ReadAll(PipeEnd end) {
  std::string bytes;
  char chunk[4096];
#ifdef _WIN32
  DWORD got = 0;
  while (ReadFile(end, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
#else
  for (ssize_t got; (got = read(end, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
#endif
  return bytes;
}

}  // namespace qbconv::testing
