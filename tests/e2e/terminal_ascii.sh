#!/usr/bin/env bash
# The installed suite in a terminal of the standard size, 80x24 (tmux, detached), with a locale
# that is not UTF-8: MENU1 starts forecast in its example mode, played through the comparison
# chart and the explorer's chart to its end, and MENU1 is left. Every screen must show rows 1
# to 24 of what the headless run of the same answers recorded, each drawing character as its
# own ASCII substitute; the chart's two series stay apart in the legend, the bars and the
# explorer's shared cells.
# Usage: terminal_ascii.sh CMAKE_COMMAND BUILD_DIR
source "$(dirname "$0")/lib.sh"

need_tmux
make_play "$1" "$2"
split_screens "$E2E_FIXTURES/suite-transcript.txt" "$WORK/screens"
mapfile -t ANSWERS <"$E2E_FIXTURES/suite-answers.txt"
# Only the programs run without UTF-8; tmux and this script keep it (lib.sh).
LC_ALL=C start_suite 80 24

# The screen's drawing characters and what a terminal without UTF-8 gets for each; MENU1's
# double line (code 205) besides.
ascii() {
    sed "s/░/:/g; s/│/|/g; s/┤/+/g; s/└/\`/g; s/─/-/g; s/┘/'/g; s/█/#/g; s/▄/=/g; s/═/-/g" "$1"
}

# screen STEP: waits until the pane shows screen STEP of the recorded run as ASCII.
screen() {
    local file
    printf -v file '%s/screens/%03d' "$WORK" "$1"
    [[ -f $file ]] || fail "the recorded run has no screen $1"
    ascii "$file" >"$file.ascii"
    grep -q '[^ -~]' "$file.ascii" && fail "screen $1 keeps characters that are not ASCII"
    wait_for_pane "$(placed "$file.ascii" "$(cat "$file.width")" 80 24)" "screen $1 in ASCII, 80x24"
}

answer() { type_line "${ANSWERS[$1 - 1]}"; }

FIRST=32 CHART=47 EXPLORER_CHART=51 LAST=54  # MENU1's second visit is the same as its first
LIGHT_BLUE=94 LIGHT_GREEN=92 BLACK=40
for ((step = FIRST; step <= LAST; step++)); do
    screen "$step"
    if ((step == CHART)); then
        # The legend's marks, and a bar of each series: actual 1982, forecast 1988.
        expect_colours 1 "## ACTUAL SALES" "$LIGHT_GREEN $BLACK 0"
        expect_colours 3 ":: FORECASTS BY" "$LIGHT_BLUE $BLACK 0"
        expect_colours 20 "##" "$LIGHT_GREEN $BLACK 0"
        expect_colours 11 "::" "$LIGHT_BLUE $BLACK 0"
        expect_colours 2 "25 +" "96 $BLACK 0"
        expect_colours 22 '`---' "96 $BLACK 0"
    elif ((step == EXPLORER_CHART)); then
        # 1982 falls on one row for both series: the cell is split, and still readable as two.
        expect_colours 21 "#:" "$LIGHT_GREEN $BLACK 0" 0
        expect_colours 21 "#:" "$LIGHT_BLUE $BLACK 0" 1
        expect_colours 3 ":: FORECASTS FOR" "$LIGHT_BLUE $BLACK 0"
    fi
    answer "$step"
done

wait_for_end
status=$(cat "$WORK/status")
[[ $status == 0 ]] || fail "MENU1 ended with status $status: $(cat "$WORK/stderr")"
[[ ! -s $WORK/stderr ]] || fail "the suite wrote to standard error: $(cat "$WORK/stderr")"
check_modes_restored
echo "80x24 without UTF-8: forecast's $((LAST - FIRST + 1)) screens as recorded, in ASCII; the chart's series apart"
