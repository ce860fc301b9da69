#!/usr/bin/env bash
# Checks .ci/run itself, on a scratch copy of it with stand-ins for every
# tool it calls: with all its step scripts there it runs each of them and
# passes; with any one of them missing, or failing, the run fails and the
# message names the missing script.
#
# Usage: tests/ci_run_check.sh SOURCE_ROOT
set -euo pipefail
root=$(cd "${1:?usage: ci_run_check.sh SOURCE_ROOT}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-ci-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The step scripts that .ci/run runs (its run_step lines), relative to the
# source root.
mapfile -t steps < <(sed -n -E 's/^run_step "[^"]*" ([^ ]+).*/\1/p' "$root/.ci/run")
if [ "${#steps[@]}" -eq 0 ]; then
  echo "ci run check: no run_step line found in .ci/run"
  exit 1
fi

# Stand-ins that do nothing and succeed, in front of the real tools.
mkdir -p "$scratch/bin"
for tool in cmake g++ make clang++ tmux groff man setpriv strace python3 apt-get; do
  printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done

# A tree with .ci/run and a stand-in for each step script; a bash stand-in
# leaves a mark so that the check sees it ran.
make_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/.ci"
  cp "$root/.ci/run" "$scratch/tree/.ci/run"
  local step
  for step in "${steps[@]}"; do
    mkdir -p "$scratch/tree/$(dirname "$step")"
    printf 'touch "%s/ran-%s"\n' "$scratch/tree" "$(basename "$step")" >"$scratch/tree/$step"
  done
}

run_ci() {
  PATH="$scratch/bin:$PATH" bash "$scratch/tree/.ci/run" >"$scratch/out" 2>&1
}

problems=0
fail() {
  echo "ci run check: $*"
  sed 's/^/    /' "$scratch/out"
  problems=$((problems + 1))
}

make_tree
if ! run_ci; then
  fail "with every step script present the run failed"
else
  for step in "${steps[@]}"; do
    case "$step" in
      *.py) ;;  # run by the python3 stand-in, which leaves no mark
      *) [ -e "$scratch/tree/ran-$(basename "$step")" ] || fail "$step was not run" ;;
    esac
  done
fi

for step in "${steps[@]}"; do
  make_tree
  rm "$scratch/tree/$step"
  if run_ci; then
    fail "the run passed although $step is missing"
  elif ! grep -q "missing: $step" "$scratch/out"; then
    fail "the run failed without naming the missing $step"
  fi
done

make_tree
echo 'exit 3' >"$scratch/tree/${steps[0]}"
if run_ci; then fail "the run passed although ${steps[0]} failed"; fi

if [ "$problems" -gt 0 ]; then
  echo "ci run check: $problems problem(s)"
  exit 1
fi
echo "ci run check: every step runs; a missing or failing step script fails the run"
