// Telling which error an action raised, with the trap armed as in a run, for the tests and
// the fuzz targets alike.
#pragma once

#include "services/run_error.h"

namespace qbconv::testing {

// Puts the trap in the state a run gives it before its first output: armed, no error.
inline void ArmTrapAsAtRunStart() {
  ErrorTrap::Instance().Reset();
  ArmErrorTrap();
}

// Runs `action` with the trap armed as in a run and gives the number of the error that
// reached the trap (0 for none); the trap is left armed, as at the start of a run.
template <typename Action>
int ErrorOf(Action action) {
  ArmTrapAsAtRunStart();
  int number = 0;
  try {
    action();
  } catch (const RunError& error) {
    number = error.number;
  }
  ArmTrapAsAtRunStart();
  return number;
}

}  // namespace qbconv::testing
