# Shared by the whole-suite scripts: a play directory with the installed suite, the expected
# screens of a recorded run, and a tmux server on a private socket that always goes away.
# shellcheck shell=bash

set -euo pipefail
# The box-drawing characters need UTF-8, in tmux and in the programs; it also makes bash
# count characters, not bytes, when the colour reader below finds a text in a row.
export LC_ALL=C.UTF-8
unset TMUX

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_FIXTURES=$E2E_DIR/fixtures
E2E_SCREEN_WAIT=${E2E_SCREEN_WAIT:-30}  # seconds one screen may take to appear
RUN_LIMIT=240                   # seconds the suite may run, kept below the test's timeout
WORK=""
TMUX_SOCKET=""
TMUX_SOCKET_PATH=""

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cleanup() {
    local status=$?
    if [[ -n $TMUX_SOCKET ]]; then
        tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
        # tmux leaves its socket file behind.
        if [[ -n $TMUX_SOCKET_PATH ]]; then rm -f "$TMUX_SOCKET_PATH"; fi
    fi
    if [[ -n $WORK && -d $WORK ]]; then
        if ((status == 0)); then rm -rf "$WORK"; else echo "(kept for a look: $WORK)" >&2; fi
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# make_play CMAKE BUILD_DIR: a temporary play directory as scripts/play.sh lays it out, with
# the suite installed into its bin/ and NP-DATA saying "colour display". Sets WORK and PLAY.
make_play() {
    local cmake=$1 build=$2 program
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/npsuite-e2e.XXXXXX")
    PLAY=$WORK/play
    mkdir -p "$PLAY"
    # Every install rewrites the build tree's install manifest: one at a time.
    if ! flock "$build/.e2e-install.lock" "$cmake" --install "$build" --prefix "$PLAY" \
        >"$WORK/install.log" 2>&1; then
        cat "$WORK/install.log" >&2
        fail "cmake --install $build"
    fi
    for program in MENU1 forecast conlab DESIGN; do
        [[ -x $PLAY/bin/$program ]] || fail "not installed: $program"
    done
    printf '1\r\n' >"$PLAY/NP-DATA"
}

# The hand-off record conlab writes for the recorded run (its best try is the second concept).
HANDOFF_RECORD=$'1,2,2,.5903344,.2742857,133.2469,"MARGARETHA",1\r\n'

# check_handoff_files: NP-DATA holds exactly the record; NP-SUM has its dated header line,
# then the rest of the recorded report, every line ending in CR LF.
check_handoff_files() {
    local data sum lines
    data=$(cat "$PLAY/NP-DATA"; echo x)
    [[ ${data%x} == "$HANDOFF_RECORD" ]] || fail "NP-DATA holds: $(od -c "$PLAY/NP-DATA" | head -5)"
    sum=$PLAY/NP-SUM
    [[ -f $sum ]] || fail "no NP-SUM"
    lines=$(wc -l <"$sum")
    ((lines == 30)) || fail "NP-SUM has $lines lines, not 30"
    (($(grep -c $'\r$' "$sum") == lines)) || fail "NP-SUM has lines without CR LF"
    local header
    header=$(head -n 1 "$sum" | tr -d '\r')
    [[ $header =~ ^DATE\ =\ [01][0-9]-[0-3][0-9]-[0-9]{4}\ TIME\ =\ [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\ FOR\ MARGARETHA$ ]] ||
        fail "NP-SUM header: $header"
    diff -u "$E2E_FIXTURES/suite-np-sum-body.txt" <(tail -n +2 "$sum" | tr -d '\r') >&2 ||
        fail "NP-SUM differs from the recorded report"
}

# split_screens TRANSCRIPT DIR: DIR/001, DIR/002, ... hold the rows of each screen that waits
# for an answer, DIR/001.width and so on its width; the final screens are left out.
split_screens() {
    mkdir -p "$2"
    awk -v dir="$2" '
        /^----- screen [0-9]+ \([0-9]+ columns\) -----$/ {
            n++
            file = sprintf("%s/%03d", dir, n)
            width = $4
            sub(/^\(/, "", width)
            print width > (file ".width")
            close(file ".width")
            printf "" > file
            next
        }
        /^----- final screen/ { file = ""; next }
        file != "" { print > file }
    ' "$1"
}

# ---- tmux ------------------------------------------------------------------------------

need_tmux() {
    if ! command -v tmux >/dev/null; then
        echo "SKIP: tmux is not installed (scripts/deps.sh --tests installs it)"
        exit 77
    fi
}

tmux_() { tmux -u -L "$TMUX_SOCKET" "$@"; }

# start_suite COLS ROWS: a detached tmux window of that size whose shell notes the terminal
# modes, runs the installed MENU1 in the play directory, and notes the modes again.
start_suite() {
    TMUX_SOCKET="npsuite-e2e-$$-$RANDOM"
    # The interrupt key is for the suite; the shell, which gets it too, goes on to note the
    # modes. (A caught signal is the default again in the programs; an ignored one would not.)
    cat >"$WORK/pane.sh" <<EOF
trap true INT
cd "$PLAY"
stty -g >"$WORK/stty.before"
timeout --foreground $RUN_LIMIT bin/MENU1 2>"$WORK/stderr"
echo \$? >"$WORK/status.tmp"
stty -g >"$WORK/stty.after"
mv "$WORK/status.tmp" "$WORK/status"
EOF
    tmux -u -L "$TMUX_SOCKET" -f /dev/null new-session -d -s e2e -x "$1" -y "$2" "bash $WORK/pane.sh"
    TMUX_SOCKET_PATH=$(tmux_ display-message -p '#{socket_path}')
    local size
    size=$(tmux_ display-message -p -t e2e '#{pane_width}x#{pane_height}')
    [[ $size == "$1x$2" ]] || fail "the pane is $size, not $1x$2"
}

pane_text() { tmux_ capture-pane -p -t e2e 2>/dev/null || true; }

window_size() {
    tmux_ display-message -p -t e2e '#{window_width} #{window_height}'
}

resize() {
    tmux_ resize-window -t e2e -x "$1" -y "$2"
    [[ $(window_size) == "$1 $2" ]] || fail "the window did not become $1x$2"
}

# placed SCREEN_FILE WIDTH COLS ROWS: the pane text of a screen of WIDTH columns centred in a
# window of COLS x ROWS, as capture-pane shows it (blanks at the end of a row left out).
placed() {
    local file=$1 width=$2 cols=$3 rows=$4 pad line i
    printf -v pad '%*s' $(((cols - width) / 2)) ''
    for ((i = 0; i < (rows - 25) / 2; i++)); do echo; done
    while IFS= read -r line; do
        if [[ -n $line ]]; then echo "$pad$line"; else echo; fi
    done <"$file"
}

cursor_shown() { tmux_ display-message -p -t e2e '#{cursor_flag}'; }

# wait_for_pane TEXT WHAT: polls until the pane shows exactly TEXT (blank rows at the bottom
# aside) with the cursor shown; after E2E_SCREEN_WAIT seconds it fails showing the
# difference. A frame that moves the cursor about hides it first and shows it again as its
# last step, so a frame still being drawn (its colours among what is still to come) never
# passes for the screen.
wait_for_pane() {
    local want=$1 what=$2 got deadline=$((SECONDS + E2E_SCREEN_WAIT))
    while :; do
        got=$(pane_text)
        [[ $got == "$want" && $(cursor_shown) == 1 ]] && return 0
        if ((SECONDS >= deadline)); then
            diff -u <(echo "$want") <(echo "$got") | sed 's/^/    /' >&2 || true
            [[ $(cursor_shown) == 1 ]] || echo "    (the cursor is hidden)" >&2
            fail "timed out waiting for $what (- expected, + shown)"
        fi
        sleep 0.1
    done
}

# wait_for_texts WHAT TEXT...: polls until the pane shows every TEXT somewhere.
wait_for_texts() {
    local what=$1 got t missing deadline=$((SECONDS + E2E_SCREEN_WAIT))
    shift
    while :; do
        got=$(pane_text)
        missing=""
        for t in "$@"; do [[ $got == *"$t"* ]] || missing=$t; done
        [[ -z $missing ]] && return 0
        if ((SECONDS >= deadline)); then
            while IFS= read -r t; do echo "    |$t"; done <<<"$got" >&2
            fail "timed out waiting for $what: '$missing' not shown"
        fi
        sleep 0.1
    done
}

# type_line TEXT: types TEXT into the pane and presses Enter.
type_line() {
    if [[ -n $1 ]]; then tmux_ send-keys -t e2e -l "$1"; fi
    tmux_ send-keys -t e2e Enter
}

# program_pid: the suite's program in the pane (each hands over to the next by exec, so from
# MENU1 on it is one process): the descendant of the pane's shell that runs a program of the
# play directory's bin/.
program_pid() {
    local -a pids
    local pid child bin
    bin=$(realpath "$PLAY/bin")
    pids=("$(tmux_ display-message -p -t e2e '#{pane_pid}')")
    while ((${#pids[@]} > 0)); do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$bin/"* ]]; then
            echo "$pid"
            return 0
        fi
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
    done
    fail "no program of $PLAY/bin runs in the pane"
}

bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$1/io"; }

# asleep PID: the process is asleep in a wait, not running (its state in /proc/PID/stat, after
# the name in parentheses).
asleep() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    [[ ${stat%% *} == S ]]
}

# type_line_taken TEXT: type_line, then waits until the program has read every byte typed and
# is asleep again, in its wait for the next key: whatever it does with the keys (a key refused
# at the notice, with its bell) is done before the test goes on.
type_line_taken() {
    local pid before bytes deadline=$((SECONDS + E2E_SCREEN_WAIT))
    pid=$(program_pid)
    before=$(bytes_read "$pid")
    bytes=$(LC_ALL=C; echo $((${#1} + 1)))
    type_line "$1"
    until (($(bytes_read "$pid") >= before + bytes)) && asleep "$pid"; do
        ((SECONDS < deadline)) || fail "the program did not take '$1' and Enter"
        sleep 0.05
    done
}

# wait_for_end: waits for MENU1 to end and the shell to note the terminal modes again.
wait_for_end() {
    local deadline=$((SECONDS + E2E_SCREEN_WAIT))
    until [[ -f $WORK/status ]]; do
        ((SECONDS < deadline)) || fail "the suite did not end"
        sleep 0.1
    done
}

check_modes_restored() {
    local before after
    before=$(cat "$WORK/stty.before")
    after=$(cat "$WORK/stty.after")
    [[ -n $before && $before == "$after" ]] ||
        fail "terminal modes changed: before '$before', after '$after'"
}

# ---- Colours ---------------------------------------------------------------------------

# colours_at ROW TEXT [SKIP]: the colours of the character SKIP characters after the start of
# TEXT in pane row ROW, as "fg bg blink": fg and bg are the SGR numbers (39 and 49 mean the
# terminal's defaults), blink is 1 or 0. Read from capture-pane -e, whose colour changes run
# on from row to row.
colours_at() {
    local row=$1 text=$2 skip=${3:-0}
    local sgr=$'^\e\\[([0-9;]*)m' fg=39 bg=49 blink=0 r=0 line plain prefix i n k code
    local -a attrs codes
    while IFS= read -r line; do
        r=$((r + 1))
        plain=""
        attrs=()
        i=0
        n=${#line}
        while ((i < n)); do
            if [[ ${line:i:1} == $'\e' && ${line:i} =~ $sgr ]]; then
                IFS=';' read -ra codes <<<"${BASH_REMATCH[1]:-0}"
                for ((k = 0; k < ${#codes[@]}; k++)); do
                    code=$((10#${codes[k]:-0}))
                    if ((code == 0)); then
                        fg=39 bg=49 blink=0
                    elif ((code == 5)); then
                        blink=1
                    elif ((code == 25)); then
                        blink=0
                    elif (((code >= 30 && code <= 37) || code == 39 || (code >= 90 && code <= 97))); then
                        fg=$code
                    elif (((code >= 40 && code <= 47) || code == 49 || (code >= 100 && code <= 107))); then
                        bg=$code
                    elif ((code == 38 || code == 48)); then
                        # 256-colour and direct forms: never sent by the programs.
                        if ((code == 38)); then fg="38:${codes[k + 2]:-}"; else bg="48:${codes[k + 2]:-}"; fi
                        if [[ ${codes[k + 1]:-} == 5 ]]; then k=$((k + 2)); else k=$((k + 4)); fi
                    fi
                done
                i=$((i + ${#BASH_REMATCH[0]}))
                continue
            fi
            plain+=${line:i:1}
            attrs+=("$fg $bg $blink")
            i=$((i + 1))
        done
        if ((r == row)); then
            [[ $plain == *"$text"* ]] || fail "row $row does not show '$text': '$plain'"
            prefix=${plain%%"$text"*}
            echo "${attrs[${#prefix} + skip]}"
            return 0
        fi
    done < <(tmux_ capture-pane -e -p -t e2e)
    fail "the pane has no row $row"
}

# expect_colours ROW TEXT "FG BG BLINK" [SKIP]
expect_colours() {
    local got
    got=$(colours_at "$1" "$2" "${4:-0}")
    [[ $got == "$3" ]] || fail "row $1, '$2' (+${4:-0}): colours '$got', expected '$3'"
}
