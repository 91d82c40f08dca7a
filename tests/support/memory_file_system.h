// A file system held in memory, for tests: files are byte strings named as DOS sees them
// (upper case), and failures can be injected into every kind of call, or into the Nth call
// whatever its kind.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/file_system.h"

namespace qbconv {

// An in-memory FileSystem whose files are found by their upper-cased names.
class MemoryFileSystem : public FileSystem {
 public:
  // The kinds of call a FileSystem answers.
  enum class Call { kOpenForReading, kCreate, kRead, kWrite, kClose, kLength };

  // Puts a file holding `bytes` under `name`, replacing one of that name.
  void AddFile(const std::string& name, std::string bytes);
  // The bytes of file `name`, or nullptr when there is none.
  const std::string* FileBytes(const std::string& name) const;
  // Every later open or creation of `name` fails with `error`.
  void FailOpening(const std::string& name, ErrorCode error);
  // Every later read fails with `error`.
  void FailReads(ErrorCode error) { read_failure_ = error; }
  // Every later write fails with `error`, having written nothing.
  void FailWrites(ErrorCode error) { write_failure_ = error; }
  // Every later close reports `error` (the handle is closed all the same).
  void FailClosing(ErrorCode error) { close_failure_ = error; }
  // Every later length query fails with `error`.
  void FailLengths(ErrorCode error) { length_failure_ = error; }
  // Every later length query answers `extra` bytes more than the file holds, as when the file
  // shrinks right after it was measured: it is then shorter than the length noted at opening.
  void OverstateLengths(int64_t extra) { length_surplus_ = extra; }
  // The `nth` call from now on (1: the next one), whatever its kind, fails with `error`, once:
  // an open or a creation opens nothing, a read or a write moves no byte, a close closes the
  // handle and reports `error`, a length query measures nothing.
  void FailCall(int nth, ErrorCode error);
  // From now on at most `bytes` more bytes are written in all; then writes come up short.
  void LimitSpace(int64_t bytes) { space_left_ = bytes; }
  // One read delivers at most `bytes` bytes, whatever the caller asks for.
  void SetReadChunk(size_t bytes) { read_chunk_ = bytes; }
  // Called with the upper-cased name before every open for reading.
  void OnOpenForReading(std::function<void(const std::string&)> hook) { on_open_ = hook; }
  // Called with the kind of every call before it is answered.
  void OnCall(std::function<void(Call)> hook) { on_call_ = hook; }

  // The names of every open and creation asked for, in order.
  const std::vector<std::pair<std::string, std::string>>& AskedNames() const { return asked_; }
  // Handles open now.
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }
  // Read calls made so far.
  int ReadCalls() const { return read_calls_; }
  // Calls of every kind made so far.
  int Calls() const { return calls_; }

  // The FileSystem calls, on the files held here.
  OpenOutcome OpenForReading(const FileName& name) override;
  OpenOutcome Create(const FileName& name) override;
  TransferOutcome Read(FileHandle handle, std::span<char> block) override;
  TransferOutcome Write(FileHandle handle, std::string_view bytes) override;
  FileFailure Close(FileHandle handle) override;
  TransferOutcome Length(FileHandle handle) override;

 private:
  struct OpenEntry {
    std::string name;
    size_t position = 0;
  };

  std::map<std::string, std::string> files_;
  std::map<std::string, ErrorCode> open_failures_;
  std::map<FileHandle, OpenEntry> handles_;
  std::vector<std::pair<std::string, std::string>> asked_;
  std::function<void(const std::string&)> on_open_;
  std::function<void(Call)> on_call_;
  FileFailure read_failure_;
  FileFailure write_failure_;
  FileFailure close_failure_;
  FileFailure length_failure_;
  int64_t length_surplus_ = 0;
  int calls_ = 0;
  int failing_call_ = 0;  // the number of the call that fails once, 0 for none
  ErrorCode failing_call_error_ = ErrorCode::kInternalError;
  int64_t space_left_ = INT64_MAX;
  size_t read_chunk_ = SIZE_MAX;
  FileHandle next_handle_ = 3;
  int read_calls_ = 0;

  // Counts a call of `kind` and gives the failure injected into it (that of the failing
  // call, else `standing`).
  FileFailure Count(Call kind, FileFailure standing);
  // Notes the asked name and finds an injected failure for it.
  FileFailure Ask(const FileName& name);
  // A new handle on file `name`, at its first byte.
  FileHandle Open(const std::string& name);
};

}  // namespace qbconv
