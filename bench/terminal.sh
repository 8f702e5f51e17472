#!/usr/bin/env bash
# Figures for the real program in tmux at 80x25 (prints a table; asserts nothing):
# idle CPU, wake-ups and terminal bytes per idle second with the clock running, time
# from exec to the first full frame beside the program as it was before the service
# (built from that commit in a temporary directory, starts interleaved), `--version`
# beside a C++ program that only links the C++ runtime, key-to-screen latency (a key
# that needs no wait and a lone Esc), peak memory and what it is made of.
# Nothing is built or written in the checkout or in BUILD_DIR: a copy of both will do.
# Usage: bench/terminal.sh [BUILD_DIR] [IDLE_SECONDS]
#   BEFORE=REV  the commit to compare with (default: the last one before the service);
#               BEFORE=none leaves the comparison out (so does a checkout without git).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
idle=${2:-30}
bin="$build/src/app/lumvera"
. "$top/tests/e2e/lib/tmux.sh"
command -v strace >/dev/null || { echo "strace is needed (scripts/install-deps.sh)"; exit 1; }
[ -x "$bin" ] || { echo "no program at $bin (scripts/build.sh $build)"; exit 1; }

dir=$(mktemp -d)
trap 'e2e_stop; rm -rf "$dir"' EXIT
ln -s "$dir/no-such-device" "$dir/com2"   # no device: never a real port
hz=$(getconf CLK_TCK)

# The program before the service: its commit's tree unpacked and built in $dir.
before=${BEFORE:-}
if [ -z "$before" ] && git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  first=$(git -C "$top" log --format=%H --reverse --grep='^Service manager notices through libsystemd' | head -1)
  [ -n "$first" ] && before=$(git -C "$top" rev-parse "$first^")
fi
[ "$before" = none ] && before=""
old_bin=""
if [ -n "$before" ]; then
  mkdir -p "$dir/before-src"
  git -C "$top" archive "$before" | tar -x -C "$dir/before-src"
  if cmake -S "$dir/before-src" -B "$dir/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DBUILD_TESTING=OFF >"$dir/before.log" 2>&1 &&
     cmake --build "$dir/before-build" --target lumvera >>"$dir/before.log" 2>&1; then
    old_bin="$dir/before-build/src/app/lumvera"
  else
    echo "the program of $before did not build (left out); the log's end:"; tail -5 "$dir/before.log"
  fi
fi

# 1. Exec to first full frame: the program's first write of a whole screen (median of
#    five starts; strace with a seccomp filter stops only at the traced calls).
first_frame() {
  local program=$1
  e2e_start "$dir" 80 25 strace -f --seccomp-bpf -ttt -e trace=execve,write -o "$dir/start.trace" "$program"
  e2e_wait_for "Tovább" 20
  # End the traced program itself: a traced process can outlive its tmux session.
  kill "$(e2e_pid "$program")" 2>/dev/null || true
  e2e_wait_exit 20
  e2e_stop
  awk '
    /execve\(/ && !t0 { t0 = $2 }
    / write\(1,/ && t0 && !t1 { n = $NF; if (n + 0 > 1500) { t1 = $2 } }
    END { if (t0 && t1) printf "%.2f", (t1 - t0) * 1000; else print "n/a" }' "$dir/start.trace"
}
frames=() old_frames=()
for run in 1 2 3 4 5; do
  frames+=("$(first_frame "$bin")")
  [ -z "$old_bin" ] || old_frames+=("$(first_frame "$old_bin")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
first_frame_ms=$(median "${frames[@]}")
old_first_frame_ms=n/a frame_ratio=n/a
if [ -n "$old_bin" ]; then
  old_first_frame_ms=$(median "${old_frames[@]}")
  frame_ratio=$(awk -v a="$first_frame_ms" -v b="$old_first_frame_ms" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }')
fi

# 1b. `--version` beside a program that links the C++ runtime alone (both exec'd by the
#     shell, 5 rounds of 40 interleaved; mean per run).
printf '#include <cstdio>\n#include <string>\nint main() { std::string s("x 1.0"); std::puts(s.c_str()); }\n' >"$dir/ref.cpp"
g++ -O2 -o "$dir/ref" "$dir/ref.cpp" -Wl,--no-as-needed -lstdc++
runs_ms() {
  local t0=$EPOCHREALTIME i
  for ((i = 0; i < 40; i++)); do "$@" >/dev/null; done
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", (b - a) * 1000 / 40 }'
}
version_runs=() ref_runs=()
for round in 1 2 3 4 5; do
  version_runs+=("$(runs_ms "$bin" --version)")
  ref_runs+=("$(runs_ms "$dir/ref")")
done
version_ms=$(median "${version_runs[@]}")
ref_ms=$(median "${ref_runs[@]}")
version_over=$(awk -v a="$version_ms" -v b="$ref_ms" 'BEGIN { printf "%.3f", a - b }')

# 2. Idle: the about box closed, the panel and the clock on screen, nothing typed.
e2e_start "$dir" 80 25 "$bin"
e2e_wait_for "Tovább" 20
e2e_keys Enter
sleep 1
if e2e_screen | grep -qF "OK"; then e2e_keys Enter; sleep 0.5; fi
pid=$(e2e_pid "$bin" || true)
[ -n "$pid" ] || { echo "program not found"; exit 1; }
stat_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Wake-ups: the times the program went to sleep and was woken (voluntary switches).
ctx() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
t0=$(stat_ticks "$pid"); c0=$(ctx "$pid")
sleep "$idle"
t1=$(stat_ticks "$pid"); c1=$(ctx "$pid")
# Bytes are counted with strace attached (which itself costs wake-ups, so separately).
bytes_s=10
timeout "$bytes_s" strace -p "$pid" -e trace=write -e signal=none -o "$dir/idle.trace" 2>/dev/null || true
idle_cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$idle" 'BEGIN { printf "%.3f", (b - a) / hz / s * 100 }')
wakeups=$(awk -v a="$c0" -v b="$c1" -v s="$idle" 'BEGIN { printf "%.2f", (b - a) / s }')
bytes=$(awk '/^write\(1,/ { n = $NF; if (n + 0 > 0) s += n } END { print s + 0 }' "$dir/idle.trace")
bytes_per_s=$(awk -v b="$bytes" -v s="$bytes_s" 'BEGIN { printf "%.2f", b / s }')

# 3. Key to screen: strace times the read of a key and the write that follows it.
#    keys_trace NAME KEY1 KEY2 traces 25 rounds of KEY1 then KEY2 into $dir/NAME.trace.
keys_trace() {
  local name=$1 first=$2 second=$3 tracer
  timeout 60 strace -f -p "$pid" -ttt -e trace=read,write -e signal=none -o "$dir/$name.trace" 2>/dev/null &
  tracer=$!
  sleep 0.5
  for _ in $(seq 25); do
    e2e_keys "$first"; sleep 0.08
    e2e_keys "$second"; sleep 0.08
  done
  sleep 0.5
  kill "$tracer" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
}
# latency TRACE [lone-esc]: median, worst and count of read-to-write times (ms); with
# lone-esc only those of reads that brought a lone ESC.
latency() {
  awk -v only="${2:-}" '
    / read\(0,/ { n = $NF; if (n + 0 > 0) { tr = (only == "" || $0 ~ /read\(0, "\\33", /) ? $2 : 0 } }
    / write\(1,/ && tr { d[++k] = ($2 - tr) * 1000; tr = 0 }
    END {
      if (!k) { print "n/a n/a 0"; exit }
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
      printf "%.2f %.2f %d", d[int((k + 1) / 2)], d[k], k
    }' "$1"
}
#    A key that needs no wait: F10 opens the exit question, "n" (its "Nem") closes it.
keys_trace keys F10 n
read -r lat_median lat_worst lat_n <<<"$(latency "$dir/keys.trace")"
#    A lone Esc: Alt+A opens the Adatok menu, Esc closes it. In the classic decoding a
#    lone ESC is only known to be the key after the decoder's wait for a sequence.
keys_trace menu M-a Escape
read -r esc_median esc_worst esc_n <<<"$(latency "$dir/menu.trace" lone-esc)"
peak_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
# What the resident memory is made of (its mappings at the end of the run): shared
# libraries count with the pages the program touched of them, mapped in blocks.
parts=$(awk -v bin="$(readlink -f "$bin")" '
  /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
  /^Rss:/ {
    part = "heap, stack and other anonymous memory"
    if (name == bin) part = "the program itself"
    else if (name ~ /\/libstdc\+\+\.so|\/libgcc_s\.so/) part = "C++ library (libstdc++, libgcc_s)"
    else if (name ~ /\/(libc|libm|ld-linux[^\/]*)\.so/) part = "C library (libc, libm, loader)"
    else if (name ~ /\.so/) part = "other libraries"
    else if (name ~ /^\/usr\/lib\/locale\/|\/gconv\//) part = "locale data and code-set conversions"
    kb[part] += $2
  }
  END { for (p in kb) printf "%s\t%.2f\n", p, kb[p] / 1024 }' "/proc/$pid/smaps" | sort -t$'\t' -k2 -rn)

printf '%-44s %12s %s\n' "figure" "value" "target"
printf '%-44s %12s %s\n' "exec to first full frame (ms)" "$first_frame_ms" "< 5"
printf '%-44s %12s %s\n' "  the same before the service (ms)" "$old_first_frame_ms" "${before:0:12}"
printf '%-44s %12s %s\n' "  ratio to before the service" "$frame_ratio" "<= 1.10"
printf '%-44s %12s %s\n' "--version, exec to exit (ms)" "$version_ms" ""
printf '%-44s %12s %s\n' "  a C++-runtime-only program (ms)" "$ref_ms" ""
printf '%-44s %12s %s\n' "  --version over it (ms)" "$version_over" "<= 1"
printf '%-44s %12s %s\n' "idle CPU over ${idle}s (% of one core)" "$idle_cpu" "< 0.2"
printf '%-44s %12s %s\n' "idle wake-ups per second" "$wakeups" "<= 1"
printf '%-44s %12s %s\n' "terminal bytes per idle second (${bytes_s}s)" "$bytes_per_s" "<= 8"
printf '%-44s %12s %s\n' "key to screen, median of $lat_n (ms)" "$lat_median" "< 5"
printf '%-44s %12s %s\n' "key to screen, worst (ms)" "$lat_worst" ""
printf '%-44s %12s %s\n' "lone Esc to screen, median of $esc_n (ms)" "$esc_median" "<= 20"
printf '%-44s %12s %s\n' "lone Esc to screen, worst (ms)" "$esc_worst" ""
printf '%-44s %12s %s\n' "peak memory (MB)" "$(awk -v k="$peak_kb" 'BEGIN { printf "%.2f", k / 1024 }')" "<= 4.3 (bar 4.5)"
while IFS=$'\t' read -r part mb; do
  printf '  %-42s %12s %s\n' "$part" "$mb" ""
done <<<"$parts"
