#!/usr/bin/env bash
# Builds the Windows program with the `windows` preset and runs its tests
# under Wine, in a Wine prefix of its own that one persistent wineserver
# serves for the whole run:
#
#   bash tests/wine/run_windows_preset.sh
#
# The prefix is the one CMAKE_CROSSCOMPILING_EMULATOR names
# (build-windows/wineprefix). It is made first, its server started with
# `wineserver -p`, and one process run with its output going nowhere: the
# first process of a new server starts services that hold its standard error
# open, and a reader of that pipe (the test discovery of the build) would
# wait for them forever. With the server kept, a test process starts in tens
# of milliseconds instead of seconds. The server is stopped at the end,
# also when the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver"; do
  if [ ! -x "$tool" ]; then
    echo "run_windows_preset: $tool is missing (Debian: apt-get install wine64)" >&2
    exit 1
  fi
done

export WINEPREFIX="$PWD/build-windows/wineprefix"
export WINEDEBUG=-all
# No debugger for a crashing program, and no offer to install the .NET and
# HTML engines into a new prefix.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$WINEPREFIX"

stop_server() { "$wineserver" -k 2>/dev/null || true; }
trap stop_server EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Making the Wine prefix $WINEPREFIX"
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  "$wineserver" -w
fi
# A server of this prefix that is running already serves as well (-p then
# says so and fails).
"$wineserver" -p || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

cmake --workflow --preset windows
