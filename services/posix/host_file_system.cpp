#include "services/posix/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

// One part of a DOS name as the host spells it: bytes of 128 and over become UTF-8.
std::string HostSpelling(std::string_view part) {
  std::string spelt;
  for (char c : part) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80) {
      AppendCp437AsUtf8(spelt, byte);
    } else {
      spelt.push_back(c);
    }
  }
  return spelt;
}

// The parts between separators; a name ending in a separator ends in ".", the folder itself.
std::vector<std::string> SplitParts(std::string_view typed) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= typed.size()) {
    size_t end = start;
    while (end < typed.size() && !IsNameSeparator(typed[end])) ++end;
    if (end > start) parts.push_back(HostSpelling(typed.substr(start, end - start)));
    start = end + 1;
  }
  if (!typed.empty() && IsNameSeparator(typed.back())) parts.emplace_back(".");
  return parts;
}

std::string Join(const std::string& folder, const std::string& part) {
  if (folder.empty()) return part;
  if (folder.back() == '/') return folder + part;
  return folder + "/" + part;
}

// The errors of a folder that cannot be searched.
ErrorCode FolderError(int error_number) {
  if (error_number == ENOENT || error_number == ENOTDIR) return ErrorCode::kPathNotFound;
  return HostErrorToRunError(error_number);
}

// The entry of `folder` that `part` names: the exact spelling if it exists, else the first
// entry in byte order that equals it ignoring ASCII case; nothing when none does.
struct EntryLookup {
  std::optional<std::string> entry;
  FileFailure failure;
};

EntryLookup FindEntry(const std::string& folder, const std::string& part) {
  if (part == "." || part == "..") return {part, std::nullopt};
  struct stat status {};
  if (lstat(Join(folder, part).c_str(), &status) == 0) return {part, std::nullopt};
  if (errno != ENOENT) return {std::nullopt, FolderError(errno)};
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) {
    if (errno == ENOMEM) return {std::nullopt, ErrorCode::kOutOfMemory};
    // A folder that may be searched but not listed: no other spelling can be found, so the
    // name is used as typed, as a shell would.
    return {std::nullopt, std::nullopt};
  }
  std::optional<std::string> best;
  while (const dirent* item = readdir(directory)) {
    std::string_view candidate = item->d_name;
    if (EqualIgnoringAsciiCase(candidate, part) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  closedir(directory);
  return {best, std::nullopt};
}

// True when `path` is a symbolic link whose target lies in a folder that does not exist.
bool LinksIntoMissingFolder(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
  target.resize(static_cast<size_t>(length));
  const size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) return false;  // beside the link, in a folder that exists
  std::string folder = target.substr(0, slash + 1);
  if (folder.front() != '/') {
    const size_t link_slash = path.find_last_of('/');
    if (link_slash != std::string::npos) folder = path.substr(0, link_slash + 1) + folder;
  }
  return stat(folder.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int RetryingOpen(const std::string& path, int flags, mode_t permissions = 0) {
  int handle;
  do {
    handle = open(path.c_str(), flags, permissions);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

}  // namespace

ErrorCode HostErrorToRunError(int error_number) {
  switch (error_number) {
    case ENOENT:
      return ErrorCode::kFileNotFound;
    case ENOTDIR:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ErrorCode::kPathFileAccessError;
    case EROFS:
      return ErrorCode::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file-size limit of the process or the file system: no more room
      return ErrorCode::kDiskFull;
    case EMFILE:
    case ENFILE:
      return ErrorCode::kTooManyFiles;
    case EIO:
      return ErrorCode::kDiskMediaError;
#ifdef ENOMEDIUM
    case ENOMEDIUM:  // a removable drive without its medium
      return ErrorCode::kDiskNotReady;
#endif
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    case EXDEV:
      return ErrorCode::kRenameAcrossDisks;
    case ENAMETOOLONG:
      return ErrorCode::kBadFileName;
    default:
      return ErrorCode::kInternalError;
  }
}

HostPath FindHostPath(std::string_view typed, bool creating) {
  if (typed.find('\0') != std::string_view::npos) return {"", ErrorCode::kBadFileName};
  std::vector<std::string> parts = SplitParts(typed);
  if (parts.empty() && !typed.empty()) return {"/", std::nullopt};  // the name is only separators
  std::string path = !typed.empty() && IsNameSeparator(typed.front()) ? "/" : "";
  for (size_t index = 0; index < parts.size(); ++index) {
    bool last = index + 1 == parts.size();
    EntryLookup found = FindEntry(path, parts[index]);
    if (found.failure) return {"", found.failure};
    if (!found.entry) {
      if (!last) return {"", ErrorCode::kPathNotFound};
      if (!creating) return {"", ErrorCode::kFileNotFound};
      found.entry = parts[index];
    }
    path = Join(path, *found.entry);
  }
  return {path, std::nullopt};
}

OpenOutcome HostFileSystem::OpenForReading(const FileName& name) {
  HostPath found = FindHostPath(name.typed, false);
  if (found.failure) return OpenOutcome::Failed(found.failure);
  // Not blocking, so that a pipe without a writer cannot hang the run.
  int handle = RetryingOpen(found.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) {
    // The entry was found, so a missing file here is a link that leads nowhere.
    if (errno == ENOENT && LinksIntoMissingFolder(found.path)) {
      return OpenOutcome::Failed(ErrorCode::kPathNotFound);
    }
    return OpenOutcome::Failed(HostErrorToRunError(errno));
  }
  struct stat status {};
  if (fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
    int error_number = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(handle);
    return OpenOutcome::Failed(HostErrorToRunError(error_number));
  }
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  files_read_.emplace_back(status.st_dev, status.st_ino);
  return OpenOutcome::Opened(handle);
}

OpenOutcome HostFileSystem::Create(const FileName& name) {
  HostPath found = FindHostPath(name.typed, true);
  if (found.failure) return OpenOutcome::Failed(found.failure);
  struct stat existing {};
  if (stat(found.path.c_str(), &existing) == 0) {
    for (const auto& [device, inode] : files_read_) {
      if (existing.st_dev == device && existing.st_ino == inode) {
        return OpenOutcome::Failed(ErrorCode::kPathFileAccessError);
      }
    }
  }
  // Not blocking, so that a named pipe without a reader fails instead of hanging the run.
  int handle =
      RetryingOpen(found.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  // Creating makes the last part, so a missing one is a folder: a link into a missing folder.
  if (handle < 0 && errno == ENOENT) return OpenOutcome::Failed(ErrorCode::kPathNotFound);
  if (handle < 0) return OpenOutcome::Failed(HostErrorToRunError(errno));
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  return OpenOutcome::Opened(handle);
}

TransferOutcome HostFileSystem::Read(FileHandle handle, std::span<char> block) {
  ssize_t got;
  do {
    got = read(handle, block.data(), block.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return TransferOutcome::Failed(HostErrorToRunError(errno));
  return TransferOutcome::Done(got);
}

TransferOutcome HostFileSystem::Write(FileHandle handle, std::string_view bytes) {
  int64_t total = 0;
  while (!bytes.empty()) {
    ssize_t written = write(handle, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return TransferOutcome::Failed(HostErrorToRunError(errno), total);
    if (written == 0) break;  // no progress: the caller sees a short write
    total += written;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return TransferOutcome::Done(total);
}

namespace {

// How handing a piece over ended.
enum class PieceEnd { kWhole, kFailed, kShort };

// The rest of a piece that one write did not take whole (`written` bytes, or -1), handed over
// by Write; why it could not be.
[[gnu::cold]] PieceEnd FinishPiece(HostFileSystem& files, FileHandle handle, std::string_view piece,
                                   ssize_t written, FileFailure& failure) {
  if (written < 0) {
    if (errno != EINTR) {
      failure = HostErrorToRunError(errno);
      return PieceEnd::kFailed;
    }
    written = 0;
  }
  const std::string_view rest = piece.substr(static_cast<size_t>(written));
  const TransferOutcome outcome = files.Write(handle, rest);
  if (outcome.failure) {
    failure = outcome.failure;
    return PieceEnd::kFailed;
  }
  return outcome.bytes < static_cast<int64_t>(rest.size()) ? PieceEnd::kShort : PieceEnd::kWhole;
}

// Hands `piece` (not empty) over whole: one write as a rule, Write for the rest of one that
// fell short.
inline PieceEnd WritePiece(HostFileSystem& files, FileHandle handle, std::string_view piece,
                           FileFailure& failure) {
  const ssize_t written = write(handle, piece.data(), piece.size());
  if (written == static_cast<ssize_t>(piece.size())) [[likely]]
    return PieceEnd::kWhole;
  return FinishPiece(files, handle, piece, written, failure);
}

}  // namespace

LinesOutcome HostFileSystem::WriteLines(FileHandle handle, const LineSource& lines) {
  const int count = lines.Count();
  FileFailure failure;
  // The texts are fetched some lines at a time; each line is still written whole, its text
  // and then its line end, before the next.
  std::string_view texts[64];
  for (int index = 0; index < count;) {
    const size_t given = lines.Texts(index, texts);
    for (size_t at = 0; at < given; ++at, ++index) {
      const std::string_view text = texts[at];
      PieceEnd end = text.empty() ? PieceEnd::kWhole : WritePiece(*this, handle, text, failure);
      if (end == PieceEnd::kWhole) end = WritePiece(*this, handle, kLineEnd, failure);
      if (end != PieceEnd::kWhole) return {index, failure, end == PieceEnd::kShort};
    }
    if (given == 0) break;
  }
  return LinesOutcome::Done(count);
}

FileFailure HostFileSystem::Close(FileHandle handle) {
  // On this host the handle is gone after close even when it reports EINTR.
  if (close(handle) != 0 && errno != EINTR) return HostErrorToRunError(errno);
  return std::nullopt;
}

TransferOutcome HostFileSystem::Length(FileHandle handle) {
  struct stat status {};
  if (fstat(handle, &status) != 0) return TransferOutcome::Failed(HostErrorToRunError(errno));
  return TransferOutcome::Done(S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0);
}

}  // namespace qbconv
