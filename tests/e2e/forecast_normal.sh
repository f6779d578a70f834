#!/usr/bin/env bash
# forecast in its normal mode, headless, with the clock held at a known second: second 30
# draws M = 237.539, P = 0.017394, Q = 0.508114, so the history, the tutorial's parameter
# screen and the explorer show that market. The run goes through every stage (introduction,
# forecasts, comparison, tutorial with four right answers, model chart, explorer plot) and
# hands over to MENU1, which leaves.
# Usage: forecast_normal.sh CMAKE_COMMAND BUILD_DIR
source "$(dirname "$0")/lib.sh"
command -v faketime >/dev/null || { echo "faketime is missing"; exit 77; }

make_play "$1" "$2"
answers=(
    "" "Ada" ""                      # title, name, introduction
    4 6 8 10 12 14 "N"              # six forecasts, no change
    "" "" ""                         # compare, plot, comparison chart
    "" "" "" ""                      # tutorial: opening, parameters, definitions, formula
    0.76 y 1.13 y 1.65 y 2.37 ""     # the drill, all right
    ""                               # model chart
    "" 5 "" 6 ""                     # explorer introduction, plot, chart, quit, closing
    4                                # MENU1: leave
)
printf '%s\n' "${answers[@]}" >"$WORK/answers.txt"
status=0
# faketime comes in by LD_PRELOAD, ahead of a sanitizer build's runtime; that is fine here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# "-f" and an absolute time: the time of day stands at second 30 however long the run takes
# (without it, it runs on from there); the monotonic clock runs as in real time.
(cd "$PLAY" && FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '2026-12-22 10:11:30' \
    timeout "$RUN_LIMIT" bin/forecast \
    <"$WORK/answers.txt" >"$WORK/transcript.txt" 2>"$WORK/stderr") || status=$?
((status == 0)) || fail "forecast ended with status $status: $(cat "$WORK/stderr")"

# screen N of the transcript, 25 rows
screen() { awk -v n="$1" '$0 ~ "^----- screen " n " " {p=1; next} /^----- / {p=0} p' "$WORK/transcript.txt"; }
expect_row() {  # expect_row SCREEN TEXT: some row of that screen is exactly TEXT
    screen "$1" | grep -qxF -- "$2" || { screen "$1" >&2; fail "screen $1 has no row '$2'"; }
}

expect_row 3 "A CHALLENGE!"
# The history of the market drawn at second 30 (worked out in 32-bit steps): S[1..4] =
# 4.13175, 6.12277, 8.93892, 12.7624.
expect_row 4 "          1982                 4.1MM"
expect_row 4 "          1983                 6.1MM"
expect_row 4 "          1984                 8.9MM"
expect_row 4 "          1985                12.8MM"
expect_row 4 "millions of units.  For example,  12.8 ."
# The tutorial's parameter screen shows the scenario's own parameters.
param=$(grep -n "based on the following values of the" "$WORK/transcript.txt" | head -1 | cut -d: -f1)
[[ -n $param ]] || fail "no parameter screen"
sed -n "$param,+6p" "$WORK/transcript.txt" | grep -qxF "          M = 237.5MM" || fail "M on the parameter screen"
sed -n "$param,+6p" "$WORK/transcript.txt" | grep -qxF "          P =   0.017" || fail "P on the parameter screen"
sed -n "$param,+6p" "$WORK/transcript.txt" | grep -qxF "          Q =   0.508" || fail "Q on the parameter screen"
grep -qF "Congratulations!  According to the model, sales in 1987 will be 2.37MM units." "$WORK/transcript.txt" ||
    fail "no congratulation for 1987"
grep -qF "(M = 237.5MM )" "$WORK/transcript.txt" || fail "the explorer menu does not start from the scenario's M"
grep -qF "WHICH ONE (1 TO 4)?" "$WORK/transcript.txt" || fail "no hand-over to MENU1"
echo "forecast in its normal mode: market of second 30 on every stage, hand-over to MENU1"
