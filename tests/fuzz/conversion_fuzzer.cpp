// The whole run on arbitrary source bytes: load, rewrite and write through RunConversion, on
// the in-memory file system with a console device that types the source's name. Checked:
// the run ends with exit status 0 and shows either the completion of the transcript or an
// error report, never both and never neither; a completed run wrote a target of as many
// lines as the source holds; a failed run never claims completion; the source is unchanged.
// Some inputs also let the disk fill up, the target refuse to be created, or the source
// change between the two passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run_conversion.h"
#include "conversion/run_state.h"
#include "services/console.h"
#include "services/run_error.h"
#include "services/screen_model.h"
#include "services/stream_keys.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reference_lines.h"
#include "tests/support/error_report_line.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_console_device.h"
#include "tests/support/transcript.h"

namespace qbconv {
namespace {

constexpr std::string_view kCompletion = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
constexpr std::string_view kSourceName = "SOURCE.BAS";
constexpr std::string_view kTargetName = "SOURCE.TB";

// True when the converted lines can be told apart again once written: no line holds a CR or
// a Ctrl-Z or begins or ends with LF, which is what reads back unchanged. (The written bytes
// alone cannot tell: a line may hold a CR LF of its own, as a CR that followed an LF in the
// source and then an LF that a rule took away leave.)
bool ReadsBackLineForLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find(fuzz::kCtrlZ) != std::string::npos) return false;
    if (line.find(fuzz::kCr) != std::string::npos) return false;
    if (!line.empty() && (line.front() == fuzz::kLf || line.back() == fuzz::kLf)) return false;
    if (line.size() > fuzz::kLineLimit) return false;
  }
  return true;
}

// The bytes of `text` from 1-based `start`, at most `length` of them.
std::string Part(const std::string& text, int start, int length) {
  size_t from = static_cast<size_t>(start - 1);
  if (from >= text.size()) return {};
  return text.substr(from, static_cast<size_t>(length));
}

// A plain model of the rewriting: the six patterns tested at every position of the line as
// it was before its scan, each rule splicing the line as it stands at positions of the old
// one; a DECLARE SUB line shorter than 15 bytes stays and the scan goes on at the END SUB
// test of that position.
std::string ConvertLine(const std::string& work, CaseCounters& counts) {
  std::string stored = work;
  auto found = [&work](int position, std::string_view pattern) {
    return Part(work, position, static_cast<int>(pattern.size())) == pattern;
  };
  const int length = static_cast<int>(work.size());
  for (int p = 1; p <= length; ++p) {
    const int k = static_cast<int>(stored.size());
    bool resumed = false;
    if (found(p, "DECLARE SUB")) {
      if (k < 15) {
        resumed = true;
      } else {
        stored = "DECLARE = " + Part(stored, 13, k - 15);
        ++counts.declare_cases;
      }
    }
    if (!resumed) {
      auto splice = [&](int replaced, std::string_view insert) {
        int s = static_cast<int>(stored.size());
        stored = Part(stored, 1, p - 1) + std::string(insert) + Part(stored, p + replaced, s);
      };
      if (found(p, "SHARED")) {
        splice(7, "");
        ++counts.shared_cases;
      }
      if (found(p, "SCREEN 13")) {
        splice(9, "SCREEN 7");
        ++counts.screen_cases;
      }
      if (found(p, "CALL")) {
        splice(4, "GOSUB");
        ++counts.call_cases;
      }
      if (found(p, "SUB")) {
        if (stored.rfind("SUB", 0) == 0) {
          stored = Part(stored, 5, static_cast<int>(stored.size())) + ":";
        }
        ++counts.sub_cases;
      }
    }
    if (found(p, "END SUB")) {
      stored = "RETURN";
      ++counts.end_sub_cases;
    }
  }
  return stored;
}

}  // namespace
}  // namespace qbconv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qbconv;
  FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const uint16_t space = input.Word();
  std::string source(input.Rest());

  MemoryFileSystem file_system;
  file_system.AddFile(std::string(kSourceName), source);
  if (flags & 1) file_system.LimitSpace(space);  // the disk fills up while the target is written
  if (flags & 2) file_system.FailOpening(std::string(kTargetName), ErrorCode::kPermissionDenied);
  if (flags & 4) file_system.SetReadChunk(1 + (flags >> 3));
  // Now and then the source changes between the counting and the loading pass: it loses its
  // second half or gains a second copy of itself.
  // `loaded` is what the source holds at the end: the change happens only if the run gets as
  // far as the second opening.
  std::string loaded = source;
  // Counted outside the branch: the hook that counts lives on in the file system.
  int opens = 0;
  if (flags & 0x40) {
    std::string changed = (flags & 0x20) ? source + source : source.substr(0, source.size() / 2);
    file_system.OnOpenForReading([&, changed](const std::string& name) {
      if (++opens != 2) return;
      file_system.AddFile(name, changed);
      loaded = changed;
    });
  }
  // The name is typed as a stream would deliver it, now and then with editing keys on the
  // way; after it every key is Enter. The console starts on the bottom row, as on a stream.
  testing::ScriptedConsoleDevice console;
  console.open_row = ScreenModel::kRows;
  for (char byte : (flags & 0x80) ? "X\x08source.bas" : std::string(kSourceName)) {
    console.keys.push_back(KeyOfStreamByte(static_cast<uint8_t>(byte)));
  }

  FUZZ_CHECK(RunConversion(console, file_system) == 0);
  FUZZ_CHECK(console.closed == 1);
  FUZZ_CHECK(file_system.OpenHandleCount() == 0);
  FUZZ_CHECK(*file_system.FileBytes(std::string(kSourceName)) == loaded);

  bool completed = false;
  bool reported = false;
  for (const std::string& row : console.Rows()) {
    if (row == kCompletion) completed = true;
    if (testing::ErrorReportOf(row)) reported = true;
  }
  FUZZ_CHECK(completed != reported);

  const std::string* target = file_system.FileBytes(std::string(kTargetName));
  if (completed) {
    FUZZ_CHECK(target != nullptr);
    size_t source_lines = fuzz::ReferenceLines(loaded).size();
    FUZZ_CHECK(source_lines > 0);
    FUZZ_CHECK(target->size() >= 2 * source_lines);
    FUZZ_CHECK(target->substr(target->size() - 2) == "\r\n");
    // The target and the counts agree with the plain model of the rules.
    CaseCounters counts;
    std::vector<std::string> converted;
    std::string expected;
    for (const std::string& line : fuzz::ReferenceLines(loaded)) {
      converted.push_back(ConvertLine(line, counts));
      expected += converted.back() + "\r\n";
    }
    FUZZ_CHECK(*target == expected);
    if (ReadsBackLineForLine(converted)) {
      FUZZ_CHECK(fuzz::ReferenceLines(*target).size() == source_lines);
    }
    const std::vector<std::string> rows = testing::CountLines(counts);
    auto shown = std::find(console.Rows().begin(), console.Rows().end(), kCompletion);
    FUZZ_CHECK(console.Rows().end() - shown > 8);
    for (size_t index = 0; index < rows.size(); ++index)
      FUZZ_CHECK(shown[3 + index] == rows[index]);
  }
  return 0;
}
