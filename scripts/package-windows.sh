#!/usr/bin/env bash
# package-windows.sh [DIR]: builds the Windows programs into DIR (build-windows/) and
# makes DIR/lumvera-VERSION-windows-x64.zip: lumvera.exe, lumvera-helpc.exe, HOMHELP.HLP,
# the README and the licence. Checks that the programs import nothing but Windows' own
# DLLs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-windows}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)  # the zip is made from another folder
"$top/scripts/build-windows.sh" "$dir" -DBUILD_TESTING=OFF
version=$(sed -n 's/^project(lumvera VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
name=lumvera-$version-windows-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$dir/src/app/lumvera.exe" "$dir/tools/helpc/lumvera-helpc.exe" "$dir/HOMHELP.HLP" "$stage/$name/"
cp "$top/README.md" "$stage/$name/README.md"
licence=$(ls "$top"/LICENSE* "$top"/COPYING* "$top"/packaging/copyright 2>/dev/null | head -1 || true)
[ -n "$licence" ] || { echo "package-windows.sh: no licence file found" >&2; exit 1; }
cp "$licence" "$stage/$name/LICENSE.txt"
for exe in "$stage/$name"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ws2_32.dll | shell32.dll) ;;
      *) echo "package-windows.sh: $(basename "$exe") imports $dll, not one of Windows' own" >&2; exit 1 ;;
    esac
  done
done
rm -f "$dir/$name.zip"
(cd "$stage" && zip -qr "$dir/$name.zip" "$name")
echo "$dir/$name.zip"
