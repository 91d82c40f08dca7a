/*
 * Feeds the console queued keys and records its finished rows. Open remembers the screen and
 * registers the device as its observer; RowLeft reads from that remembered screen, so Open must
 * come first. Close adds the row under the cursor.
 */
#include "tests/support/scripted_console_device.h"

#include "tests/support/screen_text.h"

namespace qbconv::testing {

void ScriptedConsoleDevice::Open(ScreenModel& screen) {
  ++opened;
  screen_ = &screen;
  // The cursor is placed before the observer is set, so this move leaves no row in the record.
  screen.SetCursor(open_row, open_column);
  screen.SetObserver(this);
}

void ScriptedConsoleDevice::Show(const ScreenModel& /*screen*/) {
  ++shown;
}

std::optional<Key> ScriptedConsoleDevice::WaitKey() {
  ++key_waits;
  // With the queue empty, the console gets either a break and no key, or Enter without end.
  if (keys.empty() && break_when_keys_run_out) {
    RequestBreak();
    return std::nullopt;
  }
  Key key = Key::Enter();
  if (!keys.empty()) {
    key = keys.front();
    keys.pop_front();
  }
  if (before_each_key) before_each_key(key);
  return key;
}

void ScriptedConsoleDevice::DiscardKeys() {
  ++discarded;
  keys.clear();
}

void ScriptedConsoleDevice::Close(const ScreenModel& screen) {
  ++closed;
  rows_.push_back(RowText(screen, screen.CursorRow()));
}

void ScriptedConsoleDevice::RowLeft(int row) {
  rows_.push_back(RowText(*screen_, row));
}

}  // namespace qbconv::testing
