// The text-file reader on arbitrary bytes, through the in-memory file system: the lines it
// delivers, and where it finds the end of data, must agree with a plain reference reader of
// the DOS rules written here; reading past the end fails with error 62 every time; a second
// opening reads the same lines again; the pool fails a line with error 14 exactly when it
// has no room for it; and once the file is closed the pool is back where it started.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "services/text_file.h"
#include "services/text_value.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reference_lines.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/raised_error.h"

namespace qbconv {
namespace {

using testing::ErrorOf;

constexpr int kOutOfStringSpace = static_cast<int>(ErrorCode::kOutOfStringSpace);

// Reads the whole file once, checking each line against `expected`. With `keep_lines` every
// line stays stored, so that a long file runs the pool out; returns false when it did.
bool ReadAllLines(TextPool& pool, FileTable& files, const std::vector<std::string>& expected,
                  bool keep_lines) {
  std::vector<TextValue> kept;
  for (size_t index = 0;; ++index) {
    bool at_end = files.AtEndOfFile(1) == -1;
    FUZZ_CHECK(at_end == (index == expected.size()));
    if (at_end) break;
    const std::string& want = expected[index];
    // The empty text costs nothing; any other line needs its bytes and 8 more.
    if (!want.empty() &&
        !pool.HasRoomFor(static_cast<int>(want.size()) + TextPool::kPieceOverhead)) {
      FUZZ_CHECK(ErrorOf([&] { files.ReadLine(1); }) == kOutOfStringSpace);
      return false;
    }
    TextValue line = files.ReadLine(1);
    FUZZ_CHECK(line.View() == want);
    if (keep_lines) kept.push_back(std::move(line));
  }
  FUZZ_CHECK(files.AtEndOfFile(1) == -1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    FUZZ_CHECK(ErrorOf([&] { files.ReadLine(1); }) == static_cast<int>(ErrorCode::kInputPastEnd));
    FUZZ_CHECK(files.AtEndOfFile(1) == -1);
  }
  return true;
}

}  // namespace
}  // namespace qbconv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qbconv;
  FuzzInput input(data, size);
  ErrorTrap::Instance().Reset();
  const uint8_t flags = input.Byte();
  const bool keep_lines = flags & 1;
  // The literal piece takes up to nearly the whole pool, so that short inputs reach its end.
  const int literal_bytes = input.Word() % 65400;
  std::string bytes(input.Rest());

  TextPool pool(literal_bytes);
  MemoryFileSystem file_system;
  if (flags & 2) file_system.SetReadChunk(1 + (flags >> 2));  // the host gives short reads
  file_system.AddFile("SOURCE.BAS", bytes);
  const int free_at_start = pool.FreeBytes();
  const std::vector<std::string> expected = fuzz::ReferenceLines(bytes);
  {
    FileTable files(pool, file_system);
    for (int pass = 0; pass < 2; ++pass) {
      if (!pool.HasRoomFor(FileTable::kRecordBytes + FileTable::kInputBlockBytes)) {
        FUZZ_CHECK(ErrorOf([&] { files.OpenFile("I", 1, "source.bas"); }) == kOutOfStringSpace);
        FUZZ_CHECK(file_system.OpenHandleCount() == 0);
        break;
      }
      files.OpenFile("I", 1, "source.bas");
      bool complete = ReadAllLines(pool, files, expected, keep_lines);
      files.CloseFile(1);
      FUZZ_CHECK(pool.FreeBytes() == free_at_start);
      FUZZ_CHECK(pool.HoleCount() == 0);
      FUZZ_CHECK(file_system.OpenHandleCount() == 0);
      if (!complete) break;
    }
  }
  FUZZ_CHECK(*file_system.FileBytes("SOURCE.BAS") == bytes);  // reading changes nothing
  return 0;
}
