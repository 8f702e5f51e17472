#!/usr/bin/env bash
# fuzz.sh [SECONDS_EACH] [TARGET...]: builds the fuzz targets of every parser of outside
# input with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) from the
# build's own target lists (tests/fuzz/CMakeLists.txt, by scripts/fuzz-build.sh) and runs
# them side by side for SECONDS_EACH (default 30) on corpora in build-fuzz/corpus-TARGET,
# seeded with small inputs made here. Targets (default all): input_decoder config
# datafile protocol validation file_names rfc2217 command_body service_config help_file
# help_source.
# Prints one line per target; exits non-zero when any target crashed or failed to build.
# A crashing input is kept in build-fuzz/artifacts-TARGET/. Reproduce one with
# build-fuzz/TARGET_fuzz ARTIFACT.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDS_EACH] [TARGET...]" >&2
  exit 2
fi
all=(input_decoder config datafile protocol validation file_names rfc2217 command_body service_config help_file
     help_source)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

out="$top/build-fuzz"
mkdir -p "$out"
# Logs, binaries and temporary files of this run stay apart from any run alongside.
run=$(mktemp -d "$out/run.XXXXXX")
# The file loaders' targets write every input to a file: in memory when possible.
tmp=$(mktemp -d /dev/shm/lumvera-fuzz.XXXXXX 2>/dev/null) || { tmp="$run/tmp"; mkdir -p "$tmp"; }
trap 'rm -rf "$run" "$tmp"' EXIT

# max_len (and dict, when not TARGET.dict) of one target; false for an unknown name.
describe() {
  dict=$1
  case "$1" in
    input_decoder)
      max_len=1024 ;;
    config)
      max_len=64 ;;
    datafile)
      max_len=64 ;;
    protocol)
      max_len=512 ;;
    validation)
      max_len=30 ;;
    file_names)
      max_len=256 ;;
    rfc2217)
      max_len=256 ;;
    command_body)
      max_len=512 ;;
    service_config)
      max_len=2048 ;;
    help_file|help_source)
      dict=help
      max_len=16384 ;;
    *) return 1 ;;
  esac
}

# seed NAME BYTES: one seed input, BYTES in printf notation.
seed() { printf "$2" > "$corpus/seed-$1"; }

seeds() {
  corpus="$out/corpus-$1"
  mkdir -p "$corpus"
  case "$1" in
    help_file)
      cp "$top"/tests/help/fixtures/*.HLP "$corpus/"
      ;;
    help_source)
      # The first byte of a source input: bit 0 = UTF-8 source, bit 1 = 32-bit layout.
      local source utf8 layout
      for source in "$top"/tests/help/fixtures/*.TXT "$top"/help/*.txt; do
        utf8=0
        case "$source" in "$top"/help/*) utf8=1 ;; esac
        for layout in 0 2; do
          printf "\\x0$((utf8 + layout))" | cat - "$source" \
            > "$corpus/seed-$((utf8 + layout))-$(basename "$source")"
        done
      done
      ;;
    input_decoder)
      # Origin x, origin y; records: control (high nibble time step, low nibble length), bytes.
      seed keys '\x00\x00\x07ab\r\n\t\x7f\x01'
      seed keys-split '\x00\x00\x02\x1b[\x11A\x01\xc3\x11\xa1\x02\x1bx'
      seed esc-alone '\x00\x00\x01\x1b\x50\x01\x1b\x01O\x90'
      seed function-keys '\x00\x00\x05\x1b[15~\x06\x1b[1;5C\x04\x1b[[A\x04\x1bO2P\x04\x1b[2$'
      seed sgr-click '\x00\x00\x0a\x1b[<0;10;5M\x1a\x1b[<0;10;5m\x1a\x1b[<0;10;5M\x2a\x1b[<0;10;5m'
      seed sgr-drag '\x05\x02\x0a\x1b[<2;10;5M\x1c\x1b[<34;90;30M\x1a\x1b[<2;99;9m'
      seed x10-mouse '\x00\x00\x06\x1b[M !!\x16\x1b[M#!!\x16\x1b[M\x40!!'
      seed utf8 '\x00\x00\x06\xc5\x91\xc3\x81\xe2\x82'
      ;;
    config)
      seed default '\x01\x01\x03'
      seed highest '\x04\x03\x05'
      seed bad-speed '\x05\x00\x00'
      seed short '\x00\x00'
      seed long '\x02\x02\x02\x02\x02'
      ;;
    datafile)
      seed saved 'GQTW\x08\x00\x22\x00\x50\x54\x4c\x50'
      seed short 'GQTW\x08\x00\x22\x00\x50\x54\x4c'
      seed long 'GQTW\x08\x00\x22\x00\x50\x54\x4c\x50\x00'
      seed no-magic 'GQTX\x08\x00\x22\x00\x50\x54\x4c\x50'
      ;;
    protocol)
      # Line byte, operation byte, device script (FE escapes: FE FF key, FE FD hang-up,
      # FE n silence).
      seed read-ok '\x04\x00\xfe\x01\xaa\x45\x13\x06\x30\x22\x00\x52\x56\x4a\x4e\xf0'
      seed read-bad-sum '\x04\x00\xfe\x01\xaa\x45\x13\x06\x30\x22\x00\x52\x56\x4a\x4e\xf1'
      seed read-slow '\x01\x00\xfe\x30\x00\x00\xfe\x01\xaa\x01\x02\x03\x04\xfe\x13\x05'
      seed read-key '\x04\x00\xfe\xff\xfe\x01\xfe\xff'
      seed read-gone '\x04\x00\xfe\x01\xaa\x01\x02\xfe\xfd'
      seed settings-ok '\x04\x01\xfe\x01\x0c\xfe\x14\x55'
      seed clock-ok '\x1d\x02\xfe\x01\x0c\xfe\x05\x55'
      seed no-port '\x04\x80'
      ;;
    validation)
      # Zone, current settings, then the three 7-byte fields.
      seed day '\x00\x08\x00\x22\x00\x50\x54\x4c\x50 8:00\x00  20.0\x00  22.0\x00 '
      seed night '\x01\x08\x00\x22\x00\x50\x54\x4c\x50\x32\x32:00\x00  18.0\x00  20.0\x00 '
      seed errors '\x00\x08\x00\x22\x00\x50\x54\x4c\x50\x32\x31:61\x00 120.0\x00   5.0\x00 '
      seed tenths '\x01\x08\x00\x22\x00\x50\x54\x4c\x50 7:30\x00 20.3\x00\x00 21.0\x00\x00'
      seed no-nul '\x00\x08\x00\x22\x00\x50\x54\x4c\x50 8:00  20.000022.0000'
      ;;
    file_names)
      # Wildcard, NUL, name, NUL, a second name.
      seed plain '*.DAT\x00md240919.dat\x00md240920.dat'
      seed star '*.DAT\x00*x.dat\x00yx.dat'
      seed overlong '*.dat\x00l\xc0\x8a.dat\x00l\xc0\xaf.dat'
      seed controls 'md??????.dat\x00a\n\x03.dat\x00a??.dat'
      seed utf8 '?*\x00\xc3\xa9j.dat\x00\xe6\x97\xa5.dat'
      ;;
    rfc2217)
      # Cut selector, then the server's bytes (or an entry line).
      seed ser2net '\x02\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c'
      seed replies '\x03\xff\xfa\x2c\x65\x00\x00\x04\xb0\xff\xf0\xff\xfa\x2c\x66\x08\xff\xf0\xff\xfa\x2c\x70\x01\xff\xf0'
      seed frame '\x01\xaa\x30\xff\xff\x12\xff\xfa\x2c\x6b\x30\xff\xf0\xff\xff\x4e'
      seed url '\x00rfc2217://[::1]:2217'
      seed raw-url '\x00socket://boiler.example:4001'
      ;;
    command_body)
      # Selector (0 object, 1..6 one field), then the body.
      seed object '\x00{"day": {"from": "06:30", "on": 20.5, "off": 22}, "night": {"off": 21}}'
      seed day-on '\x0219.5'
      seed night-from '\x04"23:00"'
      seed huge '\x03123456789'
      seed nul '\x00{"day": {"on": 20}}\x00x'
      ;;
    service_config)
      seed full '[service]\ntimezone = "Europe/Budapest"\n[[device]]\nid = "kazan"\nname = "K"\nport = "COM2"\nspeed = 2400\nformat = "8N1"\npoll_seconds = 30\nclock = "off"\nclock_tolerance_seconds = 5\n'
      seed two '[[device]]\nid = "a"\nport = "rfc2217://127.0.0.1:7000"\n[[device]]\nid = "b"\nport = "socket://[::1]:2001"\n[mqtt]\nurl = "x"\n'
      seed faults '[[device]]\nid = "bridge"\nport = "/dev/null"\npoll_seconds = 4\n'
      seed syntax '[[device]\nid = "a\n'
      ;;
  esac
}

run_own() {
  local name=$1 log="$run/$1.log" built=$2
  describe "$name"
  local bin="$run/${name}_fuzz" dictFile="$top/tests/fuzz/$dict.dict"
  if [ "${built%% *}" != ok ] || ! cp "${built#ok }" "$bin"; then
    cp "${built#failed }" "$log" 2>/dev/null
    echo build > "$run/$name.status"
    return
  fi
  # Kept for reproducing a crash; replaced whole so that a run alongside is not disturbed.
  cp "$bin" "$out/${name}_fuzz.$$" && mv -f "$out/${name}_fuzz.$$" "$out/${name}_fuzz"
  seeds "$name"
  mkdir -p "$out/artifacts-$name"
  local dictArg=()
  [ -f "$dictFile" ] && dictArg=(-dict="$dictFile")
  (cd "$run" && TMPDIR="$tmp" "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len="$max_len" "${dictArg[@]}" -artifact_prefix="$out/artifacts-$name/" \
     -print_final_stats=1 "$out/corpus-$name") >> "$log" 2>&1
  echo $? > "$run/$name.status"
}

for t in "${targets[@]}"; do
  describe "$t" || { echo "unknown target: $t (known: ${all[*]})" >&2; exit 2; }
done
mapfile -t built < <(bash "$top/scripts/fuzz-build.sh" "${targets[@]}")
for i in "${!targets[@]}"; do
  run_own "${targets[$i]}" "${built[$i]:-failed}" &
done
wait

failed=0
mkdir -p "$out/logs"
printf '%-14s %12s %6s %8s  %s\n' target runs cov corpus result
for t in "${targets[@]}"; do
  log="$run/$t.log"
  status=$(cat "$run/$t.status" 2>/dev/null || echo missing)
  cp "$log" "$out/logs/$t.log" 2>/dev/null
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  stats=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$stats")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<< "$stats")
  if [ "$status" = 0 ]; then
    result=ok
  else
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [ "$status" = build ]; then
      result="BUILD FAILED (build-fuzz/logs/$t.log)"
    elif [ -n "$artifact" ]; then
      result="CRASH: $artifact"
    else
      result="FAILED, status $status (build-fuzz/logs/$t.log)"
    fi
  fi
  printf '%-14s %12s %6s %8s  %s\n' "$t" "${runs:--}" "${cov:--}" "${corp:--}" "$result"
done
if [ "$failed" != 0 ]; then
  for t in "${targets[@]}"; do
    [ "$(cat "$run/$t.status" 2>/dev/null)" = 0 ] && continue
    echo "--- $t:" >&2
    grep -E -A12 'ERROR|==[0-9]+==|deadly signal|error:' "$run/$t.log" | head -40 >&2
  done
fi
exit "$failed"
