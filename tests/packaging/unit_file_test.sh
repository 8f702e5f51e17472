#!/usr/bin/env bash
# unit_file_test.sh SOURCE_DIR BUILD_DIR: packaging/lumvera.service passes
# `systemd-analyze verify` without a single complaint (its ExecStart pointed at the
# built program, as the installed one is not there), and keeps the settings the
# service depends on: notify with a watchdog, its own user in dialout, the hardening.
set -uo pipefail
src=$1 build=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is missing (Debian package systemd, scripts/install-deps.sh)"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unit="$tmp/lumvera.service"
sed "s|^ExecStart=/usr/bin/lumvera |ExecStart=$build/src/app/lumvera |" "$src/packaging/lumvera.service" >"$unit"
grep -q "^ExecStart=$build/src/app/lumvera serve " "$unit" || { echo "no ExecStart=/usr/bin/lumvera serve ..."; exit 1; }
[ -x "$build/src/app/lumvera" ] || { echo "no program at $build/src/app/lumvera"; exit 1; }

status=0
complaints=$(systemd-analyze verify --man=no "$unit" 2>&1) || status=1
if [ -n "$complaints" ]; then
  echo "systemd-analyze verify:"
  echo "$complaints"
  status=1
fi
for setting in Type=notify WatchdogSec= "ExecReload=/bin/sh -c \"kill -HUP \${MAINPID}\"" User=lumvera \
               SupplementaryGroups=dialout DynamicUser=no ProtectSystem=strict ProtectHome=yes \
               PrivateTmp=yes NoNewPrivileges=yes PrivateDevices=no DevicePolicy=closed \
               "DeviceAllow=char-ttyS rw" "DeviceAllow=char-ttyUSB rw" "DeviceAllow=char-ttyACM rw" \
               "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6"; do
  grep -qxF -- "$setting" "$unit" || grep -q "^$setting" "$unit" || { echo "missing: $setting"; status=1; }
done
# For the record: systemd's own rating of the unit's exposure.
systemd-analyze security --offline=yes --man=no "$unit" 2>/dev/null | tail -1
[ $status -eq 0 ] && echo "unit file ok"
exit $status
