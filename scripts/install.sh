#!/usr/bin/env bash
# Builds the suite (Release, no tests) in build/NAME and installs it into NAME/, with the build's
# output kept in build/logs/NAME-build.log unless it fails.
#   scripts/install.sh NAME "what is being built"
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
mkdir -p build/logs
log=build/logs/$name-build.log
echo "building $2 (the first time takes a minute)..."
if ! { cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=Release -DNPSUITE_TESTS=OFF &&
       cmake --build "build/$name" -j"$(nproc)" &&
       cmake --install "build/$name" --prefix "$PWD/$name"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole log is in $log." >&2
  exit 1
fi
