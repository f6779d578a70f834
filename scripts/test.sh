#!/usr/bin/env bash
# Builds the suite and runs every test: a release build, an address and
# undefined-behaviour sanitizer build of the same tests, and a short run of each fuzz target.
# Build and test output goes to build/logs/; what failed is shown, and the run ends with one
# summary of all three parts.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests || exit 1
jobs=$(nproc)
logs=build/logs
mkdir -p "$logs"
summary=()
passed_total=0
failed_total=0

# Shows the end of a log whose step failed.
show_failure() {
  echo "FAILED: $1 (whole log: $2)"
  tail -n 60 "$2"
}

# Configures and builds one tree quietly; the log is shown when it fails.
build_tree() {
  local name=$1; shift
  echo "building the $name tests..."
  if ! { cmake -S . -B "build/$name" "$@" && cmake --build "build/$name" -j"$jobs"; } >"$logs/$name-build.log" 2>&1; then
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
  summary+=("$(printf '  %-16s %4d passed, %d failed' "$name tests:" "$passed" "$failed")")
  passed_total=$((passed_total + passed))
  failed_total=$((failed_total + failed))
}

# The browser test's driver, as the lock file pins it (never a browser download: it drives the
# system's chromium).
echo "installing the browser test's driver (npm ci)..."
if ! (cd server/tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund) >"$logs/npm-ci.log" 2>&1; then
  show_failure "npm ci in server/tests/browser" "$logs/npm-ci.log"
fi

# The style checks: the tree as .clang-format lays it out, and .clang-tidy's checks clean on
# the programs', the Console's and the server's sources (warnings are errors in both builds).
echo "checking the format and running clang-tidy..."
style_passed=0; style_failed=0
if git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror >"$logs/format.log" 2>&1; then
  style_passed=$((style_passed + 1))
else
  show_failure "clang-format (run: git ls-files '*.cpp' '*.h' | xargs clang-format -i)" "$logs/format.log"
  style_failed=$((style_failed + 1))
fi
if cmake -S . -B build/tidy -DCMAKE_BUILD_TYPE=Release -DNPSUITE_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
     >"$logs/tidy.log" 2>&1 &&
   git ls-files 'console/*.cpp' 'forecast/*.cpp' 'conlab/*.cpp' 'suite/*.cpp' 'results/*.cpp' 'server/*.cpp' | grep -v '/tests/' |
     xargs -P "$jobs" -n 4 clang-tidy -p build/tidy --quiet >>"$logs/tidy.log" 2>&1; then
  style_passed=$((style_passed + 1))
else
  show_failure "clang-tidy" "$logs/tidy.log"
  style_failed=$((style_failed + 1))
fi
summary+=("$(printf '  %-16s %4d passed, %d failed (format, tidy)' "style checks:" "$style_passed" "$style_failed")")
passed_total=$((passed_total + style_passed))
failed_total=$((failed_total + style_failed))

if build_tree release -DCMAKE_BUILD_TYPE=Release -DNPSUITE_WERROR=ON; then
  run_tests release
else
  summary+=("  release tests:   not built"); failed_total=$((failed_total + 1))
fi
if build_tree sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPSUITE_SANITIZE=ON -DNPSUITE_WERROR=ON; then
  run_tests sanitize ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  summary+=("  sanitize tests:  not built"); failed_total=$((failed_total + 1))
fi

echo "running the fuzz targets..."
fuzz/ci.sh 25 >"$logs/fuzz.log" 2>&1
fuzz_status=$?
fuzz_passed=$(grep -c ': no finding in' "$logs/fuzz.log" || true)
fuzz_failed=$(grep -c ': FINDING' "$logs/fuzz.log" || true)
if [ "$fuzz_status" -ne 0 ]; then
  show_failure "fuzz targets" "$logs/fuzz.log"
  [ "$fuzz_failed" -gt 0 ] || fuzz_failed=1
fi
summary+=("$(printf '  %-16s %4d passed, %d failed (25 s each, no finding is a pass)' "fuzz targets:" "$fuzz_passed" "$fuzz_failed")")
passed_total=$((passed_total + fuzz_passed))
failed_total=$((failed_total + fuzz_failed))

echo
echo "Summary (logs in $logs/):"
printf '%s\n' "${summary[@]}"
if [ "$failed_total" -eq 0 ]; then echo "verdict: all passed"; else echo "verdict: FAILED"; fi
echo "total: $passed_total passed, $failed_total failed"
[ "$failed_total" -eq 0 ]
