// The state of a run held in memory, on an in-memory file system and a scripted console,
// for the tests of the conversion phases.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/literal_texts.h"
#include "conversion/run_state.h"
#include "services/console.h"
#include "services/run_error.h"
#include "services/text_file.h"
#include "services/text_value.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/raised_error.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_console_device.h"

namespace qbconv::testing {

// The state of one run with its services: a pool with the literal piece in place, a
// scripted console on which every key is Enter, an in-memory file system and the file table
// on it.
class RunFixture {
 public:
  RunFixture() { console.StartRun(); }

  // Puts `lines` into slots 1 to n of the line store, as the loading would.
  void StoreLines(const std::vector<std::string>& lines) {
    CreateTextArray(run.line_store, 0, static_cast<double>(lines.size()));
    for (size_t index = 0; index < lines.size(); ++index) {
      AssignText(run.line_store, static_cast<int>(index) + 1, lines[index]);
    }
    run.line_count = static_cast<int>(lines.size());
  }

  // The stored line `index`.
  std::string Line(int index) const { return std::string(run.line_store.Element(index)); }

  // Takes pool room with filler texts until exactly `bytes` are left at the top.
  void LeavePoolRoom(int bytes) {
    constexpr int kLargest = TextPool::kMaxTextLength + TextPool::kPieceOverhead;
    constexpr int kSmallest = 1 + TextPool::kPieceOverhead;
    for (int surplus = pool.TopBytes() - bytes; surplus > 0; surplus = pool.TopBytes() - bytes) {
      if (surplus < kSmallest) {
        ADD_FAILURE() << "cannot leave exactly " << bytes << " bytes of pool room";
        return;
      }
      int piece = surplus <= kLargest ? surplus : kLargest;
      // Never leave a surplus too small for a piece of its own.
      if (surplus > kLargest && surplus - piece < kSmallest) piece -= kSmallest;
      fillers.push_back(TextValue::Copy(
          pool, std::string(static_cast<size_t>(piece - TextPool::kPieceOverhead), '#')));
    }
  }

  TextPool pool{literals::TotalBytes()};
  ScriptedConsoleDevice device;
  Console console{device, pool};
  MemoryFileSystem file_system;
  FileTable files{pool, file_system};
  RunState run{pool, console, files};
  std::vector<TextValue> fillers;
};

// A test whose trap is armed as at the start of a run, and reset when the test ends.
class ArmedTrapTest : public ::testing::Test {
 protected:
  void SetUp() override { ArmTrapAsAtRunStart(); }
  void TearDown() override { ErrorTrap::Instance().Reset(); }
};

}  // namespace qbconv::testing
