#!/usr/bin/env bash
# scripts/show-server start fails with the reason, and starts nothing, when
# another program listens on its port (it reported a server that was not
# there and exited 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Another program holds a port on 127.0.0.1 and listens.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)
' >"$work/port" &
holder=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")
[ -n "$port" ] || { echo "no port held" >&2; exit 1; }

# The script takes its build folder relative to the source root.
build=$(realpath --relative-to="$root" "$work/build")
status=0
BUILD_DIR="$build" "$root/scripts/show-server" start --port "$port" >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -eq 0 ]; then
  echo "show-server start exited 0 with its port taken: $(cat "$work/out")" >&2
  exit 1
fi
expected="The show server cannot start: another program listens on 127.0.0.1:$port."
if ! grep -qxF "$expected" "$work/err"; then
  echo "show-server start did not say why; its standard error:" >&2
  cat "$work/err" >&2
  exit 1
fi
if [ -f "$work/build/show-server/nginx.pid.run" ]; then
  echo "show-server start left a server behind" >&2
  exit 1
fi
echo "refused: $expected"
