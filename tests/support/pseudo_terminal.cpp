#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qbconv::testing {

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  termios modes{};
  tcgetattr(slave_, &modes);
  modes.c_lflag &= ~ECHO;
  tcsetattr(slave_, TCSANOW, &modes);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  close(slave_);
  close(master_);
}

void PseudoTerminal::Type(std::string_view bytes) const {
  [[maybe_unused]] ssize_t written = write(master_, bytes.data(), bytes.size());
}

void PseudoTerminal::TypeAll(std::string_view bytes) {
  char buffer[4096];
  while (!bytes.empty()) {
    pollfd watch{master_, POLLOUT | POLLIN, 0};
    if (poll(&watch, 1, -1) <= 0) continue;
    if ((watch.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) output_.append(buffer, static_cast<size_t>(got));
    }
    if ((watch.revents & POLLOUT) == 0) continue;
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) bytes.remove_prefix(static_cast<size_t>(written));
  }
}

std::string PseudoTerminal::Output() {
  char buffer[4096];
  for (;;) {
    pollfd watch{master_, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) break;
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    output_.append(buffer, static_cast<size_t>(got));
  }
  return output_;
}

termios Modes(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

}  // namespace qbconv::testing
