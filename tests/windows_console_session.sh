#!/usr/bin/env bash
# Console sessions of the Windows build under Wine: Wine shows a real console in a tmux pane.
#   1. console_screen_test.exe and console_state_test.exe run in an 80 x 25 pane, where their
#      console tests are not skipped, and the scroll test in a 100 x 30 pane, wider than the
#      screen;
#   2. the stream console's rows on a console output (stream_console_test.exe);
#   3. qbconv.exe converts an example typed at its prompt (after a false start taken back
#      with Esc), in an 80 x 25 pane (the block of 80 x 25), a 100 x 30 pane (the block ends
#      at the cursor's row) and a 60 x 20 pane (lines), and with its input redirected and its
#      output on the console; each time the screen shows the dialogue and the converted file
#      equals the checked-in one;
#   4. every Ctrl+G typed at the prompt after the last tone has ended sounds (the console writes
#      a BEL to the pane for each tone);
#   5. host text right of column 80 (written by cmd before the run) scrolls away with its row.
# Usage: windows_console_session.sh BUILD_DIR SOURCE_DIR WINE_LOADER
# Exit status 77 (skipped) without tmux.
set -uo pipefail
build_dir=$1
source_dir=$2
wine=$3

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
panes=0
socket="$work/tmux.0.socket"
trap 'tmux -S "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs COMMAND in a fresh pane of COLUMNS x ROWS and waits until it has written $work/done.
start_pane() {
  local columns=$1 rows=$2 command=$3
  rm -f "$work/done"
  tmux -S "$socket" kill-server >/dev/null 2>&1
  # A server of its own for each pane: a server that is still going away takes no new one.
  panes=$((panes + 1))
  socket="$work/tmux.$panes.socket"
  tmux -S "$socket" -f /dev/null new-session -d -x "$columns" -y "$rows" \
    "cd '$work'; $command; echo \$? > '$work/done'; sleep 60"
}

await_done() {
  for _ in $(seq 1 600); do
    [ -f "$work/done" ] && return 0
    sleep 0.1
  done
  return 1
}

# What the pane shows, with its history, each line without trailing blanks.
pane_text() {
  local text
  text=$(tmux -S "$socket" capture-pane -p -J -S -100 2>/dev/null) || return 1
  sed 's/ *$//' <<<"$text"
}

# Waits until the pane shows TEXT.
await_text() {
  local text
  for _ in $(seq 1 300); do
    text=$(pane_text) && [[ $text == *"$1"* ]] && return 0
    sleep 0.1
  done
  return 1
}

# Waits until the pane no longer shows TEXT.
await_no_text() {
  local text
  for _ in $(seq 1 300); do
    text=$(pane_text) && [[ $text != *"$1"* ]] && return 0
    sleep 0.1
  done
  return 1
}

# Runs the test program PROGRAM (with its gtest FILTER) in a pane of COLUMNS x ROWS, where its
# console tests are not skipped: it must pass, and each test MUST_RUN must have run, not been
# skipped.
tests_in_pane() {
  local what=$1 columns=$2 rows=$3 program=$4 filter=$5
  shift 5
  echo "== $what"
  local xml="$work/$program.xml"
  rm -f "$xml"
  start_pane "$columns" "$rows" "timeout 120 '$wine' '$build_dir/tests/$program.exe' --gtest_filter='$filter' --gtest_output=xml:Z:$xml"
  if ! await_done; then
    fail "$program.exe did not finish"
    return
  elif [ "$(cat "$work/done")" != 0 ]; then
    fail "$program.exe failed:"
    grep -o '<failure message="[^"]*"' "$xml"
    return
  fi
  local must_run
  for must_run in "$@"; do
    grep -q "name=\"$must_run\"[^>]*result=\"completed\"" "$xml" ||
      fail "$what: $must_run was skipped in a real console"
  done
  echo "$what: done"
}

tests_in_pane "console tests in a real console" 80 25 console_screen_test '*' \
  CellsAreDrawnWithTheirGlyphsAndColoursWhereTheCursorStood \
  AResizeOfTheWindowAloneIsFollowedWhileAKeyIsAwaited
tests_in_pane "the console's state in a real console" 80 25 console_state_test '*' \
  TakenForTheRunAndGivenBackOnceWhateverHowOftenAsked ModesCursorAndColoursAreGivenBack
tests_in_pane "console tests in a console wider than the screen" 100 30 console_screen_test \
  'ConsoleScreenTest.*Scroll*' AScrollMovesTheRowsOverTheWindowsWholeWidth
tests_in_pane "the stream console's rows on a console output" 80 25 stream_console_test \
  'StreamConsoleOnTheConsole.*' RowsGoToAConsoleOutputAsCharacters

expected_lines=(
  "ENTER QB FILE TO BE CONVERTED ? bounce.bas"
  "LOADING"
  "CHANGING"
  "SAVING"
  "ALL DONE FILE IS SAVED WITH EXTENSION .TB"
  " 2  CASES OF 'DECLARE SUB/FUNCTION CHANGED"
  " 2  CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB"
  " 1  CASES OF 'VGA SCREEN MODE CHANGED TO EGA"
  " 6  CASES OF 'SUBROUTINES CHANGED TO LINES"
  " 2  CASES OF 'END SUB CHANGED TO RETURN"
  " 1  CASES OF 'SHARED REMOVED"
  "QBCONV - WRITTEN AND MADE BY THE QBCONV DEVELOPERS"
)

# One conversion typed at the prompt in a pane of COLUMNS x ROWS.
convert_in_pane() {
  local columns=$1 rows=$2 what=$3
  echo "== qbconv.exe in a $columns x $rows pane ($what)"
  rm -f "$work/bounce.TB"
  cp "$source_dir/examples/BOUNCE.BAS" "$work/BOUNCE.BAS"
  start_pane "$columns" "$rows" "printf 'before the run\n'; '$wine' '$build_dir/qbconv.exe'"
  if ! await_text "ENTER QB FILE TO BE CONVERTED ?"; then
    fail "$what: no prompt"
    tmux -S "$socket" capture-pane -p
    return
  fi
  # Esc on its own takes back what was typed before it. The next keys wait until the row
  # shows that it did: the console takes an Esc that another key follows closely for Alt.
  tmux -S "$socket" send-keys "xyz"
  if ! await_text "CONVERTED ? xyz"; then
    fail "$what: the typed keys were not shown"
    return
  fi
  tmux -S "$socket" send-keys Escape
  if ! await_no_text "CONVERTED ? xyz"; then
    fail "$what: Esc did not take back the keys typed"
    return
  fi
  tmux -S "$socket" send-keys "bounce.bax" BSpace "s" Enter
  if ! await_done; then
    fail "$what: the run did not end"
    return
  fi
  [ "$(cat "$work/done")" = 0 ] || fail "$what: exit status $(cat "$work/done")"
  cmp -s "$work/bounce.TB" "$source_dir/examples/BOUNCE.TB" || fail "$what: bounce.TB differs"
  local screen
  screen=$(pane_text)
  for line in "${expected_lines[@]}"; do
    grep -qxF -- "$line" <<<"$screen" || fail "$what: the screen lacks the line '$line'"
  done
  if [ "$what" = block ]; then
    # The block's first row leaves the screen with the run's scrolls; its last row stays.
    grep -qF "before the run" <<<"$screen" && fail "$what: row 1 was not scrolled away"
  fi
  [ "$failures" -eq 0 ] || printf '%s\n' "$screen"
}

convert_in_pane 80 25 block
convert_in_pane 100 30 "larger block"
convert_in_pane 60 20 lines

echo "== qbconv.exe with its input redirected and its output on the console"
rm -f "$work/bounce.TB"
start_pane 80 25 "printf 'bounce.bas\\n' | '$wine' '$build_dir/qbconv.exe'"
if ! await_done; then
  fail "redirected input: the run did not end"
else
  cmp -s "$work/bounce.TB" "$source_dir/examples/BOUNCE.TB" || fail "redirected input: bounce.TB differs"
  screen=$(pane_text)
  for line in "${expected_lines[@]}"; do
    grep -qxF -- "$line" <<<"$screen" || fail "redirected input: the screen lacks '$line'"
  done
  [ "$failures" -eq 0 ] || printf '%s\n' "$screen"
fi

# The BEL bytes the console has written to the pane so far (the ends of OSC sequences aside).
bells() {
  sed 's/\x1b\][^\x07]*\x07//g' "$work/raw" 2>/dev/null | tr -cd '\007' | wc -c
}

echo "== qbconv.exe: every Ctrl+G after the last tone gives a tone"
start_pane 80 25 "'$wine' '$build_dir/qbconv.exe'"
rm -f "$work/raw"
tmux -S "$socket" pipe-pane -o "cat >> '$work/raw'"
if ! await_text "ENTER QB FILE TO BE CONVERTED ?"; then
  fail "bells: no prompt"
else
  for tone in 1 2 3 4; do
    # Each Ctrl+G is typed once the tone before it has been heard. The tone's thread ends
    # just after the console has written the BEL, so a Ctrl+G that still meets it is merged
    # with it, and one more is typed.
    for _ in 1 2 3; do
      tmux -S "$socket" send-keys C-g
      for _ in $(seq 1 50); do
        [ "$(bells)" -ge "$tone" ] && break 2
        sleep 0.1
      done
    done
    [ "$(bells)" -ge "$tone" ] || { fail "bells: tone $tone never sounded ($(bells) heard)"; break; }
  done
  tmux -S "$socket" send-keys Enter
  await_done || fail "bells: the run did not end"
fi

echo "== qbconv.exe: host text right of column 80 scrolls with its row"
zeros=$(printf '0%.0s' $(seq 1 90))
cat > "$work/right.sh" <<SCRIPT
'$wine' cmd /c "echo ${zeros}RIGHTEND& Z:$build_dir/qbconv.exe"
SCRIPT
rm -f "$work/bounce.TB"
start_pane 100 30 "bash '$work/right.sh'"
if ! await_text "ENTER QB FILE TO BE CONVERTED ?"; then
  fail "wide rows: no prompt"
else
  tmux -S "$socket" send-keys "bounce.bas" Enter
  if ! await_done; then
    fail "wide rows: the run did not end"
  else
    cmp -s "$work/bounce.TB" "$source_dir/examples/BOUNCE.TB" || fail "wide rows: bounce.TB differs"
    screen=$(pane_text)
    # The row of zeros is shown whole or not at all; never its right end on a blank row.
    while IFS= read -r line; do
      [ "$line" = "${zeros}RIGHTEND" ] || fail "wide rows: a row shows '$line'"
    done < <(grep -F RIGHTEND <<<"$screen")
    grep -qxF "QBCONV - WRITTEN AND MADE BY THE QBCONV DEVELOPERS" <<<"$screen" ||
      fail "wide rows: no credit line"
    [ "$failures" -eq 0 ] || printf '%s\n' "$screen"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all console sessions passed"
