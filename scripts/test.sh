#!/usr/bin/env bash
# Builds the suite and runs every test: a release build, an address and
# undefined-behaviour sanitizer build of the same tests, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPSUITE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")
fuzz/ci.sh 25
