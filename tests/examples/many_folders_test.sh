#!/usr/bin/env bash
# A script that imports into 50 folders at once with -C, eight runs at a
# time (xargs -P 8), never entering a folder itself: first --check in every
# folder (each foresees its own list, nothing changes), then the import;
# each folder's book then holds its own entries, exactly once. A second
# round with --new-only appends nothing anywhere and ends with 0. A folder
# that is missing, or a file, ends with 2 and one line on standard error.
set -euo pipefail
program=$(realpath "${1:?usage: many_folders_test.sh PATH-TO-TROVELIN}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-folders-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/folders" "$scratch/checks"
cd "$scratch/folders"

fail() { echo "FAIL: $*" >&2; exit 1; }

for i in $(seq 1 50); do
  mkdir "folder $i"
  printf 'book %d\r\n' "$i" > "folder $i/addrbook.nv"
  {
    printf 'name,email\r\n'
    for k in $(seq 1 "$i"); do printf 'Person %d-%d,p%d.%d@example.org\r\n' "$i" "$k" "$i" "$k"; done
  } > "folder $i/address.csv"
done
expected_book() {
  printf 'book %d\r\n' "$1"
  for k in $(seq 1 "$1"); do
    printf '\r\nType:Entry\r\nName:Person %d-%d\r\nEmail:p%d.%d@example.org\r\nAlias:\r\n' \
      "$1" "$k" "$1" "$k"
  done
}
snapshot() { find . -type f -print0 | sort -z | xargs -0 sha256sum; }

before=$(snapshot)
seq 1 50 | xargs -P 8 -I{} sh -c '"$1" -C "folder $2" --check > "$3/check-$2.out"' sh "$program" {} "$scratch/checks" \
  2>/dev/null || fail "a check ended with a status other than 0"
[ "$(snapshot)" = "$before" ] || fail "a check changed a folder"
for i in $(seq 1 50); do
  want=$(printf 'trovelin: address.csv: %d contact%s would be imported into addrbook.nv (0 skipped, 0 already in the book)' \
    "$i" "$([ "$i" = 1 ] || echo s)")
  [ "$(cat "$scratch/checks/check-$i.out")" = "$want" ] || fail "folder $i: check said $(cat "$scratch/checks/check-$i.out")"
done

seq 1 50 | xargs -P 8 -I{} "$program" -C "folder {}" || fail "an import failed"
for i in $(seq 1 50); do
  cmp -s <(expected_book "$i") "folder $i/addrbook.nv" || fail "folder $i: the book is not right"
done

seq 1 50 | xargs -P 8 -I{} "$program" --new-only --directory="folder {}" 2>/dev/null \
  || fail "a --new-only run failed"
for i in $(seq 1 50); do
  cmp -s <(expected_book "$i") "folder $i/addrbook.nv" || fail "folder $i: --new-only appended"
done

for where in "no such folder" "folder 1/addrbook.nv"; do
  set +e
  out=$("$program" -C "$where" 2>"$scratch/checks/err")
  status=$?
  set -e
  [ "$status" = 2 ] || fail "-C '$where': status $status, not 2"
  [ -z "$out" ] || fail "-C '$where': wrote to standard output"
  [ "$(wc -l < "$scratch/checks/err")" = 1 ] && grep -q "^trovelin: $where: cannot work in this folder: " "$scratch/checks/err" \
    || fail "-C '$where': standard error: $(cat "$scratch/checks/err")"
done
echo "many folders: 50 folders checked, imported and imported again with --new-only"
