#!/usr/bin/env bash
# Runs trovelin on a copy of the shipped examples in a new scratch folder and
# shows the files before and after; the examples themselves are never touched,
# and the scratch folder is removed at the end.
#
#   run-example.sh PATH-TO-TROVELIN [FOLDER]
#
# FOLDER holds the addrbook.nv and address.csv to copy; the folder of this
# script (the shipped examples) when not given.
set -euo pipefail
program=$(realpath "${1:?usage: run-example.sh PATH-TO-TROVELIN [FOLDER]}")
here=$(cd "${2:-$(dirname "$0")}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$here/addrbook.nv" "$here/address.csv" "$scratch/"

show() {  # the lines of a file, each CR shown as "<CR>" and each LF as "<LF>"
  local file="$scratch/$1"
  printf -- '--- %s (%s bytes)\n' "$1" "$(wc -c < "$file")"
  # A last line without an LF gets no "<LF>" (and a line end of the output).
  LC_ALL=C awk '{ gsub(/\r/, "<CR>"); printf "%s%s\n", $0, (NR < lines || ends_with_lf ? "<LF>" : "") }' \
    lines="$(LC_ALL=C awk 'END { print NR }' "$file")" \
    ends_with_lf="$([ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' \n')" = 0a ] && echo 1 || echo 0)" \
    "$file"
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
