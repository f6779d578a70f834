#!/usr/bin/env bash
# A terminal resized during a run of the installed suite (tmux, detached): a larger window
# shows the screen again in its middle, 24 rows show rows 1 to 24 (row 25 is never used), a
# window with fewer rows or columns than the screen needs shows the notice asking for a
# larger window (wrapped to fit even a very narrow one), and enlarging it brings the screen
# back. Both screen widths are tried: MENU1's 80 columns, conlab's 40-column title, and an
# 80-column screen reached while the window is too small for it, where the keys typed at the
# notice must be discarded. The run ends with the interrupt key, which must leave the
# terminal's modes as they were and conlab's files empty.
# Usage: terminal_resize.sh CMAKE_COMMAND BUILD_DIR
source "$(dirname "$0")/lib.sh"

need_tmux
make_play "$1" "$2"
split_screens "$E2E_FIXTURES/suite-transcript.txt" "$WORK/screens"
start_suite 80 25

MENU=$WORK/screens/001      # MENU1's menu
TITLE=$WORK/screens/002     # conlab's title, 40 columns
BONUS=$WORK/screens/003     # conlab's first instruction screen, 80 columns

# shows SCREEN WIDTH: waits until the window, at its current size, shows SCREEN centred.
shows() {
    local size
    read -r -a size <<<"$(window_size)"
    wait_for_pane "$(placed "$1" "$2" "${size[0]}" "${size[1]}")" \
        "$(basename "$1") in ${size[0]}x${size[1]}"
}

# asks_for_more WIDTH: waits for the notice that the window is too small for WIDTH columns.
asks_for_more() {
    local size
    read -r -a size <<<"$(window_size)"
    wait_for_texts "the notice in ${size[0]}x${size[1]}" "This window is too small." \
        "Please make it larger:" "at least $1 columns and 24 rows."
    [[ $(pane_text) != *"MARKETING"* && $(pane_text) != *"K Y B E R"* ]] ||
        fail "the notice leaves the screen behind"
}

shows "$MENU" 80
resize 100 31               # 10 columns to each side, 3 rows above
shows "$MENU" 80
expect_colours 5 "MARKETING MANAGEMENT SIMULATIONS" "92 40 0"
resize 79 25
asks_for_more 80
resize 80 24                # the standard terminal: rows 1 to 24 are all the programs use
shows "$MENU" 80
resize 80 23
asks_for_more 80
resize 79 24
asks_for_more 80
resize 12 30                # the notice itself fits a narrow window, wrapped at its blanks
notice="This window is too small. Please make it larger: at least 80 columns and 24 rows."
deadline=$((SECONDS + E2E_SCREEN_WAIT))
until [[ $(pane_text | tr -s ' \n' ' ' | sed 's/ $//') == "$notice" ]]; do
    ((SECONDS < deadline)) || fail "the notice in 12 columns: $(pane_text)"
    sleep 0.1
done
resize 80 25
shows "$MENU" 80

type_line 2
shows "$TITLE" 40
resize 60 25                # still wide enough for 40 columns
shows "$TITLE" 40
resize 39 25
asks_for_more 40
resize 60 25
shows "$TITLE" 40
expect_colours 3 "K Y B E R N A T A" "96 45 0"

type_line ""                # the next screen has 80 columns: too wide for this window
asks_for_more 80
# Keys typed at the notice are discarded: this Enter must not skip the screen behind it. They
# are read and discarded before the window grows.
type_line_taken x
resize 80 25
shows "$BONUS" 80
expect_colours 1 "CONGRATULATIONS!!!" "96 45 0"
resize 120 40
shows "$BONUS" 80
expect_colours 8 "CONGRATULATIONS!!!" "96 45 0"
resize 80 25
shows "$BONUS" 80

tmux_ send-keys -t e2e C-c
wait_for_end
status=$(cat "$WORK/status")
[[ $status != 0 ]] || fail "an interrupted run ended with status 0"
grep -q '^\*Break\* in conlab' "$WORK/stderr" || fail "no *Break*: $(cat "$WORK/stderr")"
check_modes_restored
[[ -f $PLAY/NP-DATA && ! -s $PLAY/NP-DATA ]] || fail "an interrupted conlab leaves NP-DATA not empty"
[[ -f $PLAY/NP-SUM && ! -s $PLAY/NP-SUM ]] || fail "an interrupted conlab leaves NP-SUM not empty"
echo "resized terminal: screens centred, notice when too small, recovered; modes restored"
