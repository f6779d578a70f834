#!/usr/bin/env bash
# The installed suite in a real terminal: tmux, detached, 80x25. MENU1 starts conlab (title,
# instruction screens, three concepts, the summary and the best try, Q), DESIGN shows the
# record conlab handed on, MENU1 again starts forecast in its example mode (forecasts, one
# change, the comparison, the chart, the explorer with a change and a plot, the closing
# screen), and MENU1 is left. Every screen that waits for an answer must show exactly what
# the headless run of the same answers recorded; colours, the suite's files and the
# terminal's modes before and after are checked on the way, and across the five hand-overs
# the screen stays: the alternate screen is left once, when the last program ends.
# Usage: terminal_suite.sh CMAKE_COMMAND BUILD_DIR
source "$(dirname "$0")/lib.sh"

need_tmux
make_play "$1" "$2"
split_screens "$E2E_FIXTURES/suite-transcript.txt" "$WORK/screens"
start_suite 80 25
# Everything the programs write from here on (before the first answer, so before the first
# hand-over).
tmux_ pipe-pane -t e2e -o "cat >>'$WORK/pane.out'"

STEP=0
TYPED=()

# next_screen: waits until the pane shows the next screen of the recorded run.
next_screen() {
    STEP=$((STEP + 1))
    local file
    printf -v file '%s/screens/%03d' "$WORK" "$STEP"
    [[ -f $file ]] || fail "the recorded run has no screen $STEP"
    wait_for_pane "$(placed "$file" "$(cat "$file.width")" 80 25)" "screen $STEP of the recorded run"
}

answer() {
    type_line "$1"
    TYPED+=("$1")
}

# screen_then TEXT: the next screen, then TEXT as its answer.
screen_then() {
    next_screen
    answer "$1"
}

# Colour numbers as the terminal receives them.
BLACK=40 MAGENTA=45                               # backgrounds 0 and 5
LIGHT_BLUE=94 LIGHT_GREEN=92 LIGHT_CYAN=96 LIGHT_MAGENTA=95 BRIGHT_WHITE=97

# ---- MENU1 -----------------------------------------------------------------------------
next_screen
expect_colours 2 "MARKETING MANAGEMENT SIMULATIONS" "$LIGHT_GREEN $BLACK 0"
expect_colours 8 "2  NEW-PRODUCT POSITIONING (CONLAB)" "$LIGHT_MAGENTA $BLACK 0"
answer 2

# ---- conlab ----------------------------------------------------------------------------
next_screen  # the title, 40 columns in the middle of the window
expect_colours 3 "K Y B E R N A T A" "$LIGHT_CYAN $MAGENTA 0"
expect_colours 7 "NEW PRODUCT DEVELOPMENT" "$LIGHT_CYAN $MAGENTA 1"
expect_colours 16 "Version 1.1  July 23, 1987" "$LIGHT_CYAN $MAGENTA 0"
answer ""
next_screen  # the bonus scheme: the background stays magenta in 80 columns
expect_colours 1 "CONGRATULATIONS!!!" "$LIGHT_CYAN $MAGENTA 0"
answer ""
screen_then ""  # the introduction to the map
next_screen     # the map of the three competitors
expect_colours 1 "POWERFUL/\$000" "$BRIGHT_WHITE $MAGENTA 0"
expect_colours 22 "EASE OF USE/\$000" "$BRIGHT_WHITE $MAGENTA 0"
expect_colours 2 "KYBERNATA (1.0,5.0)" "$LIGHT_GREEN $MAGENTA 0"
expect_colours 24 "HIT ENTER WHEN READY." "$LIGHT_CYAN $MAGENTA 0"
answer ""
screen_then ""  # product design, first half
screen_then ""  # product design, second half
screen_then ""  # prototypes and advertising
next_screen     # demand, with the taste histogram
expect_colours 7 "CUSTOMER TRADEOFFS" "$BRIGHT_WHITE $MAGENTA 0"
expect_colours 11 "▄▄▄" "$LIGHT_GREEN $MAGENTA 0"
expect_colours 20 "└" "$BRIGHT_WHITE $MAGENTA 0"
expect_colours 24 "HIT ENTER WHEN READY." "$LIGHT_CYAN $MAGENTA 0"
answer ""
screen_then ""  # shares and prices: begin
screen_then MARGARETHA

# Concept 1: the shares stand as computed; concept 2 the most profitable (ROCON is left out);
# concept 3 beyond ROCON, with the extra advertising.
screen_then 3.5
screen_then 3.5
screen_then 1000
next_screen  # its profit analysis
expect_colours 20 "PROFIT FOR MARGARETHA IS" "$LIGHT_CYAN $MAGENTA 1"
expect_colours 1 "POSITION OF MARGARETHA" "$LIGHT_CYAN $MAGENTA 0"
expect_colours 24 "HIT ENTER TO CONTINUE." "$LIGHT_CYAN $MAGENTA 0"
answer ""
next_screen  # its map, with the student's product under its 8-character tag
expect_colours 8 "MARGARET (3.5,3.5)" "$LIGHT_GREEN $MAGENTA 0"
expect_colours 24 "ENTER=TEST ANOTHER CONCEPT" "$LIGHT_CYAN $MAGENTA 0"
answer ""
screen_then 2
screen_then 2
screen_then 500
screen_then ""
screen_then ""
screen_then 1.5
screen_then 4.9
screen_then 1000
screen_then ""
screen_then S  # the summary table
screen_then B  # the best strategy
next_screen
# The best try's profit does not blink.
expect_colours 20 "PROFIT FOR MARGARETHA IS \$133.25 MM" "$LIGHT_CYAN $MAGENTA 0"
answer ""
screen_then ""  # the current concept's profit analysis again
screen_then Q

# ---- DESIGN ----------------------------------------------------------------------------
next_screen
check_handoff_files
mapfile -t shown < <(pane_text)
# Patterns: a backslash keeps a parenthesis literal.
design_rows=("*DISPLAY TYPE * 1  \(COLOUR\)" "*WORKING EASE OF USE * 2" "*WORKING POWER * 2"
    "*\(FRACTION\) * .5903344  \(59.03%\)" "*UNIT COST * .2742857" "*PROFIT * 133.2469"
    "*NAME * \"MARGARETHA\"" "*\(ALWAYS 1\) * 1")
for i in "${!design_rows[@]}"; do
    # The eight fields stand on rows 7 to 14; the right-hand side is a pattern.
    # shellcheck disable=SC2053
    [[ ${shown[i + 6]} == ${design_rows[i]} ]] || fail "DESIGN row $((i + 7)): '${shown[i + 6]}'"
done
expect_colours 2 "PRODUCT DESIGN" "$BRIGHT_WHITE $MAGENTA 0"
expect_colours 13 '"MARGARETHA"' "$LIGHT_CYAN $MAGENTA 0"
answer ""

# ---- MENU1, then forecast in its example mode ------------------------------------------
screen_then 1
next_screen  # the title, 40 columns
expect_colours 3 "VIDELUNA" "$LIGHT_MAGENTA $BLACK 0"
expect_colours 7 "LIFE CYCLE FORECASTING" "$LIGHT_MAGENTA $BLACK 1"
answer K
screen_then MARGARETHA
for forecast in 9 11 13 14 12 10; do screen_then "$forecast"; done
screen_then Y     # change a forecast:
screen_then 3     # 1988
screen_then 13.5
screen_then N
screen_then ""    # compare
next_screen       # the actual sales beside the forecasts
expect_colours 3 "ACTUAL SALES" "$LIGHT_BLUE $BLACK 0"
expect_colours 9 "8.9MM" "$LIGHT_BLUE $BLACK 0"
expect_colours 9 "9.0MM" "$LIGHT_MAGENTA $BLACK 0"
expect_colours 24 "Hit enter to plot your forecasts" "$LIGHT_MAGENTA $BLACK 1"
answer ""
next_screen       # the comparison chart
expect_colours 1 "SALES(MM units)" "$LIGHT_CYAN $BLACK 0"
expect_colours 2 "25 ┤" "$LIGHT_CYAN $BLACK 0"
expect_colours 22 "└───" "$LIGHT_CYAN $BLACK 0"
expect_colours 23 "82" "$LIGHT_CYAN $BLACK 0"
expect_colours 20 "██" "$LIGHT_GREEN $BLACK 0"    # 1982, actual
expect_colours 11 "░░" "$LIGHT_BLUE $BLACK 0"     # 1988, forecast over actual
expect_colours 1 "██ ACTUAL SALES" "$LIGHT_GREEN $BLACK 0"
expect_colours 3 "░░ FORECASTS BY" "$LIGHT_BLUE $BLACK 0"
expect_colours 4 "MARGARETHA" "$LIGHT_BLUE $BLACK 0"
expect_colours 24 "HIT ENTER WHEN READY." "$LIGHT_MAGENTA $BLACK 0"
answer ""
next_screen       # the explorer menu
expect_colours 5 "1.  Market potential, M" "$LIGHT_MAGENTA $BLACK 0"
answer 1
screen_then 50    # M up by half
screen_then 5     # plot
next_screen       # the explorer chart: 1982 falls on one row for both, so the cell is split
expect_colours 21 "█░" "$LIGHT_GREEN $BLACK 0" 0
expect_colours 21 "█░" "$LIGHT_BLUE $BLACK 0" 1
expect_colours 20 "░░" "$LIGHT_BLUE $BLACK 0"     # 1983, explorer
expect_colours 3 "░░ FORECASTS FOR" "$LIGHT_BLUE $BLACK 0"
expect_colours 4 "M = 153.3MM" "$LIGHT_BLUE $BLACK 0"
answer ""
screen_then 6     # quit the explorer
screen_then ""    # the closing screen

# ---- MENU1: leave ----------------------------------------------------------------------
screen_then 4
wait_for_end
status=$(cat "$WORK/status")
[[ $status == 0 ]] || fail "MENU1 ended with status $status: $(cat "$WORK/stderr")"
[[ ! -s $WORK/stderr ]] || fail "the suite wrote to standard error: $(cat "$WORK/stderr")"
check_modes_restored
[[ $(cat "$PLAY/NP-DATA"; echo x) == "${HANDOFF_RECORD}x" ]] || fail "NP-DATA changed after DESIGN"
ENTER=$'\e[?1049h' LEAVE=$'\e[?1049l'
deadline=$((SECONDS + E2E_SCREEN_WAIT))
until [[ $(cat "$WORK/pane.out") == *"$LEAVE"* ]]; do
    ((SECONDS < deadline)) || fail "the suite never left the alternate screen"
    sleep 0.1
done
written=$(cat "$WORK/pane.out")
leaves=$(grep -o -F -- "$LEAVE" "$WORK/pane.out" | wc -l)
enters=$(grep -o -F -- "$ENTER" "$WORK/pane.out" | wc -l)
((leaves == 1)) || fail "the alternate screen was left $leaves times: the shell's screen showed between programs"
((enters >= 5)) || fail "only $enters programs took the terminal over after the first answer"
[[ ${written##*"$ENTER"} == *"$LEAVE"* ]] || fail "the alternate screen was left before the last program"
printf -v unused '%s/screens/%03d' "$WORK" $((STEP + 1))
[[ ! -e $unused ]] || fail "the recorded run has screens after screen $STEP"
mapfile -t recorded <"$E2E_FIXTURES/suite-answers.txt"
[[ ${TYPED[*]@Q} == "${recorded[*]@Q}" ]] || fail "the answers typed here differ from suite-answers.txt"
echo "terminal run: $STEP screens as recorded, colours, files and terminal modes as expected"
