#!/usr/bin/env bash
# Builds and installs the suite into play/bin and starts it in the play directory play/,
# which holds the suite's files ("NP-DATA", "NP-SUM").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/install.sh play "the suite"
cd play
if [ ! -s NP-DATA ]; then
  # Display type 1 means a colour display.
  if [ "$(tput colors 2>/dev/null || echo 0)" -ge 8 ]; then echo 1 > NP-DATA; else echo 0 > NP-DATA; fi
fi
# Every completed conlab run is kept in play/history (npsuite-results reads it).
export NPSUITE_HISTORY="$PWD/history"
first=bin/MENU1
[ -x "$first" ] || first=bin/forecast
exec "$first"
