#!/usr/bin/env bash
# man_pages_test.sh BUILD_DIR: every manual page of the build renders without a
# warning from man and groff, in the C locale (ASCII output) as in a UTF-8 one.
set -uo pipefail
build=$1
pages=("$build"/packaging/*.1)
[ -e "${pages[0]}" ] || { echo "no manual pages in $build/packaging"; exit 1; }
status=0
for page in "${pages[@]}"; do
  for locale in C C.UTF-8; do
    warnings=$(LANG=$locale LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "$(basename "$page") under LANG=$locale:"
      echo "$warnings"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "manual pages ok: ${#pages[@]} pages, no warnings in C and C.UTF-8"
exit $status
