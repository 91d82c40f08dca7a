// The plain display form, for terminals that take no control sequences: the dialogue as
// plain lines, with no ESC byte.
#pragma once

#include <string>

#include "services/screen_model.h"
#include "services/terminal_display.h"

namespace qbconv {

// A row is written as a line when the cursor leaves it, and the row under the cursor up to
// the cursor before a key is awaited, so that the prompt shows; what is typed the terminal
// echoes itself, unless its echo is off, when the typed characters are written as they come
// and a step back is a backspace.
class PlainLines : public TerminalDisplay {
 public:
  // `terminal_echoes`: the terminal shows typed keys and Enter's line end itself.
  PlainLines(const ScreenModel& screen, DisplayRoom& room, bool terminal_echoes);

  // Appends the rows finished and the bells rung since the last call.
  void Paint(std::string& out) override;
  // Nothing to do: the form never draws anything again.
  void DrawnAfresh(int terminal_columns, int terminal_rows) override;
  // Nothing: the terminal keeps its own modes, so no way out changes it (Finish ends the run).
  void AppendWayOut(std::string& out) const override;
  // Appends what shows the row under the cursor up to the cursor before a key is awaited.
  void BeforeKeyWait(std::string& out);
  // The typed line has ended with Enter; `echoed`: the terminal's echo of it has already
  // moved on to a new line.
  void LineEntered(bool echoed);
  // Appends the row under the cursor up to the cursor, for the end of the run.
  void Finish(std::string& out);

 private:
  bool terminal_echoes_;       // the terminal echoes typed keys
  int shown_ = 0;              // cells of the cursor's row already on the terminal
  bool typing_ = false;        // keys are being typed: the terminal's echo shows the line
  bool entered_ = false;       // Enter ended the typed line; its row is left next
  bool enter_echoed_ = false;  // the terminal's echo of Enter began a new line

  // Appends cells `first` to `last` of `row` as glyphs.
  void AppendCells(std::string& out, int row, int first, int last) const;

  // Writes the rest of the row and a line end, unless the terminal's echo has shown it.
  void RowLeft(int row) override;
  // A cleared screen starts a new line.
  void Cleared() override;
};

}  // namespace qbconv
