#!/usr/bin/env bash
# tidy.sh BUILD_DIR: runs clang-tidy (.clang-tidy at the top) in parallel over every
# C++ file of the tree that BUILD_DIR compiles (its compile_commands.json; a clang
# build), headers included; fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
# Headers by their place in the tree or through a library's include folder of links.
headers="^($top/(src|tools|tests|bench)|$build/include)/"
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -header-filter "$headers" \
  "^$top/(src|tools|tests|bench)/" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
  echo "clang-tidy found the above (full output: $build/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy ok"
