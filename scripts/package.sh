#!/usr/bin/env bash
# package.sh: builds the programs (no tests) in build-package/ and the Debian package
# from them, build-package/lumvera_VERSION_ARCH.deb (install it with:
# apt install ./build-package/lumvera_*.deb). Installs only what building needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --build-only
"$top/scripts/build.sh" "$top/build-package" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cd "$top/build-package"
cpack -G DEB
ls -1 "$top"/build-package/lumvera_*.deb
