// The built binary on a real terminal emulator: tmux runs it in a pane of a chosen size, the
// test types with send-keys and reads the screen with capture-pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace qbconv {
namespace {

const std::string kPrompt = "ENTER QB FILE TO BE CONVERTED ?";  // as captured: no trailing blank

bool TmuxAvailable() {
  return testing::RunToEnd({.arguments = {"tmux", "-V"}}).exit_status == 0;
}

// The shell command that runs the binary as a job of a shell with job control, in the
// foreground from its start: the job notes its process id in tool.pid, then becomes the
// binary. (A job started in the background and then taken into the foreground with fg can
// change the terminal's modes before fg, which stops it.)
std::string ForegroundJob() {
  std::string command = "sh -c 'echo $$ > tool.pid; exec \"$0\"' '";
  command += QBCONV_BINARY;
  command += "'";
  return command;
}

// The lines of a shell script that runs `commands`, then the binary (under `runner`), notes its
// status and the terminal's modes, prints AFTER and then waits for Enter before printing 30 more
// lines. With `under_job_control` the binary runs as a job of a shell with job control, its
// process id in tool.pid, so that the test can stop it.
std::string ScriptAround(const std::string& commands, const std::string& runner = "",
                         bool under_job_control = false) {
  std::string script = "stty -g > stty.before\n" + commands;
  // The terminal's modes are saved before the status appears, so that a test that has seen
  // the status can read them.
  if (under_job_control) {
    // As a shell with job control runs it: in a process group of its own, in the foreground.
    // While it is stopped the shell writes 30 lines, then waits for the file go.on before
    // it takes the job back into the foreground (fg), as a user would.
    script += "set -m\n";
    script += runner + ForegroundJob() + "; st=$?\n";
    script += "while kill -0 $(cat tool.pid) 2> /dev/null; do\n";
    script += "  i=1; while [ $i -le 30 ]; do echo \"junk $i\"; i=$((i+1)); done\n";
    script += "  echo > stopped; while [ ! -e go.on ]; do sleep 0.05; done; rm go.on stopped\n";
    script += "  fg %1 > /dev/null; st=$?\n";
    script += "done\n";
    script += "echo $st > status.tmp\n";
  } else {
    script += runner + "'" + QBCONV_BINARY + "'; echo $? > status.tmp\n";
  }
  script += "stty -g > stty.after; mv status.tmp status\n";
  script += "printf AFTER\n";
  script += "read go\n";
  script += "i=1; while [ $i -le 30 ]; do printf 'tail %02d ++++++++++\\n' $i; i=$((i+1)); done\n";
  script += "exec sleep 600\n";
  return script;
}

// Shell commands that fill the terminal with `filler_lines` numbered lines and, with
// `mark_bottom_row`, leave the cursor on the bottom row under a mark.
std::string FillerCommands(int filler_lines, bool mark_bottom_row) {
  std::string commands = "i=1; while [ $i -le " + std::to_string(filler_lines) +
                         " ]; do echo \"shell line $i\"; i=$((i+1)); done\n";
  if (mark_bottom_row) commands += "printf 'ROW25 MARK\\r'\n";
  return commands;
}

// A session script that runs the binary (under `runner`) after FillerCommands.
std::string SessionScript(int filler_lines, bool mark_bottom_row, const std::string& runner = "") {
  return ScriptAround(FillerCommands(filler_lines, mark_bottom_row), runner);
}

// One tmux server of the test's own, with one pane running a script.
class TmuxSession {
 public:
  TmuxSession(int columns, int rows, const std::string& script) : rows_(rows) {
    folder_.Write("session.sh", script);
    Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
          folder_.path(), "sh session.sh"});
  }
  // The pane's processes are killed before the server goes: the hangup that the server's end
  // sends could otherwise reach a sanitizer build of the tool in its leak check at the exit,
  // whose stop of the process the hangup's SIGCONT undoes, and leave it spinning for ever.
  ~TmuxSession() {
    const std::string pane = Tmux({"display-message", "-p", "#{pane_pid}"});
    if (!pane.empty() && std::isdigit(static_cast<unsigned char>(pane[0]))) {
      testing::KillSession(std::stoi(pane));
    }
    Tmux({"kill-server"});
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The screen's rows, 1 to `rows`, trailing blanks cut.
  std::vector<std::string> Screen() {
    std::vector<std::string> lines;
    std::string text = Tmux({"capture-pane", "-p"});
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    lines.resize(static_cast<size_t>(rows_));
    return lines;
  }
  // Row `row` (1-based) of the screen.
  std::string Row(int row) { return Screen()[static_cast<size_t>(row - 1)]; }
  // The cursor's row and column, 1-based.
  std::pair<int, int> Cursor() {
    const std::string place = Tmux({"display-message", "-p", "#{cursor_y} #{cursor_x}"});
    const size_t blank = place.find(' ');
    return {std::stoi(place.substr(0, blank)) + 1, std::stoi(place.substr(blank + 1)) + 1};
  }
  // "1" while the terminal shows its cursor, "0" while it is hidden.
  std::string CursorFlag() {
    std::string flag = Tmux({"display-message", "-p", "#{cursor_flag}"});
    while (!flag.empty() && flag.back() == '\n') flag.pop_back();
    return flag;
  }
  // Makes the window `columns` x `rows`, as a user resizing the terminal does.
  void Resize(int columns, int rows) {
    Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    rows_ = rows;
  }
  // The path of the pane's terminal.
  std::string PaneTty() {
    std::string tty = Tmux({"display-message", "-p", "#{pane_tty}"});
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
  }
  // Types `text` literally.
  void Type(const std::string& text) { Tmux({"send-keys", "-l", text}); }
  // Presses the keys named in tmux's way ("Enter", "BSpace", "C-a").
  void Press(const std::string& key) { Tmux({"send-keys", key}); }

  // Waits until `ready` holds for the screen; false (and the screen printed) after 30 s, a
  // bound generous enough for a loaded machine running the sanitizer build.
  bool WaitFor(const std::function<bool(TmuxSession&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready(*this)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string screen;
    for (const std::string& line : Screen()) screen += "|" + line + "\n";
    ADD_FAILURE() << "screen never got ready:\n" << screen;
    return false;
  }
  // Waits until row `row` reads `text`.
  bool WaitForRow(int row, const std::string& text) {
    return WaitFor([&](TmuxSession& session) { return session.Row(row) == text; });
  }
  // Waits until row `row` reads `text` with the cursor on it in `column`: output made of
  // several writes may be caught half done.
  bool WaitForRow(int row, const std::string& text, int column) {
    return WaitFor([&](TmuxSession& session) {
      return session.Row(row) == text && session.Cursor() == std::pair(row, column);
    });
  }
  // Waits for the file `name` in the session's folder and returns its bytes; what the pane
  // wrote before the file was made is on the screen by then (Settle).
  std::string WaitForFile(const std::string& name) {
    WaitFor([&](TmuxSession&) { return access(folder_.File(name).c_str(), F_OK) == 0; });
    Settle();
    return folder_.Read(name);
  }
  // Waits until tmux has taken in everything written to the pane's terminal so far: a title
  // written after it through the terminal becomes the pane's title only once what came
  // before is on the screen.
  void Settle() {
    const std::string title = "qbconv-test-settled-" + std::to_string(++settled_);
    const std::string sequence = "\x1b]2;" + title + "\x07";
    const int tty = open(PaneTty().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(tty, 0);
    const ssize_t written = write(tty, sequence.data(), sequence.size());
    close(tty);
    ASSERT_EQ(written, static_cast<ssize_t>(sequence.size()));
    WaitFor([&](TmuxSession& session) {
      std::string shown = session.Tmux({"display-message", "-p", "#{pane_title}"});
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      return shown == title;
    });
  }
  const testing::TemporaryFolder& folder() const { return folder_; }

 private:
  int settled_ = 0;  // the Settle calls so far
  testing::TemporaryFolder folder_;
  int rows_;

  std::string Tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"tmux", "-u", "-S", folder_.File("tmux.socket"), "-f", "/dev/null"});
    return testing::RunToEnd({.arguments = arguments}).output;
  }
};

class TerminalSessionTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

std::string ShellLine(int number) {
  return "shell line " + std::to_string(number);
}

TEST_P(TerminalSessionTest, DialogueFromTheBottomRowThenASaneTerminal) {
  const auto [columns, rows] = GetParam();
  const int filler = rows + 5;
  TmuxSession session(columns, rows, SessionScript(filler, true));
  ASSERT_TRUE(session.WaitForRow(rows - 1, kPrompt, 33));

  // Two line ends scrolled the 24-row window; rows above it and the bottom row stayed.
  const int top = rows - 24;
  const std::vector<std::string> screen = session.Screen();
  for (int row = 1; row <= rows - 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const int shift = row < top ? 0 : 2;
    EXPECT_EQ(screen[row - 1], ShellLine(filler - rows + 1 + row + shift));
  }
  EXPECT_EQ(screen[rows - 3], "");
  EXPECT_EQ(screen[rows - 1], "ROW25 MARK");

  // Echo, Backspace, Esc, and a control character shown as its glyph.
  session.Type("abc");
  session.Press("BSpace");
  ASSERT_TRUE(session.WaitForRow(rows - 1, kPrompt + " ab"));
  session.Press("Escape");
  ASSERT_TRUE(session.WaitForRow(rows - 1, kPrompt, 33));
  session.Type("x");
  session.Press("C-a");
  ASSERT_TRUE(session.WaitForRow(rows - 1, kPrompt + " x\u263A"));

  // The break key ends the run at once: the line stays as typed, no line end follows.
  session.Press("C-\\");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitForRow(rows - 1, kPrompt + " x\u263A" + "AFTER"));
  EXPECT_EQ(session.Row(rows), "ROW25 MARK");
  EXPECT_EQ(session.folder().Read("stty.after"), session.folder().Read("stty.before"));

  // Thirty lines scroll the whole terminal, its bottom row included.
  session.Press("Enter");
  ASSERT_TRUE(session.WaitForRow(rows - 1, "tail 30 ++++++++++"));
  const std::vector<std::string> after = session.Screen();
  EXPECT_EQ(after[rows - 1], "");
  for (int back = 1; back <= std::min(30, rows - 1); ++back) {
    EXPECT_EQ(after[rows - 1 - back], "tail " + std::string(back > 21 ? "0" : "") +
                                          std::to_string(31 - back) + " ++++++++++");
  }
  EXPECT_EQ(std::count(after.begin(), after.end(), "ROW25 MARK"), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSessionTest,
                         ::testing::Values(std::pair(80, 25), std::pair(100, 40)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// Counts `c` over every row of the screen.
int CountOnScreen(TmuxSession& session, char c) {
  int count = 0;
  for (const std::string& line : session.Screen()) {
    count += static_cast<int>(std::count(line.begin(), line.end(), c));
  }
  return count;
}

TEST_F(TerminalSessionTest, TheLineTakesTwoHundredFiftyFiveCharacters) {
  TmuxSession session(80, 25, SessionScript(30, true));
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type(std::string(260, 'x') + "Z");
  session.Press("BSpace");
  // Had a 256th character been stored, Backspace would have taken it instead of an x.
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return CountOnScreen(s, 'x') == 254; }));
  EXPECT_EQ(CountOnScreen(session, 'Z'), 0);
  EXPECT_EQ(session.Row(25), "ROW25 MARK");
  session.Press("Escape");
  // 32 + 255 cells from the start of row 24 took three scrolls; Esc stepped back to the prompt.
  ASSERT_TRUE(session.WaitForRow(21, kPrompt, 33));
  EXPECT_EQ(CountOnScreen(session, 'x'), 0);
}

TEST_F(TerminalSessionTest, LargeTerminalWithTheCursorHighUpUsesTheTopRows) {
  TmuxSession session(100, 40, SessionScript(3, false));
  ASSERT_TRUE(session.WaitForRow(6, kPrompt, 33));
  const std::vector<std::string> screen = session.Screen();
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(screen[row - 1], ShellLine(row));
  EXPECT_EQ(screen[3], "");
  EXPECT_EQ(screen[4], "");
  for (int row = 7; row <= 40; ++row) EXPECT_EQ(screen[row - 1], "") << "row " << row;
}

TEST_F(TerminalSessionTest, SmallTerminalShowsTheDialogueAsLines) {
  TmuxSession session(60, 20, SessionScript(25, false));
  ASSERT_TRUE(session.WaitForRow(20, kPrompt));
  session.Type("nofile");
  ASSERT_TRUE(session.WaitForRow(20, kPrompt + " nofile", 39));
  session.Press("Enter");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  EXPECT_EQ(session.folder().Read("stty.after"), session.folder().Read("stty.before"));
  const std::vector<std::string> screen = session.Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), kPrompt + " nofile"), screen.end());
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST_F(TerminalSessionTest, ConversionShowsTheTranscriptRowsAboveTheBottomRow) {
  const std::string source = testing::SourceTreeFile("examples/BOUNCE.BAS");
  ASSERT_FALSE(source.empty());
  testing::TemporaryFolder plain;
  plain.Write("BOUNCE.BAS", source);
  const testing::ProcessResult transcript = testing::RunQbconv("BOUNCE.BAS\n", plain.path());
  std::vector<std::string> lines;
  std::stringstream stream(transcript.output);
  for (std::string line; std::getline(stream, line);) lines.push_back(TrimRight(line));
  if (!transcript.output.empty() && transcript.output.back() == '\n') lines.push_back("");
  ASSERT_GE(lines.size(), 10u);

  TmuxSession session(80, 25, SessionScript(30, true));
  session.folder().Write("BOUNCE.BAS", source);
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type("BOUNCE.BAS");
  session.Press("Enter");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor(
      [](TmuxSession& s) { return s.Row(25) == "ROW25 MARK" && s.Row(24).ends_with("AFTER"); }));
  const std::vector<std::string> screen = session.Screen();
  // The window's 24 rows hold the transcript's last 24 rows; the cursor row ends it.
  const size_t shown = std::min<size_t>(lines.size(), 24);
  for (size_t i = 0; i + 1 < shown; ++i) {
    EXPECT_EQ(screen[24 - shown + i], lines[lines.size() - shown + i]) << "row " << 25 - shown + i;
  }
  EXPECT_EQ(screen[23], lines.back() + "AFTER");
  EXPECT_EQ(session.folder().Read("BOUNCE.TB"), plain.Read("BOUNCE.TB"));
}

// How many rows of the screen begin with `text`.
int RowsStartingWith(TmuxSession& session, const std::string& text) {
  int count = 0;
  for (const std::string& line : session.Screen()) count += line.starts_with(text) ? 1 : 0;
  return count;
}

TEST_F(TerminalSessionTest, LineModeRedrawsTheEditedLineInPlace) {
  struct Case {
    const char* name;
    int columns;
    int rows;
    int typed;
    std::vector<std::string> keys;
    std::string expected_row;  // the prompt row afterwards
    int expected_column;
  };
  const Case cases[] = {
      {.name = "80x24, three steps back over the row's end",
       .columns = 80,
       .rows = 24,
       .typed = 50,
       .keys = {"BSpace", "BSpace", "BSpace"},
       .expected_row = kPrompt + " " + std::string(47, 'x'),
       .expected_column = 80},
      {.name = "40x10, Esc after 62 characters",
       .columns = 40,
       .rows = 10,
       .typed = 62,
       .keys = {"Escape"},
       .expected_row = kPrompt,
       .expected_column = 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession session(c.columns, c.rows, SessionScript(c.rows + 5, false));
    ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return RowsStartingWith(s, kPrompt) == 1; }));
    session.Type(std::string(c.typed, 'x'));
    ASSERT_TRUE(session.WaitFor([&](TmuxSession& s) { return CountOnScreen(s, 'x') == c.typed; }));
    for (const std::string& key : c.keys) session.Press(key);
    ASSERT_TRUE(session.WaitFor([&](TmuxSession& s) {
      return s.Cursor().second == c.expected_column && s.Row(s.Cursor().first) == c.expected_row;
    }));
    // One copy of the prompt row, and nothing of the erased characters left below it.
    EXPECT_EQ(RowsStartingWith(session, kPrompt), 1);
    const int prompt_row = session.Cursor().first;
    for (int row = prompt_row + 1; row <= c.rows; ++row) {
      EXPECT_EQ(session.Row(row), "") << "row " << row;
    }
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
  }
}

TEST_F(TerminalSessionTest, BothModesPlaceTheDialogueAfterTheCursorTheSameWay) {
  // 79 columns take line mode, 80 the screen mode; "abc" is left where the cursor started.
  for (const int columns : {79, 80}) {
    SCOPED_TRACE(columns);
    TmuxSession session(columns, 25, ScriptAround("clear; echo one; printf abc\n"));
    ASSERT_TRUE(session.WaitForRow(4, kPrompt, 33));
    EXPECT_EQ(session.Row(1), "one");
    EXPECT_EQ(session.Row(2), "abc");
    EXPECT_EQ(session.Row(3), "");
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
  }
}

TEST_F(TerminalSessionTest, GlyphsOfTheEditingCodesActAsTheirKeys) {
  TmuxSession session(80, 25, SessionScript(30, true));
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type("abc\u25D8");  // the glyph of code 8: Backspace
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " ab", 35));
  session.Type("\u2190");  // the glyph of code 27: Esc
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type("NOFILE\u266A");  // the glyph of code 13: Enter, and the source is looked for
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(24).starts_with("Error 53 "); }));
  EXPECT_EQ(session.Row(22), kPrompt + " NOFILE");
}

TEST_F(TerminalSessionTest, AFullRowAtTheEndIsLeftWholeAndTheShellGoesOnBelowIt) {
  TmuxSession session(80, 25, SessionScript(30, true));
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  const std::string typed = std::string(47, 'f') + "L";  // the row's 80th cell is L
  session.Type(typed);
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " " + typed));
  session.Press("C-\\");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(25).starts_with("AFTER"); }));
  EXPECT_EQ(session.Row(24), kPrompt + " " + typed);
}

TEST_F(TerminalSessionTest, ABreakLeavesTheRowWholeAndTheShellBelowItInEveryForm) {
  struct Case {
    const char* name;
    int columns;
    int rows;
    std::string typed;
    std::vector<std::string> expected;  // the rows from the prompt row on, AFTER the shell's
  };
  const std::string full = kPrompt + " " + std::string(47, 'a') + "Z";  // 80 characters
  const std::string long_row = kPrompt + " " + std::string(41, 'b');    // 73 characters
  const Case cases[] = {
      {.name = "line mode, a full row on a terminal as wide",
       .columns = 80,
       .rows = 24,
       .typed = std::string(47, 'a') + "Z",
       .expected = {full, "AFTER"}},
      {.name = "line mode, a row wider than the terminal",
       .columns = 60,
       .rows = 25,
       .typed = std::string(41, 'b'),
       .expected = {long_row.substr(0, 60), long_row.substr(60) + "AFTER"}},
      {.name = "line mode, a full row on a wider terminal",
       .columns = 100,
       .rows = 20,
       .typed = std::string(47, 'a') + "Z",
       .expected = {full, "AFTER"}},
      {.name = "the screen, a full row on a wider terminal",
       .columns = 100,
       .rows = 30,
       .typed = std::string(47, 'a') + "Z",
       .expected = {full, "AFTER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession session(c.columns, c.rows, SessionScript(c.rows + 5, false));
    ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return RowsStartingWith(s, kPrompt) == 1; }));
    session.Type(c.typed);
    ASSERT_TRUE(session.WaitFor([&](TmuxSession& s) {
      return CountOnScreen(s, c.typed[0]) >= static_cast<int>(c.typed.size()) - 1;
    }));
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
    // The shell's next output goes on right after the model's cursor.
    ASSERT_TRUE(session.WaitFor([](TmuxSession& s) {
      const std::vector<std::string> screen = s.Screen();
      return std::any_of(screen.begin(), screen.end(),
                         [](const std::string& row) { return row.ends_with("FTER"); });
    }));
    const std::vector<std::string> screen = session.Screen();
    const auto start = std::find(screen.begin(), screen.end(), c.expected[0]);
    ASSERT_NE(start, screen.end()) << "no row reads " << c.expected[0];
    for (size_t i = 1; i < c.expected.size(); ++i) {
      ASSERT_LT(static_cast<size_t>(start - screen.begin()) + i, screen.size());
      EXPECT_EQ(*(start + static_cast<std::ptrdiff_t>(i)), c.expected[i]) << "row " << i;
    }
  }
}

TEST_F(TerminalSessionTest, BlanksTheRunWritesOverTheShellsTextAreShown) {
  TmuxSession session(80, 25, ScriptAround("clear; printf abcdefghijklmnop\n"));
  ASSERT_TRUE(session.WaitForRow(3, kPrompt, 33));
  session.Press("C-k");  // code 11: the cursor to the window's top, where the shell wrote
  session.Type("  X");
  ASSERT_TRUE(session.WaitForRow(1, "  Xdefghijklmnop", 4));
  session.Press("C-\\");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
}

TEST_F(TerminalSessionTest, TheCursorShowsAtThePromptThoughTheShellHidItBefore) {
  for (const auto& [columns, rows] : {std::pair(80, 25), std::pair(60, 20)}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    TmuxSession session(columns, rows, ScriptAround("printf '\\033[?25l'\n"));
    ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(s.Cursor().first) == kPrompt; }));
    EXPECT_EQ(session.CursorFlag(), "1");
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
    EXPECT_EQ(session.CursorFlag(), "1");
  }
}

TEST_F(TerminalSessionTest, ABreakKeyTypedWhileTheSourceLoadsEndsTheRunBeforeTheNextMessage) {
  if (testing::RunToEnd({.arguments = {"strace", "-o", "/dev/null", "true"}}).exit_status != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  // Every read of the source takes 1.5 s: the break key is typed while the lines load. The
  // leak check of a sanitizer build cannot work under a tracer, so it is left out there.
  TmuxSession session(80, 25,
                      SessionScript(30, true,
                                    "ASAN_OPTIONS=detect_leaks=0 "
                                    "strace -f -qq -o /dev/null -e trace=read "
                                    "-e inject=read:delay_exit=1500000 -P \"$PWD/SLOW.BAS\" "));
  session.folder().Write("SLOW.BAS", "PRINT 1\r\n");
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type("SLOW.BAS");
  session.Press("Enter");
  ASSERT_TRUE(session.WaitForRow(23, "LOADING"));
  session.Press("C-\\");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(24).ends_with("AFTER"); }));
  // The break takes effect at the next message, which is not shown.
  EXPECT_EQ(session.Row(23), "LOADING");
  EXPECT_EQ(session.Row(24), "AFTER");
}

TEST_F(TerminalSessionTest, ANameTypedAheadOfThePromptWithEnterIsTaken) {
  // The name and Enter are typed while the shell still waits, in the terminal's own modes;
  // the tool starts once the terminal holds the typed line.
  TmuxSession session(80, 25,
                      SessionScript(30, true, "while [ ! -e typed ]; do sleep 0.05; done; "));
  session.Type("NOFILE");
  session.Press("Enter");
  const int pane = open(session.PaneTty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(pane, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int waiting = 0;
  while (ioctl(pane, FIONREAD, &waiting) == 0 && waiting < 7 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(pane);
  ASSERT_EQ(waiting, 7) << "the typed line never reached the terminal";
  session.folder().Write("typed", "");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(24).starts_with("Error 53 "); }));
  EXPECT_EQ(session.Row(22), kPrompt + " NOFILE");
}

TEST_F(TerminalSessionTest, ADumbTerminalGetsThePlainLineForm) {
  TmuxSession session(80, 25, SessionScript(30, true, "TERM=dumb "));
  ASSERT_TRUE(session.WaitForRow(25, kPrompt));
  EXPECT_EQ(session.Row(24), "");  // the two line ends before the prompt, as lines
  session.Type("NOFILE");          // echoed by the terminal itself
  ASSERT_TRUE(session.WaitForRow(25, kPrompt + " NOFILE"));
  session.Press("Enter");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  // The report is the last line, without a line end, as on a stream.
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(25).ends_with("AFTER"); }));
  EXPECT_TRUE(session.Row(25).starts_with("Error 53 ")) << session.Row(25);
  EXPECT_EQ(session.Row(24), "");
  EXPECT_EQ(session.Row(23), kPrompt + " NOFILE");
  EXPECT_EQ(session.folder().Read("stty.after"), session.folder().Read("stty.before"));
}

TEST(PlainTerminalTest, ATerminalThatDoesNotAnswerTheQueryGetsNoFurtherEscapeByte) {
  // The built binary on a bare pseudo-terminal whose far side never answers the query.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    close(master);
    setenv("TERM", "xterm", 1);
    execl(QBCONV_BINARY, QBCONV_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  bool typed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;  // the terminal side has been closed by the end of the run
    output.append(chunk, static_cast<size_t>(got));
    if (!typed && output.find("CONVERTED ? ") != std::string::npos) {
      ASSERT_EQ(write(master, "NOFILE\r", 7), 7);
      typed = true;
    }
  }
  close(master);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(output.substr(0, 4), "\x1b[6n");
  EXPECT_EQ(output.find('\x1b', 1), std::string::npos) << output;
  // The terminal kept its modes: it echoed the name and Enter itself.
  EXPECT_NE(output.find("ENTER QB FILE TO BE CONVERTED ? NOFILE\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Error 53 "), std::string::npos) << output;
}

// True when every row of the screen but `row` is empty.
bool OnlyRowShown(TmuxSession& session, int row) {
  const std::vector<std::string> screen = session.Screen();
  for (size_t index = 0; index < screen.size(); ++index) {
    if (static_cast<int>(index) + 1 != row && !screen[index].empty()) return false;
  }
  return true;
}

TEST_F(TerminalSessionTest, TheScreenFollowsTheTerminalsSize) {
  TmuxSession session(80, 25, SessionScript(30, true));
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Type("ab");
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " ab", 35));
  // Larger: cleared, the model drawn from the top row, the shell's rows blank.
  session.Resize(100, 40);
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " ab", 35));
  EXPECT_TRUE(OnlyRowShown(session, 24));
  session.Type("c");
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " abc", 36));
  // Smaller than 80 x 25: line mode, the current line at the top of the cleared terminal.
  session.Resize(60, 20);
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + " abc", 36));
  session.Type("d");
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + " abcd", 37));
  // 80 x 25 again: the screen mode.
  session.Resize(80, 25);
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " abcd", 37));
  EXPECT_TRUE(OnlyRowShown(session, 24));
  session.Press("Enter");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Row(24).starts_with("Error 53 "); }));
  EXPECT_EQ(session.Row(22), kPrompt + " abcd");
}

TEST_F(TerminalSessionTest, AStopGivesTheTerminalBackAndGoingOnDrawsItAfresh) {
  struct Case {
    const char* name;
    int signal_number;
    bool caught;  // SIGSTOP cannot be: the terminal stays raw while stopped
    int columns;
    int rows;
  };
  const Case cases[] = {
      {.name = "SIGTSTP", .signal_number = SIGTSTP, .caught = true, .columns = 80, .rows = 25},
      {.name = "SIGTTIN", .signal_number = SIGTTIN, .caught = true, .columns = 80, .rows = 25},
      {.name = "SIGSTOP", .signal_number = SIGSTOP, .caught = false, .columns = 80, .rows = 25},
      {.name = "SIGTSTP in line mode",
       .signal_number = SIGTSTP,
       .caught = true,
       .columns = 60,
       .rows = 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool line_mode = c.columns < 80;
    TmuxSession session(c.columns, c.rows, ScriptAround(FillerCommands(30, true), "", true));
    const int prompt_row = line_mode ? c.rows : 24;
    ASSERT_TRUE(session.WaitForRow(prompt_row, kPrompt, 33));
    session.Type("ab");
    ASSERT_TRUE(session.WaitForRow(prompt_row, kPrompt + " ab", 35));
    const pid_t tool = static_cast<pid_t>(std::stol(session.WaitForFile("tool.pid")));
    ASSERT_EQ(kill(tool, c.signal_number), 0);
    // Stopped; the shell has written over the screen meanwhile.
    session.WaitForFile("stopped");
    const std::string tty = session.PaneTty();
    if (c.caught) {
      // Given back as at the end of a run: the shell's modes, no scrolling region, so that
      // the shell's lines scrolled the bottom row too.
      const std::string modes = testing::RunToEnd({.arguments = {"stty", "-g", "-F", tty}}).output;
      EXPECT_EQ(modes, session.folder().Read("stty.before"));
      if (!line_mode) {
        EXPECT_EQ(session.Row(24), "junk 30");
        EXPECT_EQ(session.Row(25), "");
      }
    }
    session.folder().Write("go.on", "");
    if (line_mode) {
      // The current line written afresh where the shell left the cursor.
      ASSERT_TRUE(session.WaitFor([](TmuxSession& s) {
        return s.Row(s.Cursor().first) == kPrompt + " ab" && s.Cursor().second == 35;
      }));
    } else {
      // Cleared, and the 25 rows of the model drawn from the top row.
      ASSERT_TRUE(session.WaitForRow(24, kPrompt + " ab", 35));
      EXPECT_TRUE(OnlyRowShown(session, 24));
    }
    session.Type("c");  // the input goes on where it was, in raw mode again
    ASSERT_TRUE(session.WaitFor([](TmuxSession& s) {
      return s.Row(s.Cursor().first) == kPrompt + " abc" && s.Cursor().second == 36;
    }));
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
    EXPECT_EQ(session.folder().Read("stty.after"), session.folder().Read("stty.before"));
  }
}

// A script that runs the binary as a job in the background of a shell with job control,
// either from the start (`qbconv &`) or after the test has stopped it in the foreground and
// the shell has written a line; once the file go.fg appears, the shell takes the job into
// the foreground, as a user would.
std::string BackgroundScript(bool started_in_background) {
  std::string commands = FillerCommands(30, true) + "set -m\n";
  if (started_in_background) {
    // Appended piece by piece: GCC 12 warns wrongly about "'" + std::string in Release.
    commands += "'";
    commands += QBCONV_BINARY;
    commands += "' & echo $! > tool.pid\n";
  } else {
    commands += ForegroundJob() + "\n";  // until the test stops it
    commands += "echo MARK-A; bg %1 > /dev/null\n";
  }
  commands += "while [ ! -e go.fg ]; do sleep 0.05; done\n";
  commands += "fg %1 > /dev/null; echo $? > status.tmp\n";
  std::string script = "stty -g > stty.before\n" + commands;
  script += "stty -g > stty.after; mv status.tmp status\n";
  script += "printf AFTER\n";
  script += "exec sleep 600\n";
  return script;
}

TEST_F(TerminalSessionTest, AJobInTheBackgroundLeavesTheTerminalAloneAndStopsItself) {
  struct Case {
    const char* name;
    bool started_in_background;
  };
  const Case cases[] = {
      {.name = "stopped, then sent to the background", .started_in_background = false},
      {.name = "started in the background", .started_in_background = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession session(80, 25, BackgroundScript(c.started_in_background));
    const pid_t tool = static_cast<pid_t>(std::stol(session.WaitForFile("tool.pid")));
    if (!c.started_in_background) {
      ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
      session.Type("BOUN");
      ASSERT_TRUE(session.WaitForRow(24, kPrompt + " BOUN", 37));
      ASSERT_EQ(kill(tool, SIGTSTP), 0);
      ASSERT_TRUE(
          session.WaitFor([](TmuxSession& s) { return RowsStartingWith(s, "MARK-A") == 1; }));
    }
    // In the background it stops itself, the terminal as the shell has it: its modes, its
    // lines (nothing cleared, nothing drawn), no scrolling region.
    ASSERT_TRUE(session.WaitFor([&](TmuxSession&) { return testing::ProcessState(tool) == 'T'; }));
    session.Settle();  // whatever the shell and the job wrote before is on the screen
    const std::string tty = session.PaneTty();
    const std::string modes = testing::RunToEnd({.arguments = {"stty", "-g", "-F", tty}}).output;
    EXPECT_EQ(modes, session.folder().Read("stty.before"));
    const std::vector<std::string> stopped = session.Screen();
    if (c.started_in_background) {
      EXPECT_EQ(std::count(stopped.begin(), stopped.end(), ShellLine(30)), 1);
      EXPECT_EQ(std::count(stopped.begin(), stopped.end(), "ROW25 MARK"), 1);
    } else {
      EXPECT_EQ(RowsStartingWith(session, "MARK-A"), 1);
      EXPECT_EQ(RowsStartingWith(session, kPrompt + " BOUN"), 1);
    }
    // In the foreground it takes the terminal and draws at once, before any key.
    session.folder().Write("go.fg", "");
    if (c.started_in_background) {
      // The dialogue starts where the cursor stood, below the shell's lines (and whatever
      // the shell wrote of the job meanwhile), as in the foreground.
      ASSERT_TRUE(session.WaitFor([](TmuxSession& s) {
        return s.Row(s.Cursor().first) == kPrompt && s.Cursor().second == 33;
      }));
      const std::vector<std::string> screen = session.Screen();
      EXPECT_EQ(std::count(screen.begin(), screen.end(), ShellLine(30)), 1);
      session.Type("BOUN");
      ASSERT_TRUE(session.WaitForRow(24, kPrompt + " BOUN", 37));
    } else {
      ASSERT_TRUE(session.WaitForRow(24, kPrompt + " BOUN", 37));
      EXPECT_TRUE(OnlyRowShown(session, 24));
    }
    session.Type("CE");  // typed keys land at the model's cursor
    ASSERT_TRUE(session.WaitForRow(24, kPrompt + " BOUNCE", 39));
    session.Press("C-\\");
    EXPECT_EQ(session.WaitForFile("status"), "0\n");
    EXPECT_EQ(session.folder().Read("stty.after"), session.folder().Read("stty.before"));
  }
}

TEST_F(TerminalSessionTest, CtrlZAtThePromptIsTheKeyOfCode26) {
  TmuxSession session(80, 25, SessionScript(30, true));
  ASSERT_TRUE(session.WaitForRow(24, kPrompt, 33));
  session.Press("C-z");
  ASSERT_TRUE(session.WaitForRow(24, kPrompt + " \u2192", 34));  // its glyph
  session.Press("C-\\");
  EXPECT_EQ(session.WaitForFile("status"), "0\n");
}

}  // namespace
}  // namespace qbconv
