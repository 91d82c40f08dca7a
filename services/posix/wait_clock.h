// The clock that the key waits of a run read and wait on, handed to them: the host's steady
// clock in the tool, a clock of the test's own in tests, so that a timeout of the tool's own
// (the lone Esc, the cursor query, the tone) runs out without a test waiting for it in real
// time.
#pragma once

#include <poll.h>

#include <chrono>

namespace qbconv {

// A clock to read and to wait on.
class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The deadline of a wait that waits for ever.
  static constexpr TimePoint kNoDeadline = TimePoint::max();

  virtual ~WaitClock() = default;
  // The time now.
  virtual TimePoint Now() = 0;
  // Waits until one of the `count` entries of `watch` is ready or `deadline` has come, and
  // answers as poll does: the entries ready, 0 when the deadline came first, -1 with errno
  // set (EINTR when a signal came).
  virtual int WaitForInput(pollfd* watch, int count, TimePoint deadline) = 0;
  // Waits until `deadline` has come.
  virtual void WaitUntil(TimePoint deadline) = 0;
};

// The host's steady clock: poll waits on it to the millisecond (rounded down), and sleeping.
WaitClock& SystemWaitClock();

}  // namespace qbconv
