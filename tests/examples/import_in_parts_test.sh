#!/usr/bin/env bash
# examples/import-in-parts.sh on a list of 250 contacts: every contact is
# imported exactly once, also when the run of the second part fails and the
# script is called again; a quoted note of several lines stays one contact,
# also one that holds LF CR LF at the end of a part. Done for a list with
# CR LF line ends and for one with LF line ends. Then: the parts hold the
# lines of the list exactly as trovelin reads them (an independent model,
# over lists built to break a split); a failure names the line of the list;
# a changed list or part size is split again while no part is done and
# refused once one is.
set -euo pipefail
program=$(realpath "${1:?usage: import_in_parts_test.sh PATH-TO-TROVELIN}")
script=$(realpath "$(dirname "$0")/../../examples/import-in-parts.sh")
model_dir=$(realpath "$(dirname "$0")/../differential")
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
      if [ "$i" = 100 ] && [ "$ends" = crlf ]; then
        # LF CR LF in a note: the CR after an LF is data, so the line goes on.
        printf 'Person %d,"p%d@example.org\001\002\001third line"\n' "$i" "$i"
      elif [ "$i" = 150 ] && [ "$ends" = crlf ]; then
        # A quoted note of two lines, as an export writes it: a lone LF.
        printf 'Person %d,"p%d@example.org\001second line"\n' "$i" "$i"
      else
        printf 'Person %d,p%d@example.org\n' "$i" "$i"
      fi
    done
  } > list.lf
  if [ "$ends" = crlf ]; then
    sed 's/$/\r/' list.lf | tr '\001\002' '\n\r' > all-contacts.csv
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
  [ "$(wc -l < addrbook.nv.imported-parts)" = 1 ] &&
    grep -q " 100 1 $folder/all-contacts.csv\$" addrbook.nv.imported-parts ||
    fail "$ends: not part 1 alone marked done beside the book: $(cat addrbook.nv.imported-parts)"
  [ "$(ls all-contacts.csv.parts/*.csv | wc -l)" = 3 ] || fail "$ends: not three parts"
  for part in all-contacts.csv.parts/*.csv; do
    head -c 21 "$part" | cmp -s - <(printf 'Name,E-mail Address\r\n') ||
      fail "$ends: $part does not begin with the header line"
  done

  TROVELIN="$program" bash "$script" all-contacts.csv 2>log2 ||
    fail "$ends: the second call failed: $(cat log2)"
  grep -q 'part-001.csv: already imported' log2 || fail "$ends: part 1 imported again"
  grep -q 'every part of all-contacts.csv is imported' log2 || fail "$ends: $(cat log2)"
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
    grep -q $'^Email:"p100@example.org$' addrbook.nv ||
      fail "crlf: the note with LF CR LF was cut apart"
    grep -q $'^third line"\r$' addrbook.nv || fail "crlf: the LF CR LF note's end is missing"
  fi
  [ "$(head -c 11 addrbook.nv)" = $'old,entry\r' ] || fail "$ends: the old entry is gone"
  cd "$scratch"
done

# The parts hold the lines of the list, as trovelin reads both, in order,
# each part beginning with the header; no line crosses a part boundary.
mkdir "$scratch/exact"
cd "$scratch/exact"
python3 - "$model_dir" <<'LISTS'
import sys
sys.path.insert(0, sys.argv[1])
lists = [
    b"h,e\r\nA,1\r\nB,2\n\r\nstill B\r\nC,3\r\nD,4\n\r\n",  # LF CR LF is data
    b"h,e\r\nA,1\n\0\r\nB,2\r\nC,3",                          # LF 0x00 CR ends the line
    b"h,e\r\nA,\"x\n\n\ry\"\r\nB,2\rC,3\rD,4\n",            # LF LF CR; an LF at the end
    b"h,e\rA,1\r\rB,2",                                      # an empty line ends the list
    b"h,e\r\nA,1\r\0\nB,2\r\nC,3\r\n",                      # CR 0x00 LF: a line from an LF
    b"h,e\r\nA,1\r\nB,2\r\n\x1aC,3\r\n",                    # nothing after 0x1A
    b"h,e\n\0\rA,1\r\nB,2\r\nC,3\r\n",                      # a header that ends in an LF
    b"h,e\nA,1\nB,\"x\ny\"\nC,3\n\0\nD,4",                   # LF ends; 0x00 alone is empty
    b"h,e\r\r\nA,1\r\n",                                     # CR CR LF: an empty line 2
]
for n, data in enumerate(lists, start=1):
    open("list-%d.csv" % n, "wb").write(data)
LISTS
printf 'x\r\n' > addrbook.nv
for list in list-*.csv; do
  TROVELIN=true bash "$script" "$list" 2 2>/dev/null || fail "$list: the script failed"
  python3 - "$model_dir" "$list" <<'CHECK' || fail "$list: the parts differ from the list"
import glob, sys
sys.path.insert(0, sys.argv[1])
import model
data = open(sys.argv[2], "rb").read()
lines = model.read_unix_lines(data) if model.has_unix_line_ends(data) else model.read_lines(data)
if b"" in lines:
    lines = lines[:lines.index(b"")]
got = []
for part in sorted(glob.glob(sys.argv[2] + ".parts/part-*.csv")):
    part_lines = model.read_lines(open(part, "rb").read())
    assert part_lines[0] == lines[0], (part, part_lines[0], lines[0])
    assert 2 <= len(part_lines) <= 3, (part, part_lines)
    got += part_lines[1:]
want = lines[1:]
assert got == want, (got, want)
CHECK
done

# A failure names the line of the list; a changed list is split again while
# no part is done, and refused once one is; so is another part size.
mkdir "$scratch/changes"
cd "$scratch/changes"
printf 'old,entry\r\n' > addrbook.nv
make_list() {  # the 250 contacts, with line BAD (if any) without a comma
  printf 'Name,E-mail\r\n'
  for i in $(seq 2 251); do
    if [ "$i" = "${1:-0}" ]; then printf 'Person %d\r\n' "$i"; else printf 'P%d,p%d@x\r\n' "$i" "$i"; fi
  done
}
make_list 52 > all.csv
status=0
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || status=$?
[ "$status" = 5 ] || fail "changes: a line without comma in part 1 ended with $status"
grep -q 'line 52 of part 1 = line 52 of all.csv' log || fail "changes: no line of the list: $(cat log)"
[ ! -e address.csv ] || fail "changes: the part's copy left behind"
make_list > all.csv   # fixed in the list: no part is done, so it is split again
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || fail "changes: the fixed list failed: $(cat log)"
grep -q 'the parts are made again' log || fail "changes: not split again"
[ "$(grep -c '^Type:Entry' addrbook.nv)" = 250 ] || fail "changes: not 250 entries"

printf 'old,entry\r\n' > addrbook.nv
rm -r all.csv.parts addrbook.nv.imported-parts   # a new book: its marks go with it
make_list 152 > all.csv
status=0
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || status=$?
[ "$status" = 5 ] || fail "changes: a line without comma in part 2 ended with $status"
grep -q 'line 52 of part 2 = line 152 of all.csv' log || fail "changes: no line of the list: $(cat log)"
make_list > all.csv   # fixed in the list, but part 1 is done: refused
book=$(cat addrbook.nv)
status=0
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || status=$?
[ "$status" = 2 ] || fail "changes: a changed list after a part was done ended with $status"
grep -q 'all.csv has changed since parts of it were imported into this book' log ||
  fail "changes: $(cat log)"
[ "$(cat addrbook.nv)" = "$book" ] || fail "changes: the refused call imported something"
status=0
make_list 152 > all.csv   # the old list back, fixed in the part
sed -i 's/^Person 152\r$/P152,p152@x\r/' all.csv.parts/part-002.csv
# A part size that the 100 contacts in the book do not fill whole parts of.
TROVELIN="$program" bash "$script" all.csv 30 >/dev/null 2>log || status=$?
[ "$status" = 2 ] || fail "changes: a part size that cuts a done part ended with $status"
grep -q 'give a part size that 100 is a multiple of' log || fail "changes: $(cat log)"
[ "$(cat addrbook.nv)" = "$book" ] || fail "changes: the refused size imported something"
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || fail "changes: the fixed part failed: $(cat log)"
[ "$(grep -c '^Type:Entry' addrbook.nv)" = 250 ] || fail "changes: not 250 entries after the fix"
[ "$(grep -c $'^Name:P152\r$' addrbook.nv)" = 1 ] || fail "changes: the fixed contact not imported once"
# A new export under the old name once every part is done: refused, not
# "already imported" with status 0.
make_list > all.csv
printf 'New,new@x\r\n' >> all.csv
status=0
TROVELIN="$program" bash "$script" all.csv >/dev/null 2>log || status=$?
[ "$status" = 2 ] || fail "changes: a new export under the old name ended with $status"
[ "$(grep -c '^Type:Entry' addrbook.nv)" = 250 ] || fail "changes: the new export imported something"

# A near-full book of 250 entries and a list of 60 contacts in parts of 20:
# two parts fit, the third ends with 14, which says the book is full, how
# much went in and what to do. Another folder's new book (-C) then gets
# every part, its marks being its own; the options go to each run.
mkdir "$scratch/full"
cd "$scratch/full"
pad=$(printf 'x%.0s' $(seq 1 40))
for i in $(seq 1 250); do
  printf '\r\nType:Entry\r\nName:Old %03d %s\r\nEmail:old%03d@example.org\r\nAlias:\r\n' "$i" "$pad" "$i"
done > addrbook.nv
{ printf 'Name,E-mail\r\n'; for i in $(seq 1 60); do printf 'New %02d,new%02d@example.org\r\n' "$i" "$i"; done; } > more.csv
status=0
TROVELIN="$program" bash "$script" --new-only more.csv 20 >/dev/null 2>log || status=$?
[ "$status" = 14 ] || fail "full: the third part ended with $status: $(cat log)"
grep -q 'more.csv.parts/part-003.csv: the book is full (error 14): 40 of the 60 contacts of more.csv are in it' log ||
  fail "full: $(cat log)"
grep -q -- '-C more more.csv' log && grep -q 'more.csv 10)' log || fail "full: no way out: $(cat log)"
in_book() { grep -c "^Name:New $1"$'\r$' "$2" || true; }
for i in 01 20 21 40; do [ "$(in_book "$i" addrbook.nv)" = 1 ] || fail "full: New $i not in once"; done
for i in 41 60; do [ "$(in_book "$i" addrbook.nv)" = 0 ] || fail "full: New $i in the full book"; done
mkdir more
touch more/addrbook.nv
TROVELIN="$program" bash "$script" --backup=numbered -C more more.csv 20 >/dev/null 2>log ||
  fail "full: the new book: $(cat log)"
for i in $(seq -w 1 60); do [ "$(in_book "$i" more/addrbook.nv)" = 1 ] || fail "full: New $i not once in the new book"; done
[ "$(grep -c '^Type:Entry' more/addrbook.nv)" = 60 ] || fail "full: not 60 entries in the new book"
[ -e more/addrbook.nv.~3~ ] && [ ! -e more/addrbook.nv.~4~ ] || fail "full: --backup=numbered not passed"
[ ! -e more/address.csv ] && [ ! -e address.csv ] || fail "full: a part's copy left behind"
[ "$(wc -l < more/addrbook.nv.imported-parts)" = 3 ] || fail "full: not three marks beside the new book"
[ "$(wc -l < addrbook.nv.imported-parts)" = 2 ] || fail "full: not two marks beside the full book"
TROVELIN="$program" bash "$script" -C more more.csv 20 >/dev/null 2>log || fail "full: again: $(cat log)"
[ "$(grep -c 'already imported' log)" = 3 ] || fail "full: the new book's parts again: $(cat log)"
# Read whole: grep -q would leave at its first match, and the help's
# remaining lines meet a closed pipe (a failure under pipefail).
bash "$script" --help >help || fail "parts: --help fails"
grep -q -- '--new-only' help || fail "parts: --help names no options"
status=0
bash "$script" --frob more.csv >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "parts: an unknown option ended with $status"
cd "$scratch"
echo "import-in-parts: all 250 contacts imported once, with CR LF and with LF line ends; the parts" \
     "hold the list's lines exactly; failures name the list's line; changes are split again or refused"
