#!/usr/bin/env bash
# format.sh [--check]: formats every C++ file of the tree in place with clang-format
# (.clang-format at the top); with --check changes nothing and fails, naming the
# files, when one is not formatted. Other clang-format versions than Debian 12's (14)
# may lay out a few lines differently.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
command -v clang-format >/dev/null || { echo "clang-format is needed (scripts/install-deps.sh)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}" >&2
    echo "${#unformatted[@]} file(s) not formatted as .clang-format says: run scripts/format.sh" >&2
    exit 1
  fi
  echo "format ok: ${#files[@]} files"
else
  clang-format -i "${files[@]}"
fi
