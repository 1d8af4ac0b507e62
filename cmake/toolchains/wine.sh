#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine, quietly, in the wine prefix PREFIX (or
# $WINEPREFIX): the first run makes the prefix, once, while parallel runs
# wait for it. Every run shares one wine server, started persistent: it
# stays up 10 minutes after the last program ends. Wine's own server quits
# 3 s after its last client, and a program that connects as it quits dies
# ("wine client error"): a test suite's runs, seconds apart, met that now
# and then.
# Usage: wine.sh PREFIX PROGRAM [ARG...]
#        wine.sh PREFIX --stop   stops the server and every program it serves
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$1}
shift
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
if [[ ${1:-} == --stop ]]; then
  [[ -d $WINEPREFIX ]] || exit 0
  "$server" -k </dev/null >/dev/null 2>&1 || true  # none running: nothing to stop
  exit 0
fi
mkdir -p "$WINEPREFIX"
(
  flock 9
  # Exits with status 2, and leaves it be, where a server is running. A new
  # server's first program starts wine's services (winedevice.exe), which
  # live as long as the server: started by the test's program they would
  # hold its output open, and the test would end only when the server
  # does, 10 minutes on. So wineboot starts them, with none of our files
  # open, before any test's program runs.
  started=0
  "$server" --persistent=600 </dev/null >/dev/null 2>&1 9>&- && started=1
  init=()
  [[ -f $WINEPREFIX/system.reg ]] || init=(--init)
  if ((started || ${#init[@]})); then
    "$wine" wineboot "${init[@]}" </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX/.vorn_math-wine.lock"
exec "$wine" "$@"
