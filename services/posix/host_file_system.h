// The host's own file system, reached through POSIX calls. DOS names are found on a host
// that tells letter case apart: `\` separates like `/`, name bytes of 128 and over are taken
// as code page 437 and spelt in UTF-8, and each part of the path is looked up without regard
// to ASCII case (the entry spelt exactly as typed wins, else the first match in byte order).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/file_system.h"

namespace qbconv {

// The run-time error that a host errno value stands for (ENOENT is taken as a missing file).
ErrorCode HostErrorToRunError(int error_number);

// Where a DOS name leads on the host, or why it leads nowhere.
struct HostPath {
  std::string path;     // the host path to open, valid only without a failure
  FileFailure failure;  // 64 for a NUL byte, 53 for a missing file, 76 for a missing directory
};

// Finds the host path for `typed`; for `creating`, a missing last part keeps its typed spelling.
HostPath FindHostPath(std::string_view typed, bool creating);

// The FileSystem of the host the tool runs on.
class HostFileSystem : public FileSystem {
 public:
  // The FileSystem calls, made with open, read, write, close and fstat.
  OpenOutcome OpenForReading(const FileName& name) override;
  OpenOutcome Create(const FileName& name) override;
  TransferOutcome Read(FileHandle handle, std::span<char> block) override;
  TransferOutcome Write(FileHandle handle, std::string_view bytes) override;
  // One write per piece as a rule, straight from the loop over the lines.
  LinesOutcome WriteLines(FileHandle handle, const LineSource& lines) override;
  FileFailure Close(FileHandle handle) override;
  TransferOutcome Length(FileHandle handle) override;

 private:
  // Every file opened for reading, by device and inode: a target that is one of them (through
  // a link) would destroy the source, so creating it is refused.
  std::vector<std::pair<dev_t, ino_t>> files_read_;
};

}  // namespace qbconv
