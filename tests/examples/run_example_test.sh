#!/usr/bin/env bash
# examples/run-example.sh shows every CR and LF of the files as they are (a
# last line without a line end gets no "<LF>"), gives the run's status, and
# removes its scratch folder.
set -euo pipefail
program=$(realpath "${1:?usage: run_example_test.sh PATH-TO-TROVELIN}")
example=$(realpath "$(dirname "$0")/../../examples/run-example.sh")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-example-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$scratch/files" "$scratch/tmp"
printf 'x\r\ny' > "$scratch/files/addrbook.nv"
printf 'h,e\r\nAnn,a.x' > "$scratch/files/address.csv"
TMPDIR="$scratch/tmp" bash "$example" "$program" "$scratch/files" > "$scratch/out" ||
  fail "the example failed: $(cat "$scratch/out")"
out=$(cat "$scratch/out")
before=$'--- address.csv (12 bytes)\nh,e<CR><LF>\nAnn,a.x\n--- addrbook.nv (4 bytes)\nx<CR><LF>\ny\n'
[[ "$out" == *"$before"* ]] || fail "the files before: $out"
after=$'--- exit status 0\n--- addrbook.nv (49 bytes)\nx<CR><LF>\ny<CR><LF>\n<CR><LF>\nType:Entry<CR><LF>'
[[ "$out" == *"$after"* ]] || fail "the book after: $out"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "the scratch folder was left: $(ls -A "$scratch/tmp")"
cmp -s "$scratch/files/addrbook.nv" <(printf 'x\r\ny') || fail "the example's own book changed"
echo "run-example: every CR and LF shown as it is; the scratch folder removed"
