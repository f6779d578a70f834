#!/usr/bin/env bash
# Builds the suite in Release and measures the targets on this machine, each as a ratio or
# a count within this one run. Results: build-bench/results.md (the table of README.md).
#   bench/run.sh            everything (about eight minutes: the 50-concept run waits through
#                           41 three-second notices in real time, and a school of 5000 students
#                           takes two)
#   bench/run.sh --quick    fewer start-up runs, a shorter idle and class time, no 50-concept run
# Needs: cmake, g++, libbenchmark-dev, strace, Boost (the class server and its load client).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

startupRuns=500; idleSeconds=10; classSeconds=30; repeats=3; classEach=100
serverSessions=500; serverTypists=50; serverSeconds=30
# A school, with the limits the service's unit (packaging/npsuite-server.service.in) sets.
schoolSessions=5000; schoolTypists=500; schoolNofile=65536; schoolTasksMax=8192
if [ $quick -eq 1 ]; then
  startupRuns=100; idleSeconds=3; classSeconds=5; repeats=1; classEach=20
  serverSessions=100; serverTypists=10; serverSeconds=5
fi

"$root/scripts/deps.sh" --bench
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_all -j"$(nproc)" >/dev/null

# The programs find the next one beside them; here that is a stand-in that ends at once.
stage="$build/stage"; work="$build/work"; log="$build/log"
rm -rf "$stage" "$work" "$log"; mkdir -p "$stage" "$work" "$log"
cp "$build/npsuite/forecast/forecast" "$build/npsuite/conlab/conlab" "$stage/"
cp "$build/bench_minimal" "$stage/minimal"
cp "$build/bench_next" "$stage/MENU1"
cp "$build/bench_next" "$stage/DESIGN"
A="$here/answers"; pb="$build/ptybench"
minimal="minimal=$stage/minimal:$A/at-second-prompt.txt"
atPrompt() { echo "$1=$stage/$1:$A/at-second-prompt.txt"; }

echo "start-up: $startupRuns runs of each, interleaved" >&2
"$pb" startup --runs "$startupRuns" --dir "$work/startup" \
  "minimal=$stage/minimal" "forecast=$stage/forecast" "conlab=$stage/conlab" \
  >"$log/1.md" 2>"$log/1.txt" || true

# The same in a working directory on a memory file system: conlab creates two files as it
# starts, and on a disk that is most of its extra start-up time.
if [ -d /dev/shm ]; then
  shm="$(mktemp -d /dev/shm/npsuite-bench-XXXXXX)"
  "$pb" startup --runs "$startupRuns" --dir "$shm" \
    "minimal=$stage/minimal" "forecast=$stage/forecast" "conlab=$stage/conlab" 2>"$log/1-tmpfs.txt" |
    sed 's/^| 1 Start-up, exec to first prompt/| 1 Start-up, working directory on tmpfs/' >"$log/1-tmpfs.md" || true
  rm -rf "$shm"
fi

echo "in-process whole runs" >&2
"$build/bench_inprocess" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$log/5.json" --benchmark_out_format=json >"$log/5.txt" 2>&1 || true
awk '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"real_time":/ { gsub(/,/, "", $2); t = $2 }
  /"per_screen":/ { gsub(/,/, "", $2); ps = $2 }
  /"screens":/ { gsub(/,/, "", $2); sc = $2 }
  /^    }/ && name ~ /_median$/ {
    sub(/_median$/, "", name)
    label = name ~ /Conlab/ ? "conlab, 50 concepts" : "forecast, whole run"
    us = ps * 1e6
    printf "| 5 In-process whole run (test backend) | %s | %.0f us per run | %d screens: %.1f us per screen | - | well under 1000 us per screen | %s |\n", \
      label, t, sc, us, (us < 100 ? "met" : "**missed**")
    name = ""
  }' "$log/5.json" >"$log/5.md"

echo "memory, output, idle and class, side by side" >&2
pids=()
if [ $quick -eq 0 ]; then
  "$pb" memory --repeat "$repeats" --dir "$work/memory" "$minimal" \
    "forecast=$stage/forecast:$A/forecast.txt" "conlab-50=$stage/conlab:$A/conlab-50.txt" \
    >"$log/2.md" 2>"$log/2.txt" & pids+=($!)
else
  "$pb" memory --repeat "$repeats" --dir "$work/memory" "$minimal" \
    "forecast=$stage/forecast:$A/forecast.txt" >"$log/2.md" 2>"$log/2.txt" & pids+=($!)
fi
# The same without a terminal, as the headless mode runs: conlab with 8 concepts.
"$pb" memory --headless --repeat $((2 * repeats + 1)) --dir "$work/memory-headless" "$minimal" \
  "forecast=$stage/forecast:$A/forecast.txt" "conlab-8=$stage/conlab:$A/conlab-8.txt" \
  >"$log/2-headless.md" 2>"$log/2-headless.txt" & pids+=($!)
"$pb" output --dir "$work/output" "forecast=$stage/forecast:$A/forecast.txt" \
  "conlab-10=$stage/conlab:$A/conlab-10.txt" >"$log/4.md" 2>"$log/4.txt" & pids+=($!)
"$pb" idle --seconds "$idleSeconds" --dir "$work/idle" "$(atPrompt forecast)" "$(atPrompt conlab)" \
  >"$log/3.md" 2>"$log/3.txt" & pids+=($!)
"$pb" class --seconds "$classSeconds" --dir "$work/class" "$classEach*$(atPrompt forecast)" \
  "$classEach*$(atPrompt conlab)" >"$log/6.md" 2>"$log/6.txt" & pids+=($!)
"$pb" class --seconds "$classSeconds" --dir "$work/class-minimal" "$((2 * classEach))*minimal=$stage/minimal" \
  >"$log/6-minimal.md" 2>"$log/6-minimal.txt" & pids+=($!)
for p in "${pids[@]}"; do wait "$p" || true; done

# The class server with the real suite, alone on the machine so that its idle CPU and the
# round trips are its own: all four programs beside each other, as installed.
echo "class server: $serverSessions students" >&2
classStage="$build/stage-class"
rm -rf "$classStage"; mkdir -p "$classStage" "$work/server"
cp "$build/npsuite/suite/MENU1" "$build/npsuite/suite/DESIGN" "$build/npsuite/forecast/forecast" \
  "$build/npsuite/conlab/conlab" "$classStage/"
"$build/bench_classload" --server "$build/npsuite/server/npsuite-server" --web "$root/server/web" \
  --first-program "$classStage/MENU1" --dir "$work/server" --sessions "$serverSessions" \
  --typists "$serverTypists" --rate 10 --idle-seconds "$serverSeconds" --type-seconds "$serverSeconds" \
  >"$log/7.md" 2>"$log/7.txt" || true

# The same class across a restart of the server: SIGTERM, a new server restoring every
# session from its program's journal, every tab resuming at once.
echo "class server restart: $serverSessions students" >&2
rm -rf "$work/restart"; mkdir -p "$work/restart"
"$build/bench_restart" --server "$build/npsuite/server/npsuite-server" --web "$root/server/web" \
  --first-program "$classStage/MENU1" --dir "$work/restart" --sessions "$serverSessions" \
  >"$log/13.md" 2>"$log/13.txt" || true

# A whole school on one machine: 5000 sessions on the server with its own default of
# sessions, under the limits its service unit gives it (LimitNOFILE=, TasksMax=), 500 of
# them typing. Not in the quick run: it starts 5000 programs. Where the descriptor limit
# cannot be raised that far (a container without CAP_SYS_RESOURCE), classload measures the
# largest school the limit holds and gives the figure for the whole school from it.
if [ $quick -eq 0 ]; then
  echo "a school: $schoolSessions students" >&2
  rm -rf "$work/school"; mkdir -p "$work/school"
  "$build/bench_classload" --server "$build/npsuite/server/npsuite-server" --web "$root/server/web" \
    --first-program "$classStage/MENU1" --dir "$work/school" --sessions "$schoolSessions" \
    --typists "$schoolTypists" --rate 10 --idle-seconds 10 --type-seconds "$serverSeconds" \
    --school yes --nofile "$schoolNofile" --tasks-max "$schoolTasksMax" \
    >"$log/12.md" 2>"$log/12.txt" || true
fi

# The class's results at the size of a large class (500 students, 5 runs each): read and
# written by the library, and the instructor's page served by the server over loopback.
echo "class results: 500 students x 5 runs" >&2
"$build/bench_results" >"$log/10.txt" 2>&1 || true
if [ -x "$build/bench_instructor" ]; then
  "$build/bench_instructor" >"$log/11.txt" 2>&1 || true
fi

{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs, $(uname -sr)."
  echo
  echo "| Target | Subject | Measured (median) | Compared with | Ratio | Target | Verdict |"
  echo "|---|---|---|---|---|---|---|"
  cat "$log"/1.md "$log"/1-tmpfs.md "$log"/2.md "$log"/2-headless.md "$log"/3.md "$log"/4.md "$log"/5.md "$log"/6.md
  sed 's/^| 6 Class/| 6 Reference: the minimal program/' "$log"/6-minimal.md
  cat "$log"/7.md
  cat "$log"/12.md 2>/dev/null || true
  cat "$log"/13.md 2>/dev/null || true
  echo
  echo "Targets 10 and 11 (the class's results):"
  echo
  cat "$log"/10.txt "$log"/11.txt 2>/dev/null | sed 's/^/    /'
} >"$build/results.md"
cat "$build/results.md"
echo >&2
cat "$log"/[1-9]*.txt "$log"/12.txt "$log"/13.txt 2>/dev/null | grep -v '^strace: Process' >&2
