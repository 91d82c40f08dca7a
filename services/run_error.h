// Numbered run-time errors and the run-wide error trap.
//
// A failing operation calls RaiseError, which never returns: it throws. When the trap is
// armed the error travels as a RunError to the handler (the trap is then "handling" until
// ResumeAt); when the trap is not armed, or is already handling, it travels as an
// UnhandledRunError, and whoever catches it writes the ErrorReport and ends the run.
// The stack unwinding gives every fresh value of the abandoned statement back to the pool.
#pragma once

#include <cstdint>

namespace qbconv {

// Every error number the tool can raise; no number has a message text.
enum class ErrorCode : uint8_t {
  kIllegalFunctionCall = 5,   // negative substring length or start below 1; colour out of range
  kOverflow = 6,              // a number did not fit a 16-bit integer
  kOutOfMemory = 7,           // too many array elements, no memory for a table, host ENOMEM
  kSubscriptOutOfRange = 9,   // array bounds reversed; a source line without a slot
  kDuplicateDefinition = 10,  // an array created twice
  kOutOfStringSpace = 14,     // no room in the text pool
  kStringTooLong = 15,        // a text longer than 32,767 bytes
  kResumeWithoutError = 20,   // ResumeAt while no error is handled
  kOutOfPaper = 27,           // printer out of paper
  kInternalError = 51,        // any other host failure
  kBadFileNumber = 52,        // file number not open
  kFileNotFound = 53,         // mode I on a missing file
  kBadFileMode = 54,          // empty mode, or the file opened in the other mode
  kFileAlreadyOpen = 55,      // file number already open
  kDeviceIoError = 57,        // unit not recognised, general failure
  kDiskFull = 61,             // fewer bytes written than asked
  kInputPastEnd = 62,         // no data byte left to read
  kBadFileName = 64,          // empty name, or one the host cannot take
  kTooManyFiles = 67,         // too many open files on the host
  kPermissionDenied = 70,     // write-protected disk, read-only file system
  kDiskNotReady = 71,         // drive not ready
  kDiskMediaError = 72,       // data, seek or read/write fault
  kRenameAcrossDisks = 74,    // not the same device
  kPathFileAccessError = 75,  // access denied, a directory where a file was meant
  kPathNotFound = 76,         // a directory of the path is missing
};

// An error on its way to the armed trap's handler.
struct RunError {
  int number;    // the error number, below 256
  int location;  // the place of the step that was in progress when it was raised
};

// An error that no trap can take: its catcher writes the ErrorReport and ends the run.
struct UnhandledRunError {
  int number;
  int location;
};

// The run-wide trap: not armed, armed or handling.
class ErrorTrap {
 public:
  enum class State { kNotArmed, kArmed, kHandling };

  // The one trap of the process.
  static ErrorTrap& Instance();

  // Arms the trap; from now on raised errors reach its handler.
  void Arm();
  // Leaves the handling state; raises error 20 (unhandled) when nothing is being handled.
  void ResumeAt();
  // Throws the error at the place of the step in progress: as RunError when armed (entering
  // handling), else as UnhandledRunError.
  [[noreturn]] void Raise(int number);
  // Notes `place` as the step in progress; every error raised from now on reports it.
  void MarkPlace(int place) { place_ = place; }
  // The place of the step in progress (0 before any step is marked).
  int Place() const { return place_; }

  State state() const { return state_; }
  // The number of the error being handled; 0 when none is.
  int ErrorNumber() const { return error_number_; }
  // Back to the state at the start of a run (not armed, ErrorNumber 0, place 0).
  void Reset();

 private:
  State state_ = State::kNotArmed;
  int error_number_ = 0;
  int place_ = 0;  // a plain number, so that raising an error allocates nothing
};

// Raises error `number` at the place of the step in progress; never returns.
[[noreturn]] void RaiseError(int number);
// Raises `code` at the place of the step in progress; never returns.
[[noreturn]] void RaiseError(ErrorCode code);
// Arms the run-wide trap.
void ArmErrorTrap();
// The number of the error being handled (0 when none is).
int ErrorNumber();
// Ends the handling of the current error (error 20 when none is handled).
void ResumeAt();
// The one trap of the process, ready before anything runs.
inline constinit ErrorTrap the_error_trap;

inline ErrorTrap& ErrorTrap::Instance() {
  return the_error_trap;
}

// Notes `place` as the step in progress: the location every error raised from now on reports,
// whichever service raises it. The conversion numbers its steps (conversion/error_places.h).
inline void MarkErrorPlace(int place) {
  ErrorTrap::Instance().MarkPlace(place);
}
// The place of the step in progress.
inline int CurrentErrorPlace() {
  return ErrorTrap::Instance().Place();
}

}  // namespace qbconv
