#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side.
#   fuzz/run.sh [--seconds S] [--build DIR] [--fresh-corpus] [target...]
# Default: every target for 600 s, each growing its own corpus under DIR/corpus/ (seeded from
# the checked-in fuzz/corpus/); --fresh-corpus starts from the checked-in corpus alone (CI).
# A finding's input lands in DIR/findings/; rerun one with DIR/fuzz_NAME FILE.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build-fuzz"; seconds=600; fresh=0; targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --fresh-corpus) fresh=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(number text keys journal mask datafile forecast conlab results)

cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  [ $fresh -eq 1 ] && rm -rf "$corpus"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$t"/* "$corpus/" 2>/dev/null || true
  # Whole runs get longer inputs (a 50-concept run is some 300 lines); -timeout catches a hang.
  maxlen=4096; [ "$t" = forecast ] || [ "$t" = conlab ] || [ "$t" = results ] && maxlen=8192
  "$build/fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: no finding in ${seconds} s ($runs runs)"
  else
    status=1
    echo "fuzz_$t: FINDING (log: $build/logs/$t.log)"
    grep -A3 -E '\*\*\* FINDING|ERROR: (Address|Undefined|libFuzzer)|runtime error' "$build/logs/$t.log" | head -20
  fi
done
exit $status
