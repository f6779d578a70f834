#!/usr/bin/env bash
# The fuzz targets in CI: builds them with clang (the fuzz preset) and runs each for a short
# time (25 s by default) on a copy of the checked-in corpus, as many side by side as there
# are cores for (all eight on eight cores or more, two at a time on two), so that each gets
# its whole time on a core of its own. Fails on any finding, whose input is kept under the
# build directory's findings/.
#   fuzz/ci.sh [seconds]     run every target (building them first)
#   fuzz/ci.sh --build       only configure and build them
# FUZZ_BUILD=dir builds elsewhere (default build/fuzz), FUZZ_JOBS=N with N build jobs;
# FUZZ_AT_ONCE=N runs N at a time.
# Needs clang-14 and libclang-rt-14-dev (libFuzzer and the sanitizer runtimes).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${FUZZ_BUILD:-$root/build/fuzz}"
targets=(number text keys journal mask datafile forecast conlab results)
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"

# The fuzz preset with Ninja, or make where Ninja is not installed.
generator=(-G Ninja)
command -v ninja >/dev/null || generator=(-G "Unix Makefiles")
# A tree configured earlier with the other one is configured anew.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_GENERATOR:INTERNAL=${generator[1]}" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$here" --preset fuzz -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" >/dev/null
[ "${1:-}" = "--build" ] && exit 0

seconds="${1:-25}"
at_once="${FUZZ_AT_ONCE:-$(nproc)}"
[ "$at_once" -ge 1 ] || at_once=1
status=0
for ((i = 0; i < ${#targets[@]}; i += at_once)); do
  # run.sh runs its targets side by side and prints one line for each; its build is done.
  FUZZ_CXX="$cxx" "$here/run.sh" --seconds "$seconds" --build "$build" --fresh-corpus \
    "${targets[@]:i:at_once}" || status=1
done
exit $status
