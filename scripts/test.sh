#!/usr/bin/env bash
# Builds the suite and runs every test: a release build, an address and
# undefined-behaviour sanitizer build of the same tests, and a short run of each fuzz target.
# Build and test output goes to build/logs/; what failed is shown, and the run ends with one
# summary of all parts; build/logs/times.log says when each step started and how long it took.
#
# The trees are configured through CMakePresets.json (release, sanitize, tidy; fuzz/'s fuzz),
# with Ninja where it is installed. The steps go side by side where they do not compete for
# the same cores badly: the three builds and the style checks start together, clang-tidy and
# the fuzz build at a lower priority and with half the jobs (nothing waits for them). On 8
# cores or more each tree's tests start when its build is done, and the fuzz targets once
# every build is, beside the tests at the lower priority; on fewer, the tests wait for every
# build, so that the tests that wait for a terminal or a process are not starved of a core;
# then the two trees' tests run side by side, and then the fuzz targets. Each step's lines
# are shown whole, in the same order whatever finishes first.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests || exit 1
jobs=$(nproc)
# clang-tidy and the fuzz build run beside the two builds, with half as many jobs each so that
# the four together stay within the memory of a small machine.
background_jobs=$(((jobs + 1) / 2))
logs=build/logs
mkdir -p "$logs"
rm -f "$logs"/*.out "$logs"/*.result "$logs/times.log"

# Ninja where it is installed (deps.sh installs it), make otherwise; a tree configured earlier
# with the other one is configured anew.
generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
# A sanitizer tree configured earlier by another compiler (GCC's, before the preset named
# clang) is configured anew too: CMake would empty its cache for the new compiler and lose the
# preset's settings with it, leaving a tree without the sanitizers.
configure() {
  local cache=build/$1/CMakeCache.txt
  if [ -f "$cache" ] && { ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$cache" ||
                          { [ "$1" = sanitize ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$cache"; }; }; then
    rm -rf "$cache" "build/$1/CMakeFiles"
  fi
  cmake --preset "$1" -G "$generator"
}

# Shows the end of a log whose step failed.
show_failure() {
  echo "FAILED: $1 (whole log: $2)"
  tail -n 60 "$2"
}

# A step's result for the summary: its line, and the numbers passed and failed.
record() { printf '%s\n%s %s\n' "$2" "$3" "$4" >"$logs/$1.result"; }

# Configures and builds one tree quietly; the log is shown when it fails.
build_tree() {
  local name=$1
  echo "building the $name tests..."
  if ! { configure "$name" && cmake --build "build/$name" -j"$jobs"; } >"$logs/$name-build.log" 2>&1; then
    show_failure "$name build" "$logs/$name-build.log"
    return 1
  fi
  # Warnings stay visible: the build is meant to have none.
  grep -E 'warning:' "$logs/$name-build.log" | sort -u | head -20 || true
}

# Runs one tree's tests; the failing tests' output is shown, the rest stays in the log.
run_tests() {
  local name=$1; shift
  echo "running the $name tests..."
  (cd "build/$name" && env "$@" ctest --output-on-failure -j"$jobs") >"$logs/$name-tests.log" 2>&1
  local status=$?
  local line passed failed
  line=$(grep -E '^[0-9]+% tests passed' "$logs/$name-tests.log" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    passed=$((BASH_REMATCH[2] - failed))
  else
    failed=1; passed=0
  fi
  if [ "$status" -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$logs/$name-tests.log"
    grep -B2 -A40 -E '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Failed  ' "$logs/$name-tests.log" | head -150
    [ "$failed" -gt 0 ] || failed=1
  fi
  record "$name" "$(printf '  %-16s %4d passed, %d failed' "$name tests:" "$passed" "$failed")" "$passed" "$failed"
}

# The style checks: the tree as .clang-format lays it out, and .clang-tidy's checks clean on
# the programs', the Console's and the server's sources (warnings are errors in both builds).
# Beast's and Asio's compiled code (server/beast.cpp) is theirs, not ours.
style_checks() {
  echo "checking the format and running clang-tidy..."
  local passed=0 failed=0
  if git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror >"$logs/format.log" 2>&1; then
    passed=$((passed + 1))
  else
    show_failure "clang-format (run: git ls-files '*.cpp' '*.h' | xargs clang-format -i)" "$logs/format.log"
    failed=$((failed + 1))
  fi
  if configure tidy >"$logs/tidy.log" 2>&1 &&
     git ls-files 'console/*.cpp' 'forecast/*.cpp' 'conlab/*.cpp' 'suite/*.cpp' 'results/*.cpp' 'server/*.cpp' |
       grep -v -e '/tests/' -e '^server/beast\.cpp$' |
       nice -n 10 xargs -P "$background_jobs" -n 1 clang-tidy-22 -p build/tidy --quiet >>"$logs/tidy.log" 2>&1; then
    passed=$((passed + 1))
  else
    show_failure "clang-tidy" "$logs/tidy.log"
    failed=$((failed + 1))
  fi
  record style "$(printf '  %-16s %4d passed, %d failed (format, tidy)' "style checks:" "$passed" "$failed")" \
    "$passed" "$failed"
}

# The fuzz targets' build, ahead of their runs.
fuzz_build() {
  echo "building the fuzz targets..."
  if ! FUZZ_JOBS=$background_jobs nice -n 10 fuzz/ci.sh --build >"$logs/fuzz-build.log" 2>&1; then
    show_failure "fuzz build" "$logs/fuzz-build.log"
    return 1
  fi
}

# The fuzz targets' runs, as many at a time as there are cores; "nice" runs them at the lower
# priority (each still for its whole time).
fuzz_runs() {
  echo "running the fuzz targets..."
  local priority=0
  [ "${1:-}" = nice ] && priority=10
  nice -n "$priority" fuzz/ci.sh 25 >"$logs/fuzz.log" 2>&1
  local status=$? passed failed
  passed=$(grep -c ': no finding in' "$logs/fuzz.log" || true)
  failed=$(grep -c ': FINDING' "$logs/fuzz.log" || true)
  if [ "$status" -ne 0 ]; then
    show_failure "fuzz targets" "$logs/fuzz.log"
    [ "$failed" -gt 0 ] || failed=1
  fi
  record fuzz "$(printf '  %-16s %4d passed, %d failed (25 s each, no finding is a pass)' "fuzz targets:" "$passed" "$failed")" \
    "$passed" "$failed"
}

# A tree's build, or its "not built" in the summary.
build_step() {
  build_tree "$1" && return 0
  record "$1" "$(printf '  %-16s not built' "$1 tests:")" 0 1
  return 1
}
fuzz_build_step() {
  fuzz_build && return 0
  record fuzz "  fuzz targets:    not built" 0 1
  return 1
}

# Runs one step and notes in times.log when it started and how long it took.
timed() {
  local name=$1 start=$SECONDS status; shift
  "$@"
  status=$?
  printf '%-16s from %4d s, %4d s\n' "$name" "$start" "$((SECONDS - start))" >>"$logs/times.log"
  return $status
}
# Starts a step in the background, its lines kept for show_step.
pids=()
start_step() {
  local name=$1; shift
  timed "$name" "$@" >"$logs/$name.out" 2>&1 &
  pids+=("$name:$!")
}
# Waits for a started step and shows its lines; its exit status is the step's (1 for a step
# never started).
show_step() {
  local entry pid=
  for entry in "${pids[@]}"; do [ "${entry%%:*}" = "$1" ] && pid=${entry#*:}; done
  [ -n "$pid" ] || return 1
  wait "$pid"
  local status=$?
  cat "$logs/$1.out"
  return $status
}

sanitize_env=(ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

# The browser test's driver, as the lock file pins it (never a browser download: it drives the
# system's chromium).
echo "installing the browser test's driver (npm ci)..."
if ! (cd server/tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund) >"$logs/npm-ci.log" 2>&1; then
  show_failure "npm ci in server/tests/browser" "$logs/npm-ci.log"
fi

start_step style style_checks
start_step release-build build_step release
start_step sanitize-build build_step sanitize
start_step fuzz-build fuzz_build_step
if [ "$jobs" -ge 8 ]; then
  # A tree's tests start as soon as it is built; the fuzz targets once every build is done,
  # beside the tests, at the lower priority.
  show_step release-build && start_step release-tests run_tests release
  show_step sanitize-build && start_step sanitize-tests run_tests sanitize "${sanitize_env[@]}"
  show_step fuzz-build && start_step fuzz-runs fuzz_runs nice
  for step in style release-tests sanitize-tests fuzz-runs; do show_step $step; done
else
  # Fewer cores: the tests once every build is done, the two trees' side by side (they spend
  # about half their time waiting for programs, pages and terminals), then the fuzz targets.
  show_step release-build && release_built=1 || release_built=0
  show_step sanitize-build && sanitize_built=1 || sanitize_built=0
  show_step fuzz-build && fuzz_built=1 || fuzz_built=0
  [ $release_built -eq 1 ] && start_step release-tests run_tests release
  [ $sanitize_built -eq 1 ] && start_step sanitize-tests run_tests sanitize "${sanitize_env[@]}"
  show_step release-tests
  show_step sanitize-tests
  [ $fuzz_built -eq 1 ] && timed fuzz-runs fuzz_runs
  show_step style
fi

echo
echo "Summary (logs in $logs/):"
passed_total=0
failed_total=0
for part in style release sanitize fuzz; do
  line="  $part: no result (see $logs/)" passed=0 failed=1
  [ -f "$logs/$part.result" ] && { IFS= read -r line; read -r passed failed; } <"$logs/$part.result"
  echo "$line"
  passed_total=$((passed_total + passed))
  failed_total=$((failed_total + failed))
done
if [ "$failed_total" -eq 0 ]; then echo "verdict: all passed"; else echo "verdict: FAILED"; fi
echo "total: $passed_total passed, $failed_total failed"
[ "$failed_total" -eq 0 ]
