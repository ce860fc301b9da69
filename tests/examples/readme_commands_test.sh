#!/usr/bin/env bash
# The conversions the docs give (README.md and docs/*.md beside it), taken
# from them as they stand: the one to
# CR LF (files with and without a last line end, with CR LF, LF, bare CR and
# CR CR LF; a second run changes nothing), the one for an LF list with
# quoted notes of several lines, the one from UTF-16 and the removal of a
# 0x1A mark from a book; each file converted then imports as meant.
set -euo pipefail
readme=$(realpath "${1:?usage: readme_commands_test.sh README.md PATH-TO-TROVELIN}")
program=$(realpath "${2:?usage: readme_commands_test.sh README.md PATH-TO-TROVELIN}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-readme-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pages=("$readme" "$(dirname "$readme")"/docs/*.md)
command_of() {  # the docs' first command line (indented or not) that begins with $1
  local line
  line=$(grep -h -m 1 "^ *$1" "${pages[@]}" | head -n 1 | sed 's/^ *//')
  [ -n "$line" ] || fail "no '$1' command in the docs"
  printf '%s' "$line"
}
cd "$scratch"

# The start of a first book, as the README and the missing book's line give
# it: an empty book, then one run imports; run again on the book it leaves
# it as it is.
start=$(command_of "touch addrbook.nv")
start=${start%%#*}
start=${start%"${start##*[! ]}"}
printf 'h,e\r\nAnn,a@x\r\n' > address.csv
status=0; "$program" >out 2>err || status=$?
[ "$status" = 53 ] || fail "no book: status $status"
# (A Windows program under Wine names the folder by its drive letter.)
grep -qE "cannot open for reading in .*$(basename "$scratch"): " err ||
  fail "the line names no folder: $(cat err)"
grep -qF "make an empty one: $start" err || fail "the line does not give '$start': $(cat err)"
eval "$start"
eval "$start"
cmp -s addrbook.nv /dev/null || fail "$start twice: $(od -c addrbook.nv)"
"$program" 2>err || fail "the first book: $(cat err)"
cp addrbook.nv book.before
eval "$start"
cmp -s addrbook.nv book.before || fail "$start changed an existing book"
rm -f addrbook.nv book.before address.csv

to_crlf=$(command_of "sed -i ")
while IFS='|' read -r given wanted; do
  printf "$given" > addrbook.nv
  eval "$to_crlf"
  cmp -s addrbook.nv <(printf "$wanted") || fail "$to_crlf on '$given': $(od -c addrbook.nv)"
  eval "$to_crlf"
  cmp -s addrbook.nv <(printf "$wanted") || fail "$to_crlf twice on '$given': $(od -c addrbook.nv)"
done <<'CASES'
a\nb\n|a\r\nb\r\n
a\nb|a\r\nb\r\n
a\r\nb\r\n|a\r\nb\r\n
a\r\nb|a\r\nb\r\n
a\r\nb\r|a\r\nb\r\n
a\r\r\nb\n|a\r\nb\r\n
|
CASES

notes=$(command_of "awk '{ sub(")
printf 'x\r\n' > addrbook.nv
printf 'Name,E-mail\nAnn,"ann@x\nsecond line"\nBob,bob@x\n' > address.csv
eval "$notes"
want=$'Name,E-mail\r\nAnn,"ann@x\nsecond line"\r\nBob,bob@x\r\n'
cmp -s address.csv <(printf '%s' "$want") || fail "$notes: $(od -c address.csv)"
eval "$notes"
cmp -s address.csv <(printf '%s' "$want") || fail "$notes twice: $(od -c address.csv)"
"$program" 2>err || fail "the converted list: $(cat err)"
[ ! -s err ] || fail "the converted list has notes: $(cat err)"
grep -q $'^Email:"ann@x$' addrbook.nv || fail "the note was cut apart"
grep -q $'^second line"\r$' addrbook.nv || fail "the note's second line is missing"
[ "$(grep -c '^Type:Entry' addrbook.nv)" = 2 ] || fail "not two entries"

from_utf16=$(command_of "od -An -tx1 -N2 address.csv")
printf 'x\r\n' > addrbook.nv
printf 'Name,E-mail\r\nZo\xeb,zoe@x\r\n' | iconv -f CP1252 -t UTF-16 > address.csv
status=0; "$program" >out 2>err || status=$?
[ "$status" = 5 ] || fail "a UTF-16 list: status $status"
grep -qF -- "$from_utf16" err || fail "the UTF-16 line does not give the README's command: $(cat err)"
for time in once twice; do
  eval "$from_utf16" || [ "$time" = twice ] || fail "$from_utf16 failed"
  cmp -s address.csv <(printf 'Name,E-mail\r\nZo\xeb,zoe@x\r\n') ||
    fail "$from_utf16 $time: $(od -c address.csv)"
done
[ ! -e address.csv.new ] || fail "$from_utf16 left address.csv.new"
"$program" 2>err || fail "the converted UTF-16 list: $(cat err)"
grep -q $'^Name:Zo\xeb\r$' addrbook.nv || fail "the converted name"
# The removal of a 0x1A mark, as the README and the run's refusal give it:
# the bytes after the mark kept, the book's own file (its mode) kept, a
# second run and a book without a mark left as they are.
unmark=$(command_of "tr -d ")
printf 'h,e\r\nAnn,a@x\r\n' > address.csv
printf 'a\r\n\032b\r\n' > addrbook.nv
chmod 600 addrbook.nv
status=0; "$program" >out 2>err || status=$?
[ "$status" = 75 ] || fail "a book with data after its mark: status $status"
grep -qF -- "$unmark" err || fail "the refusal does not give the README's command: $(cat err)"
for time in once twice; do
  eval "$unmark"
  cmp -s addrbook.nv <(printf 'a\r\nb\r\n') || fail "$unmark $time: $(od -c addrbook.nv)"
done
[ "$(stat -c %a addrbook.nv)" = 600 ] || fail "$unmark changed the book's mode"
[ ! -e addrbook.new ] || fail "$unmark left addrbook.new"
"$program" 2>err || fail "the book without its mark: $(cat err)"
grep -q '^Name:Ann' addrbook.nv || fail "the book without its mark did not import"

# The ways out of a semicolon list, as the run gives them: the prepare
# step on the list under a name of its own, run twice (the second time it
# refuses and the list it made stays) and on a file that it refuses (the
# bytes kept, no list made); and the sed, run twice and on a list with
# commas, which it leaves as it is.
printf 'x\r\n' > addrbook.nv
semicolon_list='Name;E-mail\r\nAnn;ann@x.org;home\r\n'
printf "$semicolon_list" > address.csv
status=0; "$program" >out 2>err || status=$?
[ "$status" = 5 ] || fail "a semicolon list: status $status"
prepared=$(sed -n "s/.*make a two-column list of it with \(.*\) and run again (.*\$/\1/p" err)
[ -n "$prepared" ] || fail "the semicolon line gives no prepare command: $(cat err)"
grep -qF -- "$prepared" "${pages[@]}" || fail "the docs do not give '$prepared'"
semicolons=$(sed -n "s/.*convert it in place with \(.*\))\$/\1/p" err)
[ -n "$semicolons" ] || fail "the semicolon line gives no sed command: $(cat err)"
bin="$scratch/bin"
mkdir "$bin"
ln -s "$program" "$bin/trovelin"
for time in once twice; do
  status=0; PATH="$bin:$PATH" eval "$prepared" 2>err || status=$?
  [ "$time" = once ] && [ "$status" != 0 ] && fail "$prepared: status $status: $(cat err)"
  [ "$time" = twice ] && [ "$status" = 0 ] && fail "$prepared twice did not refuse"
  cmp -s address.csv <(printf 'Name,E-mail\r\nAnn,ann@x.org\r\n') ||
    fail "$prepared $time: $(od -c address.csv)"
  cmp -s export.csv <(printf "$semicolon_list") || fail "$prepared $time changed the export"
done
"$program" 2>err || fail "the prepared list: $(cat err)"
grep -q $'^Email:ann@x.org\r$' addrbook.nv || fail "the prepared list did not import ann@x.org"
rm -f address.csv export.csv
printf 'h;e\r\nAnn;ann@x\r\n' > address.csv
status=0; PATH="$bin:$PATH" eval "$prepared" 2>err || status=$?
[ "$status" != 0 ] || fail "$prepared on a list without an e-mail column: status 0"
[ ! -e address.csv ] || fail "$prepared on a list without an e-mail column made a list"
cmp -s export.csv <(printf 'h;e\r\nAnn;ann@x\r\n') || fail "$prepared lost the list's bytes"
rm -f export.csv
printf "$semicolon_list" > address.csv
for time in once twice; do
  eval "$semicolons"
  cmp -s address.csv <(printf 'Name,E-mail\r\nAnn,ann@x.org;home\r\n') ||
    fail "$semicolons $time: $(od -c address.csv)"
done
printf 'h,e\r\nBo;b,b@x\r\n' > address.csv
eval "$semicolons"
cmp -s address.csv <(printf 'h,e\r\nBo;b,b@x\r\n') || fail "$semicolons changed a comma list"
rm -f addrbook.nv address.csv out err

# The count of CR and LF bytes that the README gives to tell the line ends,
# on a file of each kind: what the table says of the counts.
count=$(command_of "printf '%s CR, %s LF")
while IFS='|' read -r given counted; do
  printf "$given" > address.csv
  [ "$(eval "$count")" = "$counted" ] || fail "$count on '$given': $(eval "$count")"
done <<'CASES'
h,e\r\nAnn,a\r\n|2 CR, 2 LF
h,e\nAnn,a\n|0 CR, 2 LF
h,e\rAnn,a\r|2 CR, 0 LF
h,e\r\nAnn,a\nBob,b\r\n|2 CR, 3 LF
CASES
rm -f address.csv

# The advice of a list of more than 100 contacts, as the run gives it, with
# the parts script as the command it is installed as: run twice, every
# contact is imported once (the second time the mv finds no address.csv and
# refuses).
ln -s "$(realpath "$(dirname "$0")/../../examples/import-in-parts.sh")" "$bin/trovelin-import-in-parts"
printf 'x\r\n' > addrbook.nv
{ printf 'Name,E-mail\r\n'; for i in $(seq 1 150); do printf 'P%d,p%d@x\r\n' "$i" "$i"; done; } > address.csv
status=0; "$program" >out 2>err || status=$?
[ "$status" = 9 ] || fail "150 contacts: status $status"
in_parts=$(sed -n 's/.*under another name (\(.*\))$/\1/p' err)
[ -n "$in_parts" ] || fail "the 9 line gives no command: $(cat err)"
PATH="$bin:$PATH" eval "$in_parts" 2>err || fail "$in_parts: $(cat err)"
cp addrbook.nv book.once
PATH="$bin:$PATH" eval "$in_parts" 2>err || true
cmp -s addrbook.nv book.once || fail "$in_parts twice changed the book"
[ "$(grep -c '^Type:Entry' addrbook.nv)" = 150 ] || fail "$in_parts: not 150 entries"
rm -rf addrbook.nv book.once all-contacts.csv all-contacts.csv.parts out err

echo "readme commands: the conversions do what the README says, also run twice"
