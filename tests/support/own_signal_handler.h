// The test's own signal handler, set before the code under test takes a signal over, so
// that a test can tell whether the code gave the signal back.
#pragma once

#include <signal.h>

#include <csignal>

namespace qbconv::testing {

// How often OwnHandler ran.
inline volatile std::sig_atomic_t own_handler_calls = 0;

// The test's own handler: counts its calls.
inline void OwnHandler(int /*signal_number*/) {
  own_handler_calls = own_handler_calls + 1;
}

// Sets OwnHandler on `signal_number` (without SA_RESTART) for the object's life, and puts
// back what was set before when it goes.
class OwnHandlerOn {
 public:
  explicit OwnHandlerOn(int signal_number) : signal_number_(signal_number) {
    struct sigaction own {};
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    sigaction(signal_number, &own, &before_);
  }
  ~OwnHandlerOn() { sigaction(signal_number_, &before_, nullptr); }
  OwnHandlerOn(const OwnHandlerOn&) = delete;
  OwnHandlerOn& operator=(const OwnHandlerOn&) = delete;

 private:
  int signal_number_;
  struct sigaction before_ {};
};

// What is set for `signal_number` now.
inline struct sigaction ActionOf(int signal_number) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action;
}

}  // namespace qbconv::testing
