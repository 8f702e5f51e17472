#!/usr/bin/env bash
# package.sh: builds the release tree in build/ and the Debian package from it,
# build/lumvera_VERSION_ARCH.deb (install it with: apt install ./build/lumvera_*.deb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$top/build"
cpack -G DEB
ls -1 "$top"/build/lumvera_*.deb
