// Running programs from tests on a Windows host: the same helpers as on POSIX, made with
// CreateProcessW and anonymous pipes (held as C runtime descriptors in binary mode). Names in
// a temporary folder are UTF-8, as on POSIX. A read-only folder or a file-size limit cannot be
// had here: such a launch is not started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace qbconv::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The first conversion only asks for the length and the second fills a string of just that size.
// The size of the text is passed in, so no terminating zero is counted. Empty text returns early
// because MultiByteToWideChar treats a length of 0 as an error.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument of a command line, quoted as the C runtime of the child takes it apart.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  // Backslashes are counted and held back, since what they mean to the child depends on the
  // character that follows them.
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the held backslashes are doubled and one more escapes the quote: one
    // backslash and a quote become three backslashes and a quote. Before other characters they
    // stay as they are, so C:\dir passes unchanged.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes at the end stand before the closing quote, so they are doubled too; otherwise the
  // last one would escape that quote and the argument would run on into the next.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The path of a UTF-8 name.
std::filesystem::path PathOf(const std::string& utf8) {
  // A path made from narrow characters would be read in the host's code page, not as UTF-8, hence
  // the way through wide characters.
  return std::filesystem::path(Widen(utf8));
}

}  // namespace

ChildProcess::ChildProcess(const Launch& launch) {
  // An object left here has no process and no descriptors, so Type does nothing, ReadSome reports
  // the end and Finish gives an empty result with status -1.
  if (launch.read_only_working_directory || launch.file_size_limit >= 0) return;
  // CreateProcessW passes on only handles marked inheritable, so all four pipe ends are made that
  // way first and the test's two are taken back below.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr, to_child = nullptr, from_child = nullptr, child_output = nullptr;
  if (!CreatePipe(&child_input, &to_child, &inherited, 0) ||
      !CreatePipe(&from_child, &child_output, &inherited, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  // The test's ends stay out of the child, so that the child sees the end of its input.
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  // Standard error is not captured: the child writes it where the test's own goes.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command_line;
  for (const std::string& argument : launch.arguments) {
    if (!command_line.empty()) command_line += L' ';
    command_line += Quoted(Widen(argument));
  }
  const std::wstring folder = Widen(launch.working_directory);
  PROCESS_INFORMATION process{};
  // With no application name given, the first quoted argument is looked up as the program, PATH
  // included. The command line must be writable, because CreateProcessW may change it in place. A
  // null folder means the test's current one.
  started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &process) != 0;
  // The child has its own copies by now. If the test kept the writing end of the output pipe open,
  // that pipe would never break and ReadSome would never see the end of the output.
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (!started_) {
    CloseHandle(to_child);
    CloseHandle(from_child);
    return;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = static_cast<pid_t>(process.dwProcessId);
  // Each descriptor takes over its handle, so _close on the descriptor also closes the handle and
  // CloseHandle must not be called on it as well.
  input_ = _open_osfhandle(reinterpret_cast<intptr_t>(to_child), _O_BINARY | _O_WRONLY);
  output_ = _open_osfhandle(reinterpret_cast<intptr_t>(from_child), _O_BINARY | _O_RDONLY);
}

ChildProcess::~ChildProcess() {
  if (input_ >= 0) _close(input_);
  if (output_ >= 0) _close(output_);
  if (process_ != nullptr) {
    // After Finish the process has already been waited for and only its handle is left to close.
    if (!reaped_) {
      TerminateProcess(process_, 128 + 9);
      // TerminateProcess only begins the end of the process. The wait makes sure that it is gone,
      // and no longer holds files or its working folder open, before the test goes on.
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
}

void ChildProcess::Type(std::string_view bytes) const {
  if (input_ < 0) return;
  HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(input_));
  while (!bytes.empty()) {
    DWORD written = 0;
    // One call may take only part of the bytes, so the loop goes on with the rest.
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;  // the child closed its input early: that is its business
    }
    bytes.remove_prefix(written);
  }
}

ProcessResult ChildProcess::Finish(bool keep_input_open, int timeout_seconds) {
  ProcessResult result;
  if (process_ == nullptr) return result;
  // A child that reads to the end of its input ends only once this descriptor is closed. Setting
  // it to -1 keeps the destructor from closing it a second time and turns later calls of Type into
  // no-ops.
  if (!keep_input_open && input_ >= 0) {
    _close(input_);
    input_ = -1;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  // ReadSome gives false only at the end of the output, so each round either gathers text or lets
  // up to 100 ms pass before the deadline is looked at again.
  bool ended = false;
  while (!ended && Clock::now() < deadline) ended = !ReadSome(100);
  // A child killed for running out of time reports 137, the status a POSIX host gives after
  // SIGKILL.
  if (!ended) TerminateProcess(process_, 128 + 9);
  WaitForSingleObject(process_, INFINITE);
  reaped_ = true;
  // The exit code is final only after the wait; before it, a running process would give
  // STILL_ACTIVE.
  DWORD exit_code = 0;
  GetExitCodeProcess(process_, &exit_code);
  // This holds the output of the whole run, including what AwaitOutput read earlier.
  result.output = output_text_;
  result.exit_status = static_cast<int>(exit_code);
  return result;
}

bool ChildProcess::ReadSome(int milliseconds) {
  if (output_ < 0) return false;
  HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(output_));
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    DWORD available = 0;
    // A read from an anonymous pipe blocks without a time limit, so the pipe is polled every 5 ms
    // instead. The peek fails once the writing end is closed and everything in the pipe has been
    // read, which is the end of the output.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) break;
    // Silence is not the end: true with nothing added lets the callers try again until their own
    // deadline.
    if (Clock::now() >= deadline) return true;
    Sleep(5);
  }
  char buffer[4096];
  DWORD got = 0;
  // Bytes are known to be waiting, so this read returns at once; what exceeds the buffer stays in
  // the pipe for the next call.
  if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
  output_text_.append(buffer, got);
  return true;
}

TemporaryFolder::TemporaryFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ static_cast<uint64_t>(GetCurrentProcessId()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("qbconv-test-" + std::to_string(random()));
    std::error_code failed;
    // Creating the folder is also the test for a free name: false means that it exists already or
    // could not be made, and another number is tried, up to 100 times.
    if (std::filesystem::create_directory(candidate, failed)) {
      const std::u8string utf8 = candidate.u8string();
      path_.assign(utf8.begin(), utf8.end());
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
  // Errors are collected here and ignored, since an exception leaving a destructor would end the
  // test program.
  std::error_code ignored;
  // Read-only files a test left behind cannot be removed until they are writable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(PathOf(path_), ignored)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(PathOf(path_), ignored);
}

std::string TemporaryFolder::File(std::string_view name) const {
  return path_ + "\\" + std::string(name);
}

void TemporaryFolder::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(File(name)), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

std::string TemporaryFolder::Read(std::string_view name) const {
  std::ifstream in(PathOf(File(name)), std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, not an error.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string SourceTreeFile(std::string_view relative_path) {
  const std::string path = std::string(QBCONV_SOURCE_DIR) + "/" + std::string(relative_path);
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The expectation marks the test as failed but does not stop it; the caller still gets the empty
  // string.
  EXPECT_FALSE(bytes.str().empty()) << "missing or empty " << path;
  return bytes.str();
}

}  // namespace qbconv::testing
