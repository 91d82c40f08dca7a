// The console front end for a web page: the screen drawn into the page's cells, keys taken
// from its keyboard events, the tone played through Web Audio. The run waits for a key (and
// yields to the page whenever it looks at the break request) through Asyncify, so the page
// goes on while the run is one sequence.
#pragma once

#include <optional>

#include "services/console.h"
#include "services/screen_display.h"

namespace qbconv {

// The console on the page that loaded the program; the page's script supplies the drawing,
// the key queue, the break request and the tone (services/web/page/page.js).
class PageConsole : public ConsoleDevice {
 public:
  // Draws on `display`, which keeps the screen from one run to the next.
  explicit PageConsole(ScreenDisplay& display);

  // Puts the model's cursor where the last run left the page's.
  void Open(ScreenModel& screen) override;
  // Starts a tone for each code 7 written; what changed is drawn when the page gets a turn.
  void Show(const ScreenModel& screen) override;
  // Draws what changed and lets the page run (a sleep of 0), so that a break pressed
  // meanwhile is noted.
  void ReadWaitingKeys() override;
  // Shows the cursor and waits for the page's next key; nothing when the break came.
  std::optional<Key> WaitKey() override;
  // Empties the page's queue of keys typed ahead.
  void DiscardKeys() override;
  // Waits until the tones started have been played.
  void WaitForTone() override;
  // Keeps the screen and the cursor on the display for the next run.
  void Close(const ScreenModel& screen) override;

 private:
  ScreenDisplay& display_;

  // Moves the page's rows by the window's scrolls, draws every row the display marks as
  // changed and puts the page's cursor at the display's, shown while a key is awaited when
  // `awaiting_key`.
  void Draw(bool awaiting_key);
};

}  // namespace qbconv
