#!/usr/bin/env bash
# Each export of fixtures/ (one per kind of program that people export
# from, made from the public descriptions of their layouts, with invented
# people) is prepared with trovelin --prepare, then imported by a plain run
# into a book of one line: the book must then hold one entry per contact
# with an address, its name and its first address (NAME.expect, one
# "name|address" a line), and nothing else.
#
# Beside a fixture: NAME.args, further words for --prepare (an
# --input-encoding for a code page that no guess can tell); NAME.book, the
# book to start with instead of one line; NAME.stderr, lines that standard
# error of --prepare must hold.
#
#   prepare_fixtures_test.sh PATH-TO-TROVELIN
set -euo pipefail
program=$(realpath "${1:?usage: prepare_fixtures_test.sh PATH-TO-TROVELIN}")
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-fixtures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
count=0
for export in "$fixtures"/*.csv "$fixtures"/*.vcf "$fixtures"/*.ldif; do
  name=$(basename "$export")
  expect="$fixtures/${name%.*}.expect"
  folder="$scratch/${name%.*}"
  mkdir "$folder"
  cp "$export" "$folder/"
  book="$fixtures/${name%.*}.book"
  if [ -e "$book" ]; then cp "$book" "$folder/addrbook.nv"; else printf 'x\r\n' >"$folder/addrbook.nv"; fi
  cp "$folder/addrbook.nv" "$folder/book.before"
  args=()
  [ -e "$fixtures/${name%.*}.args" ] && read -r -a args <"$fixtures/${name%.*}.args"
  count=$((count + 1))
  if ! (cd "$folder" && "$program" --prepare "$name" "${args[@]}" 2>"$folder/prepare.err"); then
    echo "FAIL $name: --prepare ended with $?:" >&2
    cat "$folder/prepare.err" >&2
    failed=1
    continue
  fi
  if ! (cd "$folder" && "$program" </dev/null >"$folder/run.out" 2>"$folder/run.err"); then
    echo "FAIL $name: the run failed: $(cat "$folder/run.out")" >&2
    failed=1
    continue
  fi
  if [ -e "$fixtures/${name%.*}.stderr" ]; then
    while IFS= read -r wanted; do
      if ! grep -qxF -- "$wanted" "$folder/prepare.err"; then
        echo "FAIL $name: standard error does not say: $wanted" >&2
        cat "$folder/prepare.err" >&2
        failed=1
      fi
    done <"$fixtures/${name%.*}.stderr"
  fi
  # What the book must be: what it held, then one entry per contact.
  {
    grep -av '^Alias:' "$folder/book.before" || true
    while IFS='|' read -r contact address; do
      printf '\r\nType:Entry\r\nName:%s\r\nEmail:%s\r\n' "$contact" "$address"
    done <"$expect"
  } >"$folder/expected.names"
  # The Alias line is the run's own; the rest must be exactly as expected.
  grep -av '^Alias:' "$folder/addrbook.nv" >"$folder/got.names" || true
  if ! cmp -s "$folder/expected.names" "$folder/got.names"; then
    echo "FAIL $name: the book differs from $(basename "$expect"):" >&2
    diff <(cat -v "$folder/expected.names") <(cat -v "$folder/got.names") >&2 || true
    cat "$folder/prepare.err" >&2
    failed=1
  fi
done
[ "$count" -ge 74 ] || { echo "FAIL: only $count fixtures" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "prepare fixtures: $count exports prepared and imported"
exit "$failed"
