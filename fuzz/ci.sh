#!/usr/bin/env bash
# The fuzz targets in CI: builds them with clang and runs each for a short time (25 s by
# default, all at once) on a copy of the checked-in corpus. Fails on any finding, whose input
# is kept under the build directory's findings/.
#   fuzz/ci.sh [seconds]          FUZZ_BUILD=dir to build elsewhere (default build/fuzz)
# Needs clang-14 and libclang-rt-14-dev (libFuzzer and the sanitizer runtimes).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${FUZZ_BUILD:-$root/build/fuzz}"
seconds="${1:-25}"
exec "$here/run.sh" --seconds "$seconds" --build "$build" --fresh-corpus
