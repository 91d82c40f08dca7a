// The host's file system as the text files see it: open by name, read a block, write,
// close, length. Every call answers with the run-time error its failure maps to instead of
// raising it, so that the caller decides when (and whether) the error is raised.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "services/run_error.h"

namespace qbconv {

// True for the characters that separate the folders of a name: \ just as /.
constexpr bool IsNameSeparator(char c) {
  return c == '\\' || c == '/';
}

// The host's name for an open file.
using FileHandle = int;

// The failure of a file system call, as the run-time error it maps to; empty on success.
using FileFailure = std::optional<ErrorCode>;

// A file name in the two spellings the file layer hands over.
struct FileName {
  std::string_view typed;  // as the program formed it (first 255 characters), case kept
  std::string_view upper;  // the same with a to z turned to upper case, as DOS would see it
};

// The outcome of opening or creating a file.
struct OpenOutcome {
  FileHandle handle = -1;  // valid only when there is no failure
  FileFailure failure;     // why the file could not be opened

  // A file opened as `opened`.
  static OpenOutcome Opened(FileHandle opened) { return {opened, std::nullopt}; }
  // A file that could not be opened because of `why`.
  static OpenOutcome Failed(FileFailure why) { return {-1, why}; }
};

// The outcome of a read, a write or a length query.
struct TransferOutcome {
  int64_t bytes = 0;    // bytes read or written (also on failure), or the file's length
  FileFailure failure;  // why the call failed

  // A call that moved (or measured) `count` bytes.
  static TransferOutcome Done(int64_t count) { return {count, std::nullopt}; }
  // A call that failed because of `why` after moving `count` bytes.
  static TransferOutcome Failed(FileFailure why, int64_t count = 0) { return {count, why}; }
};

// The line end every written line gets.
inline constexpr std::string_view kLineEnd = "\r\n";

// A run of lines to be written: the text of each in turn, without its line end.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Number of lines.
  virtual int Count() const = 0;
  // The text of line `index`, 0 to Count() - 1.
  virtual std::string_view Text(int index) const = 0;
  // The texts of lines `first` on, as many as fit in `texts` and the lines go, in one call;
  // returns how many were given.
  virtual size_t Texts(int first, std::span<std::string_view> texts) const = 0;
};

// The outcome of writing a run of lines.
struct LinesOutcome {
  int lines = 0;            // lines handed over whole, text and line end
  FileFailure failure;      // why the next line failed
  bool fell_short = false;  // the next line could not be handed over whole, with no failure

  // Every one of `count` lines handed over.
  static LinesOutcome Done(int count) { return {count, std::nullopt, false}; }
};

// The calls the text files make of the host's file system.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading only, positioned at its first byte.
  virtual OpenOutcome OpenForReading(const FileName& name) = 0;
  // Creates a file for writing, emptying an existing one of that name.
  virtual OpenOutcome Create(const FileName& name) = 0;
  // Reads at most `block.size()` bytes at the current position; 0 bytes at the physical end.
  virtual TransferOutcome Read(FileHandle handle, std::span<char> block) = 0;
  // Writes `bytes` at the current position; fewer bytes written than asked is a short write.
  virtual TransferOutcome Write(FileHandle handle, std::string_view bytes) = 0;
  // Writes each line of `lines` in turn: its text, if any, then kLineEnd, each handed over
  // whole before the next, as Write does; stops at the first piece that fails or falls
  // short. Made of Write calls unless the host has a faster way.
  virtual LinesOutcome WriteLines(FileHandle handle, const LineSource& lines);
  // Closes the handle; it is gone even when a failure is reported.
  virtual FileFailure Close(FileHandle handle) = 0;
  // The file's length in bytes as it stands now.
  virtual TransferOutcome Length(FileHandle handle) = 0;
};

}  // namespace qbconv
