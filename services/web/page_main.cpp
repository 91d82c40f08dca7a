// The entry points the page calls: one run of the tool per press of its run button, on the
// screen that stays from run to run and the disk folder the page keeps in the browser.
#include <emscripten.h>

#include "conversion/run_conversion.h"
#include "services/page_keys.h"
#include "services/posix/host_file_system.h"
#include "services/screen_display.h"
#include "services/web/page_console.h"

namespace {

// The page's screen, which outlives every run.
qbconv::ScreenDisplay& PageScreen() {
  static qbconv::ScreenDisplay display;
  return display;
}

}  // namespace

extern "C" {

// One start of the program: a fresh run with nothing left over from the last but the screen.
EMSCRIPTEN_KEEPALIVE int qbconv_page_run() {
  qbconv::PageConsole device(PageScreen());
  qbconv::HostFileSystem file_system;
  return qbconv::RunConversion(device, file_system);
}

// The names of the keys besides characters that the page hands the program, blank-separated.
EMSCRIPTEN_KEEPALIVE const char* qbconv_page_key_names() {
  return qbconv::PageKeyNames().data();  // a literal's view: its NUL follows it
}

}  // extern "C"
