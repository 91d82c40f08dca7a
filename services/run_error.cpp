/*
 * Moves the run-wide trap between its states and throws each raised number as one of two exception
 * types; the free functions forward to the single trap.
 */
#include "services/run_error.h"

namespace qbconv {

void ErrorTrap::Arm() {
  // Arming during handling changes nothing, so an error inside the handler still goes unhandled.
  if (state_ == State::kNotArmed) state_ = State::kArmed;
}

void ErrorTrap::Raise(int number) {
  error_number_ = number;
  if (state_ != State::kArmed) throw UnhandledRunError{number, place_};
  state_ = State::kHandling;
  throw RunError{number, place_};
}

void ErrorTrap::ResumeAt() {
  if (state_ != State::kHandling) {
    // Raised as if while handling: no trap can take it.
    error_number_ = static_cast<int>(ErrorCode::kResumeWithoutError);
    throw UnhandledRunError{error_number_, place_};
  }
  // Armed again, not disarmed: the next error reaches the handler without another Arm.
  state_ = State::kArmed;
  error_number_ = 0;
}

void ErrorTrap::Reset() {
  state_ = State::kNotArmed;
  error_number_ = 0;
  place_ = 0;
}

void RaiseError(int number) {
  ErrorTrap::Instance().Raise(number);
}

void RaiseError(ErrorCode code) {
  ErrorTrap::Instance().Raise(static_cast<int>(code));
}

void ArmErrorTrap() {
  ErrorTrap::Instance().Arm();
}

int ErrorNumber() {
  return ErrorTrap::Instance().ErrorNumber();
}

void ResumeAt() {
  ErrorTrap::Instance().ResumeAt();
}

}  // namespace qbconv
