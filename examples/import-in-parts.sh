#!/usr/bin/env bash
# Imports a contact list of any length into the address book of the current
# folder, 100 contacts a run (what one run of trovelin takes).
#
#   import-in-parts.sh [OPTIONS] LIST [CONTACTS-PER-PART]
#
# (installed as trovelin-import-in-parts; -h or --help shows its usage).
# OPTIONS are passed to each run of trovelin: --backup[=CONTROL],
# --suffix=SUFFIX, --new-only, and -C DIR (--directory=DIR): the book of DIR,
# its parts copied to DIR/address.csv. LIST is a name from the current
# folder.
#
# LIST is read exactly as trovelin reads a contact list: its data end at the
# first Ctrl-Z (0x1A); 0x00 bytes are dropped; when the data hold an LF and
# no CR, each LF ends a line; otherwise a CR ends a line (an LF right after
# it goes with it), except a CR right after an LF, which is data, as is every
# LF: a quoted note of several lines in a list with CR LF line ends stays one
# contact, and never crosses from one part into the next. The first line is
# the header, and the first empty line ends the list.
#
# The first call splits LIST into LIST.parts/part-001.csv, part-002.csv, ...,
# each the header line and up to CONTACTS-PER-PART (100) contacts, with CR LF
# line ends; LIST.parts/source records LIST's checksum and the part size.
# Each part in turn is copied to address.csv and imported (with standard
# input on /dev/null, so that a failed run does not wait for a key). A part
# whose run ended with status 0 is marked done for that book: a line in
# addrbook.nv.imported-parts beside the book (the list's checksum, the part
# size, the part's number and the list's path), so that another folder's
# book gets every part. A failed run stops the script with that run's
# status, and a line number in its message is given as a line of LIST too;
# error 14 says that the book is full, how much of LIST went in, and what to
# do. After fixing the cause, call it again: the parts already in the book
# are not imported again.
#
# The marks are bound to LIST: once a part of it is in the book, a changed
# LIST is refused (status 2), so that nothing is imported twice or left out.
# Another part size is taken when the contacts already in the book are a
# whole number of the new parts (100 in, then 20 a part: parts 1 to 5 are
# done); otherwise it is refused. The parts are made again whenever LIST or
# the part size differs from LIST.parts/source. Remove LIST.parts once every
# part is done.
#
# The program run is "trovelin", or the one that $TROVELIN names.
set -euo pipefail

me=${0##*/}
usage="usage: $me [--backup[=CONTROL]] [--suffix=SUFFIX] [--new-only] [-C DIR] LIST [CONTACTS-PER-PART]
  imports LIST into the book addrbook.nv (of DIR with -C), 100 contacts (or
  CONTACTS-PER-PART) a run of trovelin; the options go to each run"
folder=.
run_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --backup | --backup=* | --suffix=* | --new-only) run_options+=("$1"); shift ;;
    -C | --directory)
      [ $# -ge 2 ] || { echo "$me: option '$1' needs a folder" >&2; echo "$usage" >&2; exit 2; }
      folder=$2; shift 2 ;;
    --directory=*) folder=${1#--directory=}; shift ;;
    --) shift; break ;;
    -?*) echo "$me: unknown option '$1'" >&2; echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "$usage" >&2
  exit 2
fi
list=$1
size=${2:-100}
trovelin=${TROVELIN:-trovelin}
parts="$list.parts"
if [ ! -d "$folder" ]; then
  echo "$me: $folder: no such folder" >&2
  exit 2
fi
target="$folder/address.csv"
marks="$folder/addrbook.nv.imported-parts"

say() { echo "$me: $*" >&2; }

case "$size" in
  '' | *[!0-9]*) say "CONTACTS-PER-PART must be a number"; exit 2 ;;
esac
size=$((10#$size))
if [ "$size" -lt 1 ] || [ "$size" -gt 100 ]; then
  say "CONTACTS-PER-PART must be 1 to 100"
  exit 2
fi
if [ ! -f "$list" ]; then
  say "$list: no such file"
  exit 2
fi
if [ "$(realpath "$list")" = "$(realpath -m "$target")" ]; then
  say "the list is address.csv, which each part overwrites;" \
      "rename it first (mv address.csv all-contacts.csv)"
  exit 2
fi

# What the parts are made of: the list's bytes and the part size.
checksum=$(sha256sum < "$list" | cut -d ' ' -f 1)
list_path=$(realpath "$list")
source_now="$checksum $size"

shopt -s nullglob
# This book's marks for LIST, "CHECKSUM SIZE PART" a line.
book_marks() {
  [ -f "$marks" ] || return 0
  LC_ALL=C awk -v path="$list_path" '{
    rest = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", rest)
    if (rest == path) print $1, $2, $3
  }' "$marks"
}
# The contacts of LIST that this book holds from the start: the longest run
# of parts 1, 2, ... of one part size, in contacts (the last part counted
# whole).
in_book=0
imported_before=0
while read -r sum part_size part; do
  if [ "$sum" != "$checksum" ]; then
    imported_before=$((imported_before + 1))
  fi
done < <(book_marks)
if [ "$imported_before" -gt 0 ]; then
  say "$list has changed since parts of it were imported into this book ($marks names them);" \
      "it is not split again, so that no contact is imported twice or left out. Put the old" \
      "$list back, or fix the part that failed in $parts itself; a new list needs a name of its" \
      "own (or remove its lines from $marks, and its parts already imported will be imported" \
      "again)"
  exit 2
fi
for part_size in $(book_marks | cut -d ' ' -f 2 | sort -u); do
  run=0
  while book_marks | grep -qx "$checksum $part_size $((run + 1))"; do run=$((run + 1)); done
  [ $((run * part_size)) -gt "$in_book" ] && in_book=$((run * part_size))
done

# A part of another size that the contacts in the book cut in two would be
# imported in part twice. Asked before the parts are made again, so that a
# part fixed by hand stays, once the count of the list's contacts is known.
refuse_a_size_that_cuts_a_part() {  # CONTACTS-OF-THE-LIST
  if [ "$in_book" -gt 0 ] && [ "$in_book" -lt "$1" ] && [ $((in_book % size)) -ne 0 ]; then
    say "$in_book contacts of $list are in this book already, in parts of another size;" \
        "give a part size that $in_book is a multiple of (or the old one)"
    exit 2
  fi
}
if [ -f "$parts/count" ] && [ "$(cut -d ' ' -f 1 "$parts/source" 2>/dev/null)" = "$checksum" ]; then
  refuse_a_size_that_cuts_a_part "$(cat "$parts/count")"
fi
if [ -d "$parts" ] && { [ "$(cat "$parts/source" 2>/dev/null || true)" != "$source_now" ] ||
                        [ ! -f "$parts/count" ]; }; then
  say "$parts was made from another $list or part size: the parts are made again"
  rm -f "$parts"/part-*.csv "$parts"/part-*.done "$parts/source" "$parts/count"
  if ! rmdir "$parts"; then
    say "$parts holds files of another kind; remove it yourself"
    exit 2
  fi
fi
if [ ! -d "$parts" ]; then
  work=$(mktemp -d "$parts.new.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  data="$work/data"
  # The data, up to the first 0x1A; each 0x00 becomes a 0x1A, which the data
  # cannot hold otherwise: it is dropped from the lines but still stands
  # between the bytes around it (an LF, 0x00, CR ends the line at the CR).
  LC_ALL=C awk 'BEGIN { RS = "\032" } { printf "%s", $0; exit }' < "$list" |
    LC_ALL=C tr '\000' '\032' > "$data"
  if LC_ALL=C grep -q $'\r' "$data"; then
    mode=cr
    ends_with_cr=0
    [ "$(tail -c 1 "$data" | od -An -tx1 | tr -d ' \n')" = 0d ] && ends_with_cr=1
  else
    mode=lf
    ends_with_cr=0
  fi
  LC_ALL=C awk -v mode="$mode" -v ends_with_cr="$ends_with_cr" -v size="$size" -v dir="$work" '
    BEGIN {
      if (mode == "cr") RS = "\r"; else RS = "\n"
      line = ""; started = 0; swallow = 0; have = 0
    }
    # One line as trovelin reads it: written with CR LF; a line that ends in
    # an LF gets a 0x1A (a 0x00 once written) before its CR, so that the CR
    # ends it as it did in the list.
    function take(raw,    text) {
      text = raw
      gsub(/\032/, "", text)
      if (++lines == 1) {
        header = text
        if (header == "") ended = 1
        return
      }
      if (ended) { if (text != "") rest = 1; return }
      if (text == "") { ended = 1; return }
      if (count % size == 0) {
        if (file != "") close(file)
        file = sprintf("%s/part-%03d.csv", dir, ++part)
        printf "%s%s\r\n", header, (header ~ /\n$/ ? "\032" : "") > file
      }
      printf "%s%s\r\n", text, (text ~ /\n$/ ? "\032" : "") > file
      ++count
    }
    # A chunk of the data between two CRs (or before the first, or after
    # the last); `cr_follows` tells whether a CR comes after it.
    function chunk(bytes, cr_follows) {
      if (swallow && substr(bytes, 1, 1) == "\n") bytes = substr(bytes, 2)
      swallow = 0
      line = line bytes
      if (bytes != "") started = 1
      if (!cr_follows) return
      if (bytes != "" && substr(bytes, length(bytes), 1) == "\n") {
        line = line "\r"      # a CR right after an LF is data
        started = 1
      } else {
        take(line)            # the CR ends the line; an LF after it goes too
        line = ""; started = 0; swallow = 1
      }
    }
    mode == "lf" { take($0); next }
    {
      if (have) chunk(held, 1)
      held = $0; have = 1
    }
    END {
      if (mode == "cr") {
        if (have) chunk(held, ends_with_cr)
        if (started) take(line)   # the last line, without a line end
      }
      if (file != "") close(file)
      if (rest) print "'"$me"': the lines after the first empty line are not imported" > "/dev/stderr"
      printf "'"$me"': %d contacts in %d parts\n", count, part > "/dev/stderr"
      printf "%d\n", count > (dir "/count")
    }
  ' "$data"
  rm "$data"
  for part in "$work"/part-*.csv; do
    LC_ALL=C tr '\032' '\000' < "$part" > "$part.tmp" && mv "$part.tmp" "$part"
  done
  echo "$source_now" > "$work/source"
  mv "$work" "$parts"
  trap - EXIT
fi

count=$(cat "$parts/count")
all_parts=("$parts"/part-*.csv)
refuse_a_size_that_cuts_a_part "$count"

errors=$(mktemp "${TMPDIR:-/tmp}/import-in-parts.XXXXXX")
trap 'rm -f "$errors"' EXIT

# "address.csv:52:" of a run of part N given as a line of the list too.
where() {  # PART-NUMBER ERRORS-FILE
  local line
  line=$(sed -n 's/^trovelin: address\.csv:\([0-9][0-9]*\):.*/\1/p' "$2" | head -n 1)
  [ -n "$line" ] || return 0
  if [ "$line" = 1 ]; then
    printf ' (line 1 of part %d = line 1 of %s, the header)' "$1" "$list"
  else
    printf ' (line %d of part %d = line %d of %s)' "$line" "$1" \
      $(( ($1 - 1) * size + line )) "$list"
  fi
}

# The largest of the usual part sizes below SIZE that NUMBER is a multiple of.
smaller_size() {  # NUMBER SIZE
  local each
  for each in 50 25 20 10 5 2 1; do
    if [ "$each" -lt "$2" ] && [ $(($1 % each)) -eq 0 ]; then echo "$each"; return; fi
  done
  echo 1
}

for part in "${all_parts[@]}"; do
  number=${part##*/part-}
  number=$((10#${number%.csv}))
  end=$((number * size))
  [ "$end" -gt "$count" ] && end=$count
  if [ "$end" -le "$in_book" ]; then
    say "$part: already imported into the book of $folder"
    continue
  fi
  if [ -e "$target" ] && ! cmp -s "$target" "$part"; then
    # An address.csv of the folder that is no part is the user's own: it is
    # not overwritten.
    matches=0
    for other in "${all_parts[@]}"; do cmp -s "$target" "$other" && matches=1; done
    if [ "$matches" = 0 ]; then
      say "$target is in the way; move it elsewhere first"
      exit 2
    fi
  fi
  cp "$part" "$target"
  status=0
  "$trovelin" ${run_options[@]+"${run_options[@]}"} -C "$folder" < /dev/null 2> "$errors" ||
    status=$?
  cat "$errors" >&2
  cmp -s "$target" "$part" && rm -f "$target"
  if [ "$status" -eq 14 ]; then
    went_in=$(( (number - 1) * size ))
    [ "$in_book" -gt "$went_in" ] && went_in=$in_book
    say "$part: the book is full (error 14): $went_in of the $count contacts of $list are in it," \
        "the rest is not. Start a new book in a folder of its own for the rest" \
        "(mkdir more && touch more/addrbook.nv && $me -C more $list; its marks are its own," \
        "so it gets every part of $list), or, while some still fit, import smaller parts" \
        "($me $list $(smaller_size "$went_in" "$size"))"
    exit "$status"
  fi
  if [ "$status" -ne 0 ]; then
    if [ "$in_book" = 0 ]; then
      fix="in $list (its parts are then made again) or in $part"
    else
      fix="in $part (not in $list: a changed list is refused once a part is imported)"
    fi
    say "$part: the import ended with status $status$(where "$number" "$errors");" \
        "fix the cause $fix and call the script again: the parts already done are not" \
        "imported twice"
    exit "$status"
  fi
  echo "$checksum $size $number $list_path" >> "$marks"
  in_book=$end
  say "$part: imported"
done
say "every part of $list is imported into the book of $folder ($marks names them);" \
    "$parts may be removed"
