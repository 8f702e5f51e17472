#!/usr/bin/env bash
# The Debian package and the install tree: CPack builds the package from the build tree,
# dpkg -x unpacks it into a temporary root, and the programs run from there: their
# versions, their help texts, the manual pages render without warnings, and the
# full-screen program in an empty working directory opens the installed help file with
# F1. The service's unit, example configuration (a conffile) and system user are in
# it. lintian finds no error or warning in the package (its tags are printed), and
# `cmake --install --prefix` lays out the same tree.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
tmp=$(mktemp -d)
trap 'e2e_stop; stop_sim; rm -rf "$tmp"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || e2e_fail "no project version in $build/CMakeCache.txt"

# The package, built into the temporary directory (the build tree is left as it is).
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; e2e_fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/lumvera_"$version"_*.deb 2>/dev/null | head -1)
[ -f "$deb" ] || { cat "$tmp/cpack.log" >&2; e2e_fail "no lumvera_${version}_*.deb"; }

# Its fields: the project's version, the libraries' packages, section and maintainer.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumvera ] || e2e_fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || e2e_fail "Version: $(field Version), project: $version"
for dep in libc6 libstdc++6; do
  field Depends | tr ',' '\n' | awk '{print $1}' | grep -qxF "$dep" ||
    e2e_fail "Depends lacks $dep: $(field Depends)"
done
[ "$(field Section)" = electronics ] || e2e_fail "Section: $(field Section)"
field Maintainer | grep -qE '^[^<]+ <[^@>]+@[^>]+>$' || e2e_fail "Maintainer: $(field Maintainer)"
field Description | sed -n 2p | grep -q . || e2e_fail "no extended description"

root="$tmp/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
for program in lumvera mikrogep-sim lumvera-helpc; do
  [ -x "$bin/$program" ] || e2e_fail "$program is not in the package's bin/"
done
for program in lumvera mikrogep-sim lumvera-helpc; do
  out=$("$bin/$program" --version </dev/null) || e2e_fail "$program --version failed"
  [ "$out" = "$program $version" ] || e2e_fail "$program --version: '$out', not '$program $version'"
  # Read whole: grep -q would close the pipe while the program still writes.
  help=$("$bin/$program" --help </dev/null) || e2e_fail "$program --help failed"
  grep -qF -- "--version" <<<"$help" || e2e_fail "$program --help does not list --version"
done

# The manual pages, as installed: man renders each without a warning.
for page in lumvera mikrogep-sim lumvera-helpc; do
  file="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$file" ] || e2e_fail "no manual page $page.1.gz"
  warnings=$(man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || e2e_fail "man warns about $page.1: $warnings"
done
for doc in README.md changelog.gz copyright; do
  [ -f "$root/usr/share/doc/lumvera/$doc" ] || e2e_fail "no share/doc/lumvera/$doc"
done

# The service's files: the unit (not enabled: no link, and the postinst enables nothing),
# the example configuration as a conffile, the system user in dialout from sysusers.d.
unit="$root/lib/systemd/system/lumvera.service"
config="$root/etc/lumvera/lumvera.toml"
sysusers="$root/usr/lib/sysusers.d/lumvera.conf"
for f in "$unit" "$config" "$sysusers"; do
  [ -f "$f" ] || e2e_fail "not in the package: ${f#"$root"}"
done
[ -z "$(find "$root" -path '*.wants/*')" ] || e2e_fail "the package enables a unit: $(find "$root" -path '*.wants/*')"
grep -qx "ExecStart=/usr/bin/lumvera serve --config /etc/lumvera/lumvera.toml" "$unit" ||
  e2e_fail "the unit does not start lumvera serve on /etc/lumvera/lumvera.toml"
dpkg-deb -e "$deb" "$tmp/control"
[ "$(cat "$tmp/control/conffiles")" = /etc/lumvera/lumvera.toml ] ||
  e2e_fail "conffiles: $(cat "$tmp/control/conffiles" 2>&1)"
[ -x "$tmp/control/postinst" ] || e2e_fail "no executable postinst"
! grep -qE 'systemctl|deb-systemd|invoke-rc' "$tmp/control/postinst" || e2e_fail "the postinst enables or starts a unit"
if command -v systemd-sysusers >/dev/null; then
  # What the postinst does, into a root of its own.
  mkdir -p "$tmp/sysroot/etc"
  systemd-sysusers --root="$tmp/sysroot" - <"$sysusers" >/dev/null 2>&1 ||
    e2e_fail "systemd-sysusers refuses the package's sysusers.d file"
  grep -q '^lumvera:x:[0-9]*:[0-9]*:.*:/usr/sbin/nologin$' "$tmp/sysroot/etc/passwd" ||
    e2e_fail "no system user lumvera: $(cat "$tmp/sysroot/etc/passwd")"
  grep -q '^dialout:x:[0-9]*:\(.*,\)*lumvera\(,.*\)*$' "$tmp/sysroot/etc/group" ||
    e2e_fail "lumvera is not in dialout: $(cat "$tmp/sysroot/etc/group")"
else
  echo "systemd-sysusers missing: the system user is not checked"
fi
if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=/usr/bin/lumvera |ExecStart=$bin/lumvera |" "$unit" >"$tmp/lumvera.service"
  complaints=$(systemd-analyze verify --man=no "$tmp/lumvera.service" 2>&1) && [ -z "$complaints" ] ||
    e2e_fail "systemd-analyze verify on the packaged unit: $complaints"
else
  echo "systemd-analyze missing: the packaged unit is not verified"
fi

# The unpacked program against the unpacked simulator, in a working directory that holds
# only the simulator's com2 link: F1 opens the installed help file.
work="$tmp/work"
mkdir "$work"
E2E_SIM="$bin/mikrogep-sim" start_sim "$work"
[ "$(ls -A "$work" | grep -v '^sim\.' | tr '\n' ' ')" = "com2 " ] || e2e_fail "working directory: $(ls -A "$work")"
e2e_start "$work" 80 25 "$bin/lumvera"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"
e2e_keys F1
e2e_wait_for "Lumvera - általános súgó"
e2e_keys Escape
e2e_wait_gone "═ Help ═"
e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter
e2e_wait_for "menteni ?"
e2e_keys Escape
e2e_wait_exit

# The example configuration, its port pointed at the simulator, runs the unpacked
# service: the device is found ok, and SIGTERM ends it with 0.
# (polled every 5 s: the first poll of a kept clock waits for a minute boundary's probe)
sed -e "s|^port = \"[^\"]*\"|port = \"$work/com2\"|" -e "s|^poll_seconds = 60 |poll_seconds = 5 |" \
  "$config" >"$tmp/lumvera.toml"
grep -q "^port = \"$work/com2\"" "$tmp/lumvera.toml" || e2e_fail "the example configuration has no port line to point"
"$bin/lumvera" serve --config "$tmp/lumvera.toml" </dev/null >/dev/null 2>"$tmp/serve.log" &
serve_pid=$!
for _ in $(seq 900); do
  grep -q "kazan: állapot: ok" "$tmp/serve.log" && break
  sleep 0.1
done
grep -q "kazan: állapot: ok" "$tmp/serve.log" || { kill "$serve_pid"; e2e_fail "serve on the example: $(cat "$tmp/serve.log")"; }
kill -TERM "$serve_pid"
wait "$serve_pid" || e2e_fail "serve on the example ended with $? after SIGTERM: $(cat "$tmp/serve.log")"
stop_sim

# lintian: no error and no warning (bounded; notes are printed for the record).
lint=$(timeout 120 lintian --no-cfg --display-info --fail-on error,warning "$deb" 2>&1) || {
  echo "$lint" >&2
  e2e_fail "lintian reports errors or warnings (or did not finish)"
}
lint=$(grep -v 'running with root privileges' <<<"$lint" || true)
echo "lintian tags: ${lint:-none}"

# cmake --install gives the same tree: the same entries, and the same bytes except for
# the programs (bin/, libexec/), which the package carries stripped. What the package
# puts beside /usr (/etc/lumvera, /lib/systemd) an install tree keeps under its prefix.
inst="$tmp/inst"
cmake --install "$build" --prefix "$inst" >/dev/null
in_package() {
  case "$1" in ./etc/* | ./lib/systemd*) echo "$root/$1" ;; *) echo "$root/usr/$1" ;; esac
}
{ (cd "$root/usr" && find .); (cd "$root" && find ./etc ./lib); } | sort -u >"$tmp/package.list"
(cd "$inst" && find . | sort) >"$tmp/install.list"
diff "$tmp/package.list" "$tmp/install.list" >&2 || e2e_fail "the install tree differs from the package's"
while read -r entry; do
  [ -f "$inst/$entry" ] || continue
  case "$entry" in ./bin/* | ./libexec/*) continue ;; esac
  cmp -s "$(in_package "$entry")" "$inst/$entry" || e2e_fail "$entry differs between the package and the install"
done <"$tmp/install.list"
echo "e2e package_install: ok"
