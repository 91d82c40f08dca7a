#include "services/windows/host_file_system.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

// The device names Windows reserves in every folder. COM and LPT take a digit 1 to 9 or one of
// the superscripts 1 to 3; code page 437 has only the superscript 2, byte 0xFD.
bool IsReservedDeviceName(std::string_view base) {
  constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view name : kPlain) {
    if (EqualIgnoringAsciiCase(base, name)) return true;
  }
  if (base.size() != 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!EqualIgnoringAsciiCase(stem, "COM") && !EqualIgnoringAsciiCase(stem, "LPT")) return false;
  const char unit = base[3];
  return (unit >= '1' && unit <= '9') || static_cast<uint8_t>(unit) == 0xFD;
}

// True when `typed` begins with a drive letter that the host does not have ("Q:" on a host
// without a drive Q), which DOS calls an invalid drive.
bool NamesAMissingDrive(std::string_view typed) {
  if (typed.size() < 2 || typed[1] != ':') return false;
  const char letter = AsciiUpper(typed[0]);
  if (letter < 'A' || letter > 'Z') return false;
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

// Why `typed` cannot be handed to the host at all, if it cannot.
FileFailure RefusedName(std::string_view typed) {
  if (typed.find('\0') != std::string_view::npos || NamesADevice(typed)) {
    return ErrorCode::kBadFileName;
  }
  if (NamesAMissingDrive(typed)) return ErrorCode::kFileNotFound;
  return std::nullopt;
}

// What the host answers about where the handle leads.
FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  FILE_ID_INFO id_information{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_information, sizeof id_information)) {
    FileIdentity::Id& id = identity.id.emplace();
    id.volume_serial = id_information.VolumeSerialNumber;
    static_assert(sizeof id_information.FileId.Identifier == sizeof id.file_id);
    std::copy_n(id_information.FileId.Identifier, id.file_id.size(), id.file_id.begin());
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information)) {
    identity.index = FileIdentity::Index{
        information.dwVolumeSerialNumber,
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  }
  return identity;
}

// Closes a target that is refused after its open; one the open has just created goes again.
void CloseRefusedTarget(HANDLE handle, bool created, const std::wstring& spelt) {
  CloseHandle(handle);
  if (created) DeleteFileW(spelt.c_str());
}

// The failure of the call that just failed, or of a handle that is not a disk file.
FileFailure LastFailure() {
  return HostErrorToRunError(GetLastError());
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  auto known_id = [](const std::optional<FileIdentity::Id>& id) {
    return id && std::any_of(id->file_id.begin(), id->file_id.end(),
                             [](uint8_t byte) { return byte != 0; });
  };
  if (known_id(a.id) && known_id(b.id)) return *a.id == *b.id;
  auto known_index = [](const std::optional<FileIdentity::Index>& index) {
    return index && index->file_index != 0;
  };
  if (known_index(a.index) && known_index(b.index)) return *a.index == *b.index;
  return false;
}

bool TargetIsASource(bool created_by_the_open, const FileIdentity& target,
                     std::span<const FileIdentity> sources) {
  if (created_by_the_open) return false;  // no file read can be one that did not exist
  return std::any_of(sources.begin(), sources.end(),
                     [&](const FileIdentity& source) { return SameFile(target, source); });
}

ErrorCode HostErrorToRunError(uint32_t error_code) {
  switch (error_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
      return ErrorCode::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:   // a server of the path that is not there
    case ERROR_BAD_NET_NAME:  // a share of the path that is not there
      return ErrorCode::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrorCode::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:  // another program holds the file: no access to it now
    case ERROR_LOCK_VIOLATION:
      return ErrorCode::kPathFileAccessError;
    case ERROR_NOT_SAME_DEVICE:
      return ErrorCode::kRenameAcrossDisks;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ErrorCode::kOutOfMemory;
    case ERROR_WRITE_PROTECT:
      return ErrorCode::kPermissionDenied;
    case ERROR_NOT_READY:
      return ErrorCode::kDiskNotReady;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
      return ErrorCode::kDiskMediaError;
    case ERROR_BAD_UNIT:
    case ERROR_GEN_FAILURE:
      return ErrorCode::kDeviceIoError;
    case ERROR_OUT_OF_PAPER:
      return ErrorCode::kOutOfPaper;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return ErrorCode::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorCode::kBadFileName;
    default:
      return ErrorCode::kInternalError;
  }
}

std::wstring HostSpelling(std::string_view typed) {
  std::wstring spelt;
  spelt.reserve(typed.size());
  for (char c : typed) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      spelt.push_back(static_cast<wchar_t>(byte));
      continue;
    }
    const char32_t glyph = Cp437ToUnicode(byte);  // every glyph of the set lies in the BMP
    spelt.push_back(static_cast<wchar_t>(glyph));
  }
  return spelt;
}

bool NamesADevice(std::string_view typed) {
  // The device namespace: \\.\anything.
  if (typed.size() >= 4 && IsNameSeparator(typed[0]) && IsNameSeparator(typed[1]) &&
      typed[2] == '.' && IsNameSeparator(typed[3])) {
    return true;
  }
  // Any part between separators and colons: "nul.bas", "LPT1:", "NUL:x", "CON\\x.bas". The
  // host ignores an extension and the blanks before it ("CON .BAS").
  size_t start = 0;
  while (start <= typed.size()) {
    size_t end = start;
    while (end < typed.size() && !IsNameSeparator(typed[end]) && typed[end] != ':') ++end;
    std::string_view base = typed.substr(start, end - start);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (IsReservedDeviceName(base)) return true;
    start = end + 1;
  }
  return false;
}

HostFileSystem::HostFileSystem() {
  previous_error_mode_ = GetErrorMode();
  SetErrorMode(previous_error_mode_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

HostFileSystem::~HostFileSystem() {
  for (void* handle : handles_) {
    if (handle != nullptr) CloseHandle(handle);
  }
  SetErrorMode(previous_error_mode_);
}

OpenOutcome HostFileSystem::OpenForReading(const FileName& name) {
  if (const FileFailure refused = RefusedName(name.typed)) return OpenOutcome::Failed(refused);
  const std::wstring spelt = HostSpelling(name.typed);
  HANDLE handle = CreateFileW(spelt.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenOutcome::Failed(LastFailure());
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    // A pipe or a device reached by another name: never waited on.
    CloseHandle(handle);
    return OpenOutcome::Failed(ErrorCode::kBadFileName);
  }
  files_read_.push_back(IdentityOf(handle));
  return OpenOutcome::Opened(Keep(handle));
}

OpenOutcome HostFileSystem::Create(const FileName& name) {
  if (const FileFailure refused = RefusedName(name.typed)) return OpenOutcome::Failed(refused);
  const std::wstring spelt = HostSpelling(name.typed);
  // Opened without emptying it first, so that a target that turns out to be a source is
  // refused with its bytes intact.
  HANDLE handle = CreateFileW(spelt.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenOutcome::Failed(LastFailure());
  // Asked at once: the open of an existing file says so, one that created the file does not.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseRefusedTarget(handle, created, spelt);
    return OpenOutcome::Failed(ErrorCode::kBadFileName);
  }
  if (TargetIsASource(created, IdentityOf(handle), files_read_)) {
    CloseRefusedTarget(handle, created, spelt);
    return OpenOutcome::Failed(ErrorCode::kPathFileAccessError);
  }
  if (!SetEndOfFile(handle)) {
    const FileFailure failure = LastFailure();
    CloseRefusedTarget(handle, created, spelt);
    return OpenOutcome::Failed(failure);
  }
  return OpenOutcome::Opened(Keep(handle));
}

TransferOutcome HostFileSystem::Read(FileHandle handle, std::span<char> block) {
  HANDLE host = HostHandle(handle);
  if (host == nullptr) return TransferOutcome::Failed(ErrorCode::kInternalError);
  DWORD got = 0;
  if (!ReadFile(host, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return TransferOutcome::Done(0);
    return TransferOutcome::Failed(HostErrorToRunError(error));
  }
  return TransferOutcome::Done(got);
}

TransferOutcome HostFileSystem::Write(FileHandle handle, std::string_view bytes) {
  HANDLE host = HostHandle(handle);
  if (host == nullptr) return TransferOutcome::Failed(ErrorCode::kInternalError);
  int64_t total = 0;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(host, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return TransferOutcome::Failed(LastFailure(), total + written);
    }
    if (written == 0) break;  // no progress: the caller sees a short write
    total += written;
    bytes.remove_prefix(written);
  }
  return TransferOutcome::Done(total);
}

FileFailure HostFileSystem::Close(FileHandle handle) {
  HANDLE host = HostHandle(handle);
  if (host == nullptr) return ErrorCode::kInternalError;
  handles_[static_cast<size_t>(handle)] = nullptr;
  if (!CloseHandle(host)) return LastFailure();
  return std::nullopt;
}

TransferOutcome HostFileSystem::Length(FileHandle handle) {
  HANDLE host = HostHandle(handle);
  if (host == nullptr) return TransferOutcome::Failed(ErrorCode::kInternalError);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(host, &size)) return TransferOutcome::Failed(LastFailure());
  return TransferOutcome::Done(size.QuadPart);
}

FileHandle HostFileSystem::Keep(void* host_handle) {
  for (size_t slot = 0; slot < handles_.size(); ++slot) {
    if (handles_[slot] == nullptr) {
      handles_[slot] = host_handle;
      return static_cast<FileHandle>(slot);
    }
  }
  handles_.push_back(host_handle);
  return static_cast<FileHandle>(handles_.size() - 1);
}

void* HostFileSystem::HostHandle(FileHandle handle) const {
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[static_cast<size_t>(handle)];
}

}  // namespace qbconv
