#!/usr/bin/env bash
# Builds and installs the suite into play/bin and starts it in the play directory play/,
# which holds the suite's files ("NP-DATA", "NP-SUM").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The build's output stays in a log unless it fails.
mkdir -p build/logs
log=build/logs/play-build.log
echo "building the suite (the first time takes a minute)..."
if ! { cmake -S . -B build/play -DCMAKE_BUILD_TYPE=Release -DNPSUITE_TESTS=OFF &&
       cmake --build build/play -j"$(nproc)" &&
       cmake --install build/play --prefix "$PWD/play"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole log is in $log." >&2
  exit 1
fi
cd play
if [ ! -s NP-DATA ]; then
  # Display type 1 means a colour display.
  if [ "$(tput colors 2>/dev/null || echo 0)" -ge 8 ]; then echo 1 > NP-DATA; else echo 0 > NP-DATA; fi
fi
first=bin/MENU1
[ -x "$first" ] || first=bin/forecast
exec "$first"
