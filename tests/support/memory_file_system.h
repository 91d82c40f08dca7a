// A file system held in memory, for tests: files are byte strings named as DOS sees them
// (upper case), and failures can be injected into every kind of call.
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
  // From now on at most `bytes` more bytes are written in all; then writes come up short.
  void LimitSpace(int64_t bytes) { space_left_ = bytes; }
  // One read delivers at most `bytes` bytes, whatever the caller asks for.
  void SetReadChunk(size_t bytes) { read_chunk_ = bytes; }
  // Called with the upper-cased name before every open for reading.
  void OnOpenForReading(std::function<void(const std::string&)> hook) { on_open_ = hook; }

  // The names of every open and creation asked for, in order.
  const std::vector<std::pair<std::string, std::string>>& AskedNames() const { return asked_; }
  // Handles open now.
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }
  // Read calls made so far.
  int ReadCalls() const { return read_calls_; }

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
  FileFailure read_failure_;
  FileFailure write_failure_;
  FileFailure close_failure_;
  int64_t space_left_ = INT64_MAX;
  size_t read_chunk_ = SIZE_MAX;
  FileHandle next_handle_ = 3;
  int read_calls_ = 0;

  // Notes the asked name and finds an injected failure for it.
  FileFailure Ask(const FileName& name);
  // A new handle on file `name`, at its first byte.
  FileHandle Open(const std::string& name);
};

}  // namespace qbconv
