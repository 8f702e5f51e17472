#!/usr/bin/env bash
# The full-screen program after a walk and a running command map nothing of the
# service's libraries (MQTT, TLS, the service manager): `serve` hands over to a program
# of its own, and that loads the MQTT module (with MQTT and TLS) only for an [mqtt]
# table; without the module such a file is refused. One read on the simulator's paced
# 1200-baud line makes at most 12 read and poll calls on the port: the driver takes
# what has come and waits once for the rest.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
command -v strace >/dev/null || e2e_fail "strace is needed (scripts/install-deps.sh)"
dir=$(mktemp -d)
trap 'e2e_stop; stop_sim; rm -rf "$dir"' EXIT
cp "$build/HOMHELP.HLP" "$dir/"
cd "$dir"
lumvera=$build/src/app/lumvera

# maps_clean PID WHAT [LIBRARIES]: the running process maps none of the libraries (by
# default the service's: MQTT, TLS, the service manager).
maps_clean() {
  local maps
  maps=$(cat "/proc/$1/maps" 2>/dev/null) || e2e_fail "$2 ended before its mappings were read"
  grep -q '/libc\.so' <<<"$maps" || e2e_fail "$2: its mappings show no C library (not yet loaded?)"
  if grep -E "/lib(${3:-mosquitto|ssl|crypto|systemd})\.so" <<<"$maps" >&2; then
    e2e_fail "$2 maps what it never uses"
  fi
}

# 1. One read on the paced line, every call on the port traced.
start_sim "$dir" --pace --frozen-clock --clock 12:30
# (LeakSanitizer, in a sanitized build, cannot work under a tracer.)
ASAN_OPTIONS=detect_leaks=0 strace -o read.trace -e trace=openat,read,readv,pread64,poll,ppoll,select,pselect6 \
  "$lumvera" read >read.out ||
  e2e_fail "read failed: $(cat read.out)"
fd=$(awk '/^openat\(AT_FDCWD, "com2",/ { print $NF; exit }' read.trace)
[ -n "$fd" ] || e2e_fail "the trace shows no open of com2"
calls=$(awk -v fd="$fd" '
  $0 ~ "^(read|readv|pread64)\\(" fd ", " { n++ }
  $0 ~ "^(poll|ppoll|select|pselect6)\\(" && index($0, "{fd=" fd ",") { n++ }
  END { print n + 0 }' read.trace)
[ "$calls" -le 12 ] || { grep -F "($fd," read.trace >&2 || true; e2e_fail "$calls read/poll calls on the port (at most 12)"; }
grep -qF "Pontos idő: 12:30" read.out || e2e_fail "read: $(cat read.out)"

# 2. A command while it runs: a silent device keeps it in its handshake for a while.
start_sim "$dir" --fault silent
"$lumvera" read >/dev/null 2>&1 &
pid=$!
sleep 0.5
maps_clean "$pid" "a running lumvera read"
wait "$pid" && e2e_fail "read of a silent device succeeded" || true

# 3. The full-screen program after a walk: start-up read, the panel, help, a menu.
start_sim "$dir" --frozen-clock --clock 12:30
e2e_start "$dir" 80 25 "$lumvera"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_keys F1
e2e_wait_for "Lumvera - általános súgó"
e2e_keys Escape
e2e_wait_gone "═ Help ═"
e2e_keys M-a
sleep 0.3
e2e_keys Escape
e2e_keys F10
e2e_wait_for "Biztos benne ?"
pid=$(e2e_pid "$lumvera") || e2e_fail "the full-screen program is not running"
maps_clean "$pid" "the full-screen program"
e2e_stop
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done

# 4. The service without an [mqtt] table loads nothing of MQTT or TLS.
printf '[[device]]\nid = "kazan"\nport = "%s/com2"\npoll_seconds = 5\nclock = "off"\n' "$dir" >lumvera.toml
"$lumvera" serve --config lumvera.toml </dev/null >/dev/null 2>serve.log &
pid=$!
for _ in $(seq 200); do grep -q "kazan: állapot: ok" serve.log && break; sleep 0.05; done
grep -q "kazan: állapot: ok" serve.log || { kill "$pid"; e2e_fail "serve: $(cat serve.log)"; }
maps_clean "$pid" "the service without [mqtt]" "mosquitto|ssl|crypto"
kill -TERM "$pid"
wait "$pid" || e2e_fail "serve ended with $? after SIGTERM"

# 5. An [mqtt] table where the module is missing: the file is refused, nothing runs.
mkdir bare
cp "$build/src/app/lumvera" "$build/src/app/lumvera-serve" bare/
printf '[mqtt]\nurl = "mqtt://127.0.0.1:1"\n' >>lumvera.toml
set +e
timeout 20 bare/lumvera serve --config lumvera.toml </dev/null >/dev/null 2>bare.log
rc=$?
set -e
[ "$rc" = 2 ] || e2e_fail "serve without its MQTT module: exit $rc, $(cat bare.log)"
grep -qF "[mqtt]: a rész nem tölthető be:" bare.log && grep -qF "lumvera-mqtt.so" bare.log ||
  e2e_fail "serve without its MQTT module: $(cat bare.log)"
echo "ok: $calls read/poll calls on the port for one read; no service library mapped where unused"
