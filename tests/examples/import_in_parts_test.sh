#!/usr/bin/env bash
# examples/import-in-parts.sh on a list of 250 contacts: every contact is
# imported exactly once, also when the run of the second part fails and the
# script is called again; a quoted note of several lines stays one contact.
# Done for a list with CR LF line ends and for one with LF line ends.
set -euo pipefail
program=$(realpath "${1:?usage: import_in_parts_test.sh PATH-TO-TROVELIN}")
script=$(realpath "$(dirname "$0")/../../examples/import-in-parts.sh")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-parts-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

for ends in crlf lf; do
  folder="$scratch/$ends"
  mkdir "$folder"
  cd "$folder"
  printf 'old,entry\r\n' > addrbook.nv
  {
    printf 'Name,E-mail Address\n'
    for i in $(seq 1 250); do
      if [ "$i" = 150 ] && [ "$ends" = crlf ]; then
        # A quoted note of two lines, as an export writes it: a lone LF.
        printf 'Person %d,"p%d@example.org\001second line"\n' "$i" "$i"
      else
        printf 'Person %d,p%d@example.org\n' "$i" "$i"
      fi
    done
  } > list.lf
  if [ "$ends" = crlf ]; then
    sed 's/$/\r/' list.lf | tr '\001' '\n' > all-contacts.csv
  else
    cp list.lf all-contacts.csv
  fi
  rm list.lf

  # A wrapper that makes the second run fail for real: a folder named
  # tmpaddr.txt cannot be opened for writing (75).
  cat > fail-second.sh <<WRAPPER
#!/usr/bin/env bash
count=\$(cat calls 2>/dev/null || echo 0)
count=\$((count + 1))
echo "\$count" > calls
if [ "\$count" = 2 ]; then
  rm -f tmpaddr.txt && mkdir tmpaddr.txt
  status=0
  "$program" >/dev/null || status=\$?
  rmdir tmpaddr.txt
  exit "\$status"
fi
exec "$program"
WRAPPER
  chmod +x fail-second.sh

  status=0
  TROVELIN="$folder/fail-second.sh" bash "$script" all-contacts.csv 2>log1 || status=$?
  [ "$status" = 75 ] || fail "$ends: the first call ended with $status, not 75"
  [ -e all-contacts.csv.parts/part-001.done ] || fail "$ends: part 1 not marked done"
  [ ! -e all-contacts.csv.parts/part-002.done ] || fail "$ends: the failed part marked done"
  [ "$(ls all-contacts.csv.parts/*.csv | wc -l)" = 3 ] || fail "$ends: not three parts"
  for part in all-contacts.csv.parts/*.csv; do
    head -c 21 "$part" | cmp -s - <(printf 'Name,E-mail Address\r\n') ||
      fail "$ends: $part does not begin with the header line"
  done

  TROVELIN="$program" bash "$script" all-contacts.csv 2>log2 ||
    fail "$ends: the second call failed: $(cat log2)"
  grep -q 'part-001.csv: already imported' log2 || fail "$ends: part 1 imported again"
  [ ! -e address.csv ] || fail "$ends: address.csv left behind"

  entries=$(grep -c '^Type:Entry' addrbook.nv)
  [ "$entries" = 250 ] || fail "$ends: $entries entries, not 250"
  for i in 1 100 101 200 201 250; do
    [ "$(grep -c "^Name:Person $i"$'\r'"\$" addrbook.nv)" = 1 ] ||
      fail "$ends: Person $i not imported exactly once"
  done
  if [ "$ends" = crlf ]; then
    grep -q $'^Email:"p150@example.org$' addrbook.nv ||
      fail "crlf: the quoted note of several lines was cut apart"
    grep -q $'^second line"\r$' addrbook.nv || fail "crlf: the note's second line is missing"
  fi
  [ "$(head -c 11 addrbook.nv)" = $'old,entry\r' ] || fail "$ends: the old entry is gone"
  cd "$scratch"
done
echo "import-in-parts: all 250 contacts imported once, with CR LF and with LF line ends"
