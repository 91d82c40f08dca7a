// A clock that a test drives, for the key waits of the POSIX front ends: the tool's own
// timeouts run out at once, in the clock's time, and the test reads how long each was.
#pragma once

#include <poll.h>

#include <chrono>
#include <vector>

#include "services/posix/wait_clock.h"

namespace qbconv::testing {

// Its time stands still but for the waits: a wait with a deadline looks once whether input is
// there and, when none is, moves the time on to its deadline at once; so does a wait until a
// time. A wait without a deadline waits for real, for input that the test sends. Input that a
// test sent before a wait with a deadline is there for its look: a pipe holds what was written
// at once, and a look at a terminal side first takes in what was typed on the terminal.
class DrivenClock final : public WaitClock {
 public:
  TimePoint Now() override { return now_; }

  int WaitForInput(pollfd* watch, int count, TimePoint deadline) override {
    const int ready = poll(watch, static_cast<nfds_t>(count), deadline == kNoDeadline ? -1 : 0);
    if (ready == 0) PassTo(deadline);
    return ready;
  }

  void WaitUntil(TimePoint deadline) override { PassTo(deadline); }

  // How long each wait that moved the time on lasted, in their order (a look at input that
  // waits for nothing is none).
  const std::vector<std::chrono::milliseconds>& waits() const { return waits_; }

 private:
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
  std::vector<std::chrono::milliseconds> waits_;

  void PassTo(TimePoint deadline) {
    if (deadline <= now_) return;
    waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now_));
    now_ = deadline;
  }
};

}  // namespace qbconv::testing
