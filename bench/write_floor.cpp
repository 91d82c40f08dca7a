// The least a conversion run must spend on its output: one process that creates the target
// and hands every line of it to the file system the way the tool does, the text in one write
// and CR LF in a second, nothing held back. bench/run times it beside the tool and cp.
//
// Usage: write_floor LINES.TB COPY.TB   (LINES.TB: a file of CR LF ended lines)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The whole of the file at path, or false when it cannot be read.
bool ReadWhole(const char* path, std::string& contents) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    contents.append(buffer, static_cast<size_t>(got));
  close(fd);
  return got == 0;
}

// True when all count bytes at data reached the file in one write.
bool WriteOnce(int fd, const char* data, size_t count) {
  return count == 0 || write(fd, data, count) == static_cast<ssize_t>(count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_floor LINES.TB COPY.TB\n", stderr);
    return 2;
  }
  std::string contents;
  if (!ReadWhole(argv[1], contents)) {
    std::perror(argv[1]);
    return 1;
  }
  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find("\r\n", start);
    if (end == std::string::npos) end = contents.size();
    if (!WriteOnce(fd, contents.data() + start, end - start) || !WriteOnce(fd, "\r\n", 2)) {
      std::perror(argv[2]);
      return 1;
    }
    start = end + 2;
  }
  return close(fd) == 0 ? 0 : 1;
}
