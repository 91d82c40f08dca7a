#include "services/run_error.h"

#include <string_view>

namespace qbconv {

namespace {

// A stable number for a place in the program: the source file picks the thousands, the line
// the rest, so the same place always reports the same number.
int LocationOf(const ErrorPlace& where) {
  std::string_view file = where.file;
  size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<int>(hash % 97 + 1) * 1000 + where.line % 1000;
}

}  // namespace

ErrorTrap& ErrorTrap::Instance() {
  static ErrorTrap trap;
  return trap;
}

void ErrorTrap::Arm() {
  if (state_ == State::kNotArmed) state_ = State::kArmed;
}

void ErrorTrap::Raise(int number, int location) {
  error_number_ = number;
  if (state_ != State::kArmed) throw UnhandledRunError{number, location};
  state_ = State::kHandling;
  throw RunError{number, location};
}

void ErrorTrap::ResumeAt(ErrorPlace where) {
  if (state_ != State::kHandling) {
    // Raised as if while handling: no trap can take it.
    error_number_ = static_cast<int>(ErrorCode::kResumeWithoutError);
    throw UnhandledRunError{error_number_, LocationOf(where)};
  }
  state_ = State::kArmed;
  error_number_ = 0;
}

void ErrorTrap::Reset() {
  state_ = State::kNotArmed;
  error_number_ = 0;
}

void RaiseError(int number, ErrorPlace where) {
  ErrorTrap::Instance().Raise(number, LocationOf(where));
}

void RaiseError(ErrorCode code, ErrorPlace where) {
  ErrorTrap::Instance().Raise(static_cast<int>(code), LocationOf(where));
}

void ArmErrorTrap() {
  ErrorTrap::Instance().Arm();
}

int ErrorNumber() {
  return ErrorTrap::Instance().ErrorNumber();
}

void ResumeAt(ErrorPlace where) {
  ErrorTrap::Instance().ResumeAt(where);
}

}  // namespace qbconv
