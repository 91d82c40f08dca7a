// A console device played by a script, for the tests and the fuzz targets alike: it shows
// the screen nowhere, hands out the keys queued in it, counts what the console asked of it,
// and keeps the rows of the run as they are finished.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/key.h"
#include "services/screen_model.h"

namespace qbconv::testing {

// A ConsoleDevice whose keys come from `keys`; once they are used up every wait gives Enter,
// or requests a break with `break_when_keys_run_out`.
class ScriptedConsoleDevice : public ConsoleDevice, private ScreenObserver {
 public:
  // Puts the cursor at `open_row`, `open_column` and starts keeping the rows.
  void Open(ScreenModel& screen) override;
  // Counts the call: there is nothing to show.
  void Show(const ScreenModel& screen) override;
  // The next queued key, after `before_each_key` has seen it.
  std::optional<Key> WaitKey() override;
  // Throws the queued keys away.
  void DiscardKeys() override;
  // There is no tone to wait for.
  void WaitForTone() override {}
  // Keeps the row the cursor stands on as the last row of the run.
  void Close(const ScreenModel& screen) override;

  // Every row the cursor left, in order, and the row it stood on at Close.
  const std::vector<std::string>& Rows() const { return rows_; }

  // The script.
  int open_row = 1;
  int open_column = 1;
  std::deque<Key> keys;
  bool break_when_keys_run_out = false;
  // Called with each key just before it is handed out, the Enter after the queue included.
  std::function<void(const Key&)> before_each_key;

  // What the console asked for, call by call.
  int opened = 0;
  int shown = 0;
  int key_waits = 0;
  int discarded = 0;
  int closed = 0;

 private:
  const ScreenModel* screen_ = nullptr;
  std::vector<std::string> rows_;

  void RowLeft(int row) override;
};

}  // namespace qbconv::testing
