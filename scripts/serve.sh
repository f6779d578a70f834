#!/usr/bin/env bash
# Builds and installs the suite with its class server into serve/ and starts the server:
# students open its page in a browser and each runs the suite in a folder of their own under
# serve/students/. Ctrl-C stops it and every session ends as by the interrupt key; SIGTERM stops
# it for a restart, and the next start brings the running sessions back.
#
#   scripts/serve.sh [--address A] [--port P] [other npsuite-server options]
#
# The server listens on localhost:8080 unless told otherwise; --address 0.0.0.0 lets the
# rest of the classroom in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
address=127.0.0.1
port=8080
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --address) address=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
scripts/install.sh serve "the suite and its server"
log=build/logs/serve-build.log
if [ ! -x serve/bin/npsuite-server ]; then
  echo "The server was not built (is Boost installed? see $log)." >&2
  exit 1
fi
case "$address" in
  127.*|localhost) shown=localhost ;;
  0.0.0.0|::) shown=$(hostname -I 2>/dev/null | awk '{print $1}'); shown=${shown:-$(hostname)} ;;
  *) shown=$address ;;
esac
echo "Students open:  http://$shown:$port/"
echo "Their folders:  $PWD/serve/students/   (Ctrl-C stops the server)"
exec serve/bin/npsuite-server --address "$address" --port "$port" --data serve/students ${args[@]+"${args[@]}"}
