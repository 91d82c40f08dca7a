// A run's state on an in-memory file system and a console that shows nothing, for the tests
// of the conversion phases.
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

namespace qbconv::testing {

// A console device that only keeps the screen model: every key is Enter.
class SilentConsoleDevice : public ConsoleDevice {
 public:
  void Open(ScreenModel& /*screen*/) override {}
  void Show(const ScreenModel& /*screen*/) override {}
  std::optional<Key> WaitKey() override { return Key::Enter(); }
  void DiscardKeys() override {}
  void WaitForTone() override {}
  void Close(const ScreenModel& /*screen*/) override {}
};

// The state of one run with its services: a pool with the literal piece in place, the
// silent console, an in-memory file system and the file table on it.
class RunBench {
 public:
  RunBench() { console.StartRun(); }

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

  // The characters written on screen row `row`, up to its rightmost written column.
  std::string ScreenRow(int row) const {
    const ScreenModel& screen = console.Screen();
    std::string text;
    for (int column = 1; column <= screen.WrittenExtent(row); ++column) {
      text += static_cast<char>(screen.At(row, column).code);
    }
    return text;
  }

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
  SilentConsoleDevice device;
  Console console{device, pool};
  MemoryFileSystem file_system;
  FileTable files{pool, file_system};
  RunState run{pool, console, files};
  std::vector<TextValue> fillers;
};

// Arms the trap as a run does, and leaves it as it found it.
class ArmedTrapTest : public ::testing::Test {
 protected:
  void SetUp() override { RearmTrap(); }
  void TearDown() override { ErrorTrap::Instance().Reset(); }

  // Back to the armed state after an error that was caught, as at the start of a run.
  static void RearmTrap() {
    ErrorTrap::Instance().Reset();
    ArmErrorTrap();
  }

  // Runs `action` and gives the number of the error that reached the trap (0 for none);
  // the trap is armed again afterwards.
  template <typename Action>
  static int ErrorRaisedBy(Action action) {
    int number = 0;
    try {
      action();
    } catch (const RunError& error) {
      number = error.number;
    }
    RearmTrap();
    return number;
  }
};

}  // namespace qbconv::testing
