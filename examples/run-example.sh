#!/usr/bin/env bash
# Runs trovelin on a copy of the shipped examples in a new scratch folder and
# shows the files before and after; the examples themselves are never touched,
# and the scratch folder is removed at the end.
set -euo pipefail
program=$(realpath "${1:?usage: run-example.sh PATH-TO-TROVELIN}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$here/addrbook.nv" "$here/address.csv" "$scratch/"

show() {  # the lines of a file, with its CR LF line ends shown as "<CR><LF>"
  printf -- '--- %s (%s bytes)\n' "$1" "$(wc -c < "$scratch/$1")"
  sed -e 's/\r$/<CR>/' -e 's/$/<LF>/' "$scratch/$1"
}

echo "Scratch folder: $scratch"
show address.csv
show addrbook.nv
echo "--- running trovelin in the scratch folder"
status=0
(cd "$scratch" && "$program") || status=$?
echo "--- exit status $status"
show addrbook.nv
echo "--- files in the scratch folder"
ls -l "$scratch"
echo "--- removing the scratch folder"
exit "$status"
