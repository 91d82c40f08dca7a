/*
 * Plays the user's side of a terminal through the master end, while the code under test works on
 * the slave end. Typed bytes go into the master, and what the console sends is gathered in one
 * growing text by both TypeAll and Output. Output finds the end of what was sent by writing a mark
 * through a second slave handle and reading until it comes back. That text has no lock, so TypeAll
 * on a thread of its own must be finished before Output is called.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace qbconv::testing {

namespace {

// What Output sends after the terminal's output to know that it has all of it: an APC string
// that nothing under test sends.
constexpr std::string_view kOutputMark = "\x1b_qbconv test: end of output\x1b\\";

}  // namespace

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  // This handle must not block: with the terminal's buffer full, a blocking write of the mark
  // would wait for a reader that is this same thread.
  mark_writer_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0 || mark_writer_ < 0) std::abort();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  termios modes{};
  tcgetattr(slave_, &modes);
  modes.c_lflag &= ~ECHO;
  tcsetattr(slave_, TCSANOW, &modes);
  // The master does not block either, so a full input queue gives a short or failed write, which
  // TypeAll makes up for by polling again.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  close(mark_writer_);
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
    // Output is drained while typing because a console stuck writing to a full terminal would stop
    // reading its keys, and both sides would wait for ever.
    if ((watch.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) output_.append(buffer, static_cast<size_t>(got));
    }
    if ((watch.revents & POLLOUT) == 0) continue;
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) bytes.remove_prefix(static_cast<size_t>(written));
  }
}

bool PseudoTerminal::AwaitWaiting(int count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // A look at the terminal side first has the host pass on what was typed so far.
    pollfd look{slave_, POLLIN, 0};
    poll(&look, 1, 0);
    int waiting = 0;
    // FIONREAD tells how many bytes are waiting without taking them from the console.
    if (ioctl(slave_, FIONREAD, &waiting) != 0) return false;
    if (waiting >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string PseudoTerminal::Output() {
  // While the terminal's buffer is full, reading it makes room for the rest of the mark.
  const size_t start = output_.size();
  std::string_view mark_left = kOutputMark;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!mark_left.empty()) {
      const ssize_t written = write(mark_writer_, mark_left.data(), mark_left.size());
      if (written > 0) mark_left.remove_prefix(static_cast<size_t>(written));
    }
    pollfd watch{master_, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    output_.append(buffer, static_cast<size_t>(got));
    // The mark may arrive split over several reads, so the gathered text is searched, not just the
    // last piece.
    const size_t mark = output_.find(kOutputMark, start);
    if (mark_left.empty() && mark != std::string::npos) {
      // The mark is taken out again, so the text holds only what the console sent.
      output_.erase(mark, kOutputMark.size());
      return output_;
    }
  }
  ADD_FAILURE() << "the terminal never passed on what was sent to it";
  return output_;
}

termios Modes(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  // The fields are compared one by one; line speeds do not count.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

}  // namespace qbconv::testing
