// Telling which error an action raised, with the trap armed as in a run.
#pragma once

#include "services/run_error.h"

namespace qbconv::testing {

// Runs `action` with the trap armed as in a run; gives the number of the error it raised
// (0 for none) and leaves the trap as at the start of a run.
template <typename Action>
int ErrorOf(Action action) {
  ErrorTrap::Instance().Reset();
  ErrorTrap::Instance().Arm();
  int number = 0;
  try {
    action();
  } catch (const RunError& error) {
    number = error.number;
  }
  ErrorTrap::Instance().Reset();
  return number;
}

}  // namespace qbconv::testing
