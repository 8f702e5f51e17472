#!/usr/bin/env bash
# fuzz-help.sh [SECONDS] [file|source]: builds a help fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for SECONDS
# (default 60). "file" (default) fuzzes the help-file reader and the topic layout on a
# corpus seeded from the fixture help files; "source" fuzzes the help compiler's front
# end on a corpus seeded from the fixture and program help sources. Inputs that crash
# land in build-fuzz/artifacts-TARGET/; the exit status is non-zero then.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
target=${2:-file}
out="$top/build-fuzz"
mkdir -p "$out/corpus-$target" "$out/artifacts-$target"

flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$top/src" -I"$top/tools")
case "$target" in
  file)
    sources=("$top/tests/fuzz/help_file_fuzz.cpp" "$top/src/tv/helpfile.cpp" "$top/tools/helpc/helpwriter.cpp"
             "$top/src/platform/file_io.cpp")
    seeds=("$top"/tests/help/fixtures/*.HLP)
    ;;
  source)
    sources=("$top/tests/fuzz/help_source_fuzz.cpp" "$top/tools/helpc/helpsource.cpp"
             "$top/tools/helpc/helpwriter.cpp" "$top/src/tv/helpfile.cpp" "$top/src/platform/codepage.cpp"
             "$top/src/platform/file_io.cpp")
    seeds=("$top"/tests/help/fixtures/*.TXT "$top"/help/*.txt)
    ;;
  *)
    echo "usage: $0 [SECONDS] [file|source]" >&2
    exit 2
    ;;
esac
binary="$out/help_${target}_fuzz"
"${CXX_FUZZ:-clang++}" "${flags[@]}" "${sources[@]}" -o "$binary"

for seed in "${seeds[@]}"; do
  [ -f "$seed" ] || continue
  if [ "$target" = source ]; then
    # The first byte of a source input: bit 0 = UTF-8 source, bit 1 = 32-bit layout.
    utf8=0
    case "$seed" in "$top"/help/*) utf8=1 ;; esac
    for layout in 0 2; do
      printf "\\x0$((utf8 + layout))" | cat - "$seed" \
        > "$out/corpus-$target/seed-$((utf8 + layout))-$(basename "$seed")"
    done
  else
    cp "$seed" "$out/corpus-$target/"
  fi
done

cd "$out"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -dict="$top/tests/fuzz/help.dict" -artifact_prefix="$out/artifacts-$target/" \
  -print_final_stats=1 "$out/corpus-$target"
