#include "services/web/page_console.h"

#include <emscripten.h>

#include <cstdint>
#include <string_view>

#include "services/code_page_437.h"
#include "services/page_keys.h"

// The page's side of the console: functions of the object the page hands the program as
// `Module.page` (services/web/page/page.js).

// Draws screen row `row` from the UTF-8 glyphs of its 80 cells and their 80 attributes.
EM_JS(void, qbconv_page_draw_row, (int row, const char* glyphs, const uint8_t* attributes), {
  Module.page.drawRow(row, UTF8ToString(glyphs), HEAPU8.slice(attributes, attributes + 80));
});

// Moves rows 2 to 24 of the page's screen up by `count` rows, blanking those that come in.
EM_JS(void, qbconv_page_scroll, (int count), { Module.page.scrollRows(count); });

// Puts the page's cursor at `row`, `column`, shown (blinking) or hidden.
EM_JS(void, qbconv_page_place_cursor, (int row, int column, int shown),
      { Module.page.placeCursor(row, column, shown != 0); });

// Starts a tone of code 7, played after any tone still sounding.
EM_JS(void, qbconv_page_tone, (), { Module.page.tone(); });

// Gives the page a turn: its pending events (a key, the break) run, then the run goes on.
EM_ASYNC_JS(void, qbconv_page_yield, (), { await Module.page.yieldToPage(); });

// Tells whether the break was pressed, and takes the press.
EM_JS(int, qbconv_page_take_break, (), { return Module.page.takeBreak() ? 1 : 0; });

// Waits for the next key typed at the page: its key value into `key` (UTF-8, at most
// `size` bytes with the NUL) and its modifiers as the result (1 Ctrl, 2 Alt, 4 Shift), or -1
// when the break was pressed instead.
EM_ASYNC_JS(int, qbconv_page_wait_key, (char* key, int size), {
  const event = await Module.page.nextKey();
  if (!event) return -1;
  stringToUTF8(event.key, key, size);
  return (event.ctrl ? 1 : 0) | (event.alt ? 2 : 0) | (event.shift ? 4 : 0);
});

// Throws away the keys typed ahead.
EM_JS(void, qbconv_page_discard_keys, (), { Module.page.discardKeys(); });

// Waits until every tone started has been played.
EM_ASYNC_JS(void, qbconv_page_wait_for_tone, (), { await Module.page.toneDone(); });

namespace qbconv {

namespace {

constexpr int kCtrl = 1;
constexpr int kAlt = 2;
constexpr int kShift = 4;
// Room for a key's value: the longest name the page takes is short, a character 4 bytes.
constexpr int kKeyRoom = 32;

}  // namespace

PageConsole::PageConsole(ScreenDisplay& display) : display_(display) {}

void PageConsole::Open(ScreenModel& screen) {
  display_.Follow(screen);
  Draw(false);
}

void PageConsole::Show(const ScreenModel& /*screen*/) {
  // The page shows nothing new until the run gives it a turn, so the rows are drawn then;
  // the tone starts now.
  for (int tones = display_.TakeTones(); tones > 0; --tones) qbconv_page_tone();
}

void PageConsole::ReadWaitingKeys() {
  Draw(false);
  qbconv_page_yield();
  if (qbconv_page_take_break() != 0) RequestBreak();
}

std::optional<Key> PageConsole::WaitKey() {
  for (;;) {
    Draw(true);
    char key[kKeyRoom] = {};
    const int modifiers = qbconv_page_wait_key(key, kKeyRoom);
    if (modifiers < 0) {
      RequestBreak();
      return std::nullopt;
    }
    const std::optional<Key> pc_key = KeyOfPageEvent(PageKeyEvent{
        .key = std::string_view(key),
        .ctrl = (modifiers & kCtrl) != 0,
        .alt = (modifiers & kAlt) != 0,
        .shift = (modifiers & kShift) != 0,
    });
    if (pc_key) return pc_key;
  }
}

void PageConsole::DiscardKeys() {
  qbconv_page_discard_keys();
}

void PageConsole::WaitForTone() {
  qbconv_page_wait_for_tone();
}

void PageConsole::Close(const ScreenModel& /*screen*/) {
  display_.Release();
  Draw(false);
}

void PageConsole::Draw(bool awaiting_key) {
  const int scrolls = display_.TakeScrolls();
  if (scrolls > 0)
    qbconv_page_scroll(scrolls < ScreenModel::kWindowRows ? scrolls : ScreenModel::kWindowRows);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (!display_.TakeRowChanged(row)) continue;
    char glyphs[ScreenModel::kColumns * kMaxUtf8Length + 1];
    uint8_t attributes[ScreenModel::kColumns];
    size_t length = 0;
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      const Cell& cell = display_.At(row, column);
      char glyph[kMaxUtf8Length];
      const size_t glyph_length = EncodeUtf8(Cp437ToUnicode(cell.code), glyph);
      for (size_t index = 0; index < glyph_length; ++index) glyphs[length++] = glyph[index];
      attributes[column - 1] = cell.attribute;
    }
    glyphs[length] = '\0';
    qbconv_page_draw_row(row, glyphs, attributes);
  }
  qbconv_page_place_cursor(display_.CursorRow(), display_.CursorColumn(), awaiting_key ? 1 : 0);
}

}  // namespace qbconv
