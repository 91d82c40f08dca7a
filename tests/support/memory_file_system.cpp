/*
 * Answers file calls from a map of byte strings and injects the failures a test asked for. Each
 * file call first passes through Count, which numbers it and picks its failure, and touches the
 * stored bytes only when there is none; Close alone drops its handle either way. A handle holds a
 * name and a position, not the bytes, so an open handle sees what later calls do to its file.
 */
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace qbconv {

void MemoryFileSystem::AddFile(const std::string& name, std::string bytes) {
  files_[name] = std::move(bytes);
}

const std::string* MemoryFileSystem::FileBytes(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

void MemoryFileSystem::FailOpening(const std::string& name, ErrorCode error) {
  open_failures_[name] = error;
}

void MemoryFileSystem::FailCall(int nth, ErrorCode error) {
  // Counts on from the calls already made: after 4 calls, `nth` 1 marks call 5. A second FailCall
  // replaces the first.
  failing_call_ = calls_ + nth;
  failing_call_error_ = error;
}

FileFailure MemoryFileSystem::Count(Call kind, FileFailure standing) {
  // The hook runs before the call is numbered, so FailCall(1, ...) inside it hits this very call;
  // `standing` was already worked out by the caller.
  if (on_call_) on_call_(kind);
  if (++calls_ == failing_call_) return failing_call_error_;
  return standing;
}

FileFailure MemoryFileSystem::Ask(const FileName& name) {
  asked_.emplace_back(std::string(name.typed), std::string(name.upper));
  // Failures are found by the upper-cased name, so FailOpening needs its name in upper case.
  auto failure = open_failures_.find(std::string(name.upper));
  if (failure == open_failures_.end()) return std::nullopt;
  return failure->second;
}

FileHandle MemoryFileSystem::Open(const std::string& name) {
  FileHandle handle = next_handle_++;
  handles_[handle] = OpenEntry{name, 0};
  return handle;
}

OpenOutcome MemoryFileSystem::OpenForReading(const FileName& name) {
  if (FileFailure failure = Count(Call::kOpenForReading, Ask(name))) {
    return OpenOutcome::Failed(failure);
  }
  std::string key(name.upper);
  // Runs before the lookup, so the hook can still add or replace the file being opened.
  if (on_open_) on_open_(key);
  if (files_.find(key) == files_.end()) return OpenOutcome::Failed(ErrorCode::kFileNotFound);
  return OpenOutcome::Opened(Open(key));
}

OpenOutcome MemoryFileSystem::Create(const FileName& name) {
  if (FileFailure failure = Count(Call::kCreate, Ask(name))) return OpenOutcome::Failed(failure);
  std::string key(name.upper);
  files_[key].clear();
  return OpenOutcome::Opened(Open(key));
}

TransferOutcome MemoryFileSystem::Read(FileHandle handle, std::span<char> block) {
  ++read_calls_;
  if (FileFailure failure = Count(Call::kRead, read_failure_)) {
    return TransferOutcome::Failed(failure);
  }
  OpenEntry& entry = handles_.at(handle);
  const std::string& bytes = files_[entry.name];
  // Another handle's Create can empty the file behind this position; the test keeps the unsigned
  // difference from wrapping.
  size_t available = entry.position < bytes.size() ? bytes.size() - entry.position : 0;
  size_t count = std::min({block.size(), available, read_chunk_});
  std::memcpy(block.data(), bytes.data() + entry.position, count);
  entry.position += count;
  return TransferOutcome::Done(static_cast<int64_t>(count));
}

TransferOutcome MemoryFileSystem::Write(FileHandle handle, std::string_view bytes) {
  if (FileFailure failure = Count(Call::kWrite, write_failure_)) {
    return TransferOutcome::Failed(failure);
  }
  OpenEntry& entry = handles_.at(handle);
  // With 10 bytes of space left, a write of 25 stores 10 and reports 10; the next one reports 0,
  // not a failure.
  size_t count = static_cast<size_t>(std::min<int64_t>(space_left_, bytes.size()));
  space_left_ -= static_cast<int64_t>(count);
  std::string& file = files_[entry.name];
  // Grows the file only when the write passes its end, so bytes behind an overwritten stretch
  // stay.
  file.resize(std::max(file.size(), entry.position + count));
  file.replace(entry.position, count, bytes.substr(0, count));
  entry.position += count;
  return TransferOutcome::Done(static_cast<int64_t>(count));
}

FileFailure MemoryFileSystem::Close(FileHandle handle) {
  const FileFailure failure = Count(Call::kClose, close_failure_);
  handles_.erase(handle);
  return failure;
}

TransferOutcome MemoryFileSystem::Length(FileHandle handle) {
  if (FileFailure failure = Count(Call::kLength, length_failure_)) {
    return TransferOutcome::Failed(failure);
  }
  const auto held = static_cast<int64_t>(files_[handles_.at(handle).name].size());
  return TransferOutcome::Done(held + length_surplus_);
}

}  // namespace qbconv
