#include "services/posix/wait_clock.h"

#include <algorithm>
#include <climits>
#include <new>
#include <thread>

namespace qbconv {

namespace {

// The host's steady clock.
class SystemClock final : public WaitClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  int WaitForInput(pollfd* watch, int count, TimePoint deadline) override {
    int wait_ms = -1;
    if (deadline != kNoDeadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
      wait_ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    return poll(watch, static_cast<nfds_t>(count), wait_ms);
  }

  void WaitUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

WaitClock& SystemWaitClock() {
  // Never destroyed, and in no memory asked of the host: a console that a static object holds
  // may still wait while the process exits.
  alignas(SystemClock) static unsigned char room[sizeof(SystemClock)];
  static SystemClock* const clock = new (room) SystemClock;
  return *clock;
}

}  // namespace qbconv
