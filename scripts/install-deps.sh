#!/usr/bin/env bash
# install-deps.sh [--build-only]: installs the Debian packages that building the
# programs need, and (without --build-only) those the tests and benchmarks need.
# Run as root, or as a user with sudo; any other user is shown the apt-get line to run.
set -euo pipefail

# One package per line.
build_packages=(
  cmake
  ninja-build
  g++
  pkg-config
  dpkg-dev
  file
  libcli11-dev
  nlohmann-json3-dev
  libtomlplusplus-dev
  libmosquitto-dev
  libssl-dev
  libsystemd-dev
  libmicrohttpd-dev
  libgnutls28-dev
  libcrypt-dev
)
test_packages=(
  libgtest-dev
  libgmock-dev
  clang
  libclang-rt-dev
  clang-format
  clang-tidy
  tmux
  strace
  python3
  man-db
  lintian
  ser2net
  mosquitto
  mosquitto-clients
  python3-jinja2
  openssl
  systemd
  tzdata
  faketime
  g++-mingw-w64-x86-64-posix
  wine
  wine64
  googletest
  zip
  unzip
  chromium
  chromium-driver
  python3-selenium
  prometheus
  wrk
  nodejs
)
# Services that Debian starts on install, wanted here only as the tests' own instances
# (the tests start and stop them with their own configuration), or only for a tool
# they bring (promtool).
test_services=(
  ser2net
  mosquitto
  prometheus
)

packages=("${build_packages[@]}")
[ "${1:-}" = "--build-only" ] || packages+=("${test_packages[@]}")
# Debian's nodejs comes without npm; a nodejs that brings its own needs none.
[ "${1:-}" = "--build-only" ] || command -v npm >/dev/null || packages+=(npm)

# The OpenAPI 3 validator of the web part's tests (Debian has none), from the npm
# registry at the versions and hashes tests/web/openapi-validator/package-lock.json
# pins, without running any install script, into the user's cache
# (tests/web/api_test.py looks there).
openapi_validator() {
  [ "${1:-}" = "--build-only" ] && return 0
  local from dir
  from="$(cd "$(dirname "$0")/.." && pwd)/tests/web/openapi-validator"
  dir="${XDG_CACHE_HOME:-$HOME/.cache}/lumvera/openapi-validator"
  if [ -d "$dir/node_modules" ] && cmp -s "$from/package-lock.json" "$dir/package-lock.json"; then return 0; fi
  mkdir -p "$dir"
  cp "$from/package.json" "$from/package-lock.json" "$dir/"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  openapi_validator "${1:-}"
  exit 0
fi

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root() { "$@"; }
elif command -v sudo >/dev/null; then
  as_root() { sudo "$@"; }
else
  echo "Missing Debian packages. As root, run:" >&2
  echo "  apt-get update && $install_line" >&2
  exit 1
fi

# A policy-rc.d that refuses every start keeps the installed services stopped (only
# when the machine has none of its own, which is left as it is).
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  as_root sh -c "printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy"
  own_policy=1
fi
remove_policy() { [ -z "$own_policy" ] || as_root rm -f "$policy"; }
trap remove_policy EXIT

as_root apt-get update
as_root env DEBIAN_FRONTEND=noninteractive $install_line

# Under systemd the services installed just now are also enabled for the next boot:
# disable them (and stop them, should a start have got through).
if [ -d /run/systemd/system ]; then
  for s in "${test_services[@]}"; do
    if printf '%s\n' "${missing[@]}" | grep -qx "$s"; then
      as_root systemctl disable --now "$s"
    fi
  done
fi

openapi_validator "${1:-}"
