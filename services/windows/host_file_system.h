// The host's own file system on Windows, reached through CreateFileW and its companions. Names
// are the typed bytes read as code page 437 and handed over in UTF-16; case, separators and
// drive letters are the host's own. A name with a reserved device name in it (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension or a colon) never reaches the
// host: it is refused as a bad file name, so that a run neither waits on a device nor prints
// to one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_system.h"

namespace qbconv {

// The run-time error that a Windows error code (GetLastError) stands for.
ErrorCode HostErrorToRunError(uint32_t error_code);

// The UTF-16 spelling of a typed name: ASCII bytes stand for themselves, bytes of 128 and over
// for their code page 437 characters.
std::wstring HostSpelling(std::string_view typed);

// True when `typed` names a device rather than a disk file: a part of it (between separators
// and colons) is a reserved device name, with any extension or blanks before one, or it lies
// in the device namespace (\\.\).
bool NamesADevice(std::string_view typed);

// What the host answered when asked which file a handle leads to, whatever name or link
// reached it; an answer the host could not give is missing.
struct FileIdentity {
  // The 128-bit identity (GetFileInformationByHandleEx with FileIdInfo).
  struct Id {
    uint64_t volume_serial = 0;
    std::array<uint8_t, 16> file_id{};
    bool operator==(const Id&) const = default;
  };
  // The volume serial number and the 64-bit file index (GetFileInformationByHandle).
  struct Index {
    uint32_t volume_serial = 0;
    uint64_t file_index = 0;
    bool operator==(const Index&) const = default;
  };
  std::optional<Id> id;
  std::optional<Index> index;
};

// True when the answers show `a` and `b` to be one file: their 128-bit identities are equal
// where both have one (an id of all zeros is none), otherwise their volume serials and file
// indexes where both have an index that is not 0 (some network and virtual drives report 0 for
// every file); false where the answers cannot tell.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// True when the file a target's open reached is one of the files read, `sources`: never when
// the open has just created it, otherwise as SameFile tells.
bool TargetIsASource(bool created_by_the_open, const FileIdentity& target,
                     std::span<const FileIdentity> sources);

// The FileSystem of the Windows host the tool runs on. While it exists, the system shows no
// dialogue for a drive that is not ready or a write-protected disk: such a call simply fails.
class HostFileSystem : public FileSystem {
 public:
  // Turns the system's error dialogues off, keeping the error mode found.
  HostFileSystem();
  // Closes what is still open and gives the error mode found back.
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  // The FileSystem calls, made with CreateFileW, ReadFile, WriteFile, CloseHandle and
  // GetFileSizeEx.
  OpenOutcome OpenForReading(const FileName& name) override;
  OpenOutcome Create(const FileName& name) override;
  TransferOutcome Read(FileHandle handle, std::span<char> block) override;
  TransferOutcome Write(FileHandle handle, std::string_view bytes) override;
  FileFailure Close(FileHandle handle) override;
  TransferOutcome Length(FileHandle handle) override;

 private:
  unsigned previous_error_mode_;
  std::vector<void*> handles_;  // the host's handles by FileHandle; null for a closed slot
  // Every file opened for reading: a target that is one of them (through a link) would destroy
  // the source, so creating it is refused.
  std::vector<FileIdentity> files_read_;

  // The FileHandle for a newly opened host handle.
  FileHandle Keep(void* host_handle);
  // The host's handle of `handle`; null when it is not open.
  void* HostHandle(FileHandle handle) const;
};

}  // namespace qbconv
