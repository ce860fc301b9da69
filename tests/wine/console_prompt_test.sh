#!/usr/bin/env bash
# The key prompt of the Windows program in a real console under Wine: the
# program runs in a tmux pane (Wine gives it the pane's terminal as its
# console), the screen is read with capture-pane and keys are typed with
# send-keys. Checks: a failed run at the console shows its report, an empty
# line and "Hit any key to return to system"; a key typed before the prompt
# does not end the wait, the next key does, and so does Ctrl-C; the status
# is the report's number; with standard output redirected no key is awaited.
#
#   console_prompt_test.sh PROGRAM.exe [COMMAND THAT RUNS IT...]
#
# e.g. `console_prompt_test.sh trovelin.exe env WINEPREFIX=... wine64`.
#
# Prints "console prompt: skipped" and exits 0 without tmux.
set -uo pipefail
program=$1
shift
runner=""
for word in "$@"; do runner+="$(printf '%q ' "$word")"; done
if ! command -v tmux >/dev/null 2>&1; then
  echo "console prompt: skipped: tmux is missing"
  exit 0
fi

work=$(mktemp -d)
session="trovelin-console-$$"
socket="$work/tmux.socket"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

screen() { tmux -S "$socket" capture-pane -p -t "$session"; }

# Waits up to 10 s for the screen to show `text`.
await() {
  local text=$1
  for _ in $(seq 100); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

# Starts the program in a new pane; `redirect` is appended to its command.
start() {
  local redirect=$1
  rm -rf "$work/folder" && mkdir "$work/folder"
  tmux -S "$socket" kill-server 2>/dev/null
  tmux -S "$socket" new-session -d -s "$session" -x 100 -y 20 \
    "cd '$work/folder' && $runner$(printf '%q' "$program") $redirect; echo STATUS=\$?; sleep 60"
}

check() {
  local what=$1 ok=$2
  if [ "$ok" = yes ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    screen | sed 's/^/    | /'
    failures=$((failures + 1))
  fi
}

report="File not found in module TROVELIN at address 1C4F:0025"

# A key typed before the prompt is discarded; the next one ends the wait.
start ""
tmux -S "$socket" send-keys -t "$session" a
if await "Hit any key to return to system"; then shown=yes; else shown=no; fi
check "the report and the prompt are shown" "$shown"
screen | grep -qF "$report" && check "the report's text" yes || check "the report's text" no
sleep 1
if screen | grep -q STATUS=; then waited=no; else waited=yes; fi
check "a key typed before the prompt does not end the wait" "$waited"
tmux -S "$socket" send-keys -t "$session" b
if await "STATUS=53"; then ended=yes; else ended=no; fi
check "the next key ends the wait with status 53" "$ended"

# Ctrl-C ends the wait too, with the report's status.
start ""
await "Hit any key to return to system" >/dev/null
sleep 0.5
tmux -S "$socket" send-keys -t "$session" C-c
if await "STATUS=53"; then ended=yes; else ended=no; fi
check "Ctrl-C ends the wait with status 53" "$ended"

# Standard output redirected: the report goes to the file, no key awaited.
start "> '$work/out.txt'"
if await "STATUS=53"; then ended=yes; else ended=no; fi
check "with standard output redirected the run ends at once" "$ended"
if screen | grep -qF "Hit any key"; then prompt=yes; else prompt=no; fi
[ "$prompt" = no ] && check "and shows no prompt" yes || check "and shows no prompt" no
if [ "$(od -An -c "$work/out.txt" | tr -s ' ' | tr -d '\n')" = \
     "$(printf '\r\n%s\r\n' "$report" | od -An -c | tr -s ' ' | tr -d '\n')" ]; then
  bytes=yes
else
  bytes=no
fi
check "the redirected report holds exactly its bytes" "$bytes"

echo "console prompt: $failures failed"
[ "$failures" -eq 0 ]
