// Running the built qbconv binary from tests: standard input from a string, standard output
// captured, in a folder of the test's choosing.
#pragma once

#include <string>
#include <string_view>

namespace qbconv::testing {

// What a finished run of the binary left behind.
struct ProcessResult {
  std::string output;    // everything written to standard output
  int exit_status = -1;  // the exit status, or 128 + signal number when killed
};

// Runs the binary with `input` as standard input in `working_directory` (empty: the current
// one), waiting at most `timeout_seconds`.
ProcessResult RunQbconv(std::string_view input, const std::string& working_directory = "",
                        int timeout_seconds = 60);

// A fresh empty folder, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder.
  void Write(std::string_view name, std::string_view bytes) const;
  // The bytes of `name` inside the folder.
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace qbconv::testing
