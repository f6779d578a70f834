#!/usr/bin/env bash
# The installed suite headless: the recorded answers piped into MENU1, standard output to a
# file. The transcript of every screen must be the recorded one, NP-DATA must hold conlab's
# hand-off record and NP-SUM the recorded report under a dated header. Nothing on the
# screens depends on the clock: forecast runs in its example mode, and conlab's date goes
# only into NP-SUM. When a screen is changed on purpose, the failing run keeps its
# transcript; read it against what each screen must show before it replaces the fixture.
# Usage: headless_suite.sh CMAKE_COMMAND BUILD_DIR
source "$(dirname "$0")/lib.sh"

make_play "$1" "$2"
status=0
(cd "$PLAY" && timeout "$RUN_LIMIT" bin/MENU1 <"$E2E_FIXTURES/suite-answers.txt" \
    >"$WORK/transcript.txt" 2>"$WORK/stderr") || status=$?
((status == 0)) || fail "MENU1 ended with status $status: $(cat "$WORK/stderr")"
[[ ! -s $WORK/stderr ]] || fail "the suite wrote to standard error: $(cat "$WORK/stderr")"
diff -u "$E2E_FIXTURES/suite-transcript.txt" "$WORK/transcript.txt" >&2 ||
    fail "$WORK/transcript.txt differs from fixtures/suite-transcript.txt (- recorded, + this run)"
check_handoff_files
echo "headless run: transcript, NP-DATA and NP-SUM as recorded"
