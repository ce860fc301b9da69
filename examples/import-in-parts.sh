#!/usr/bin/env bash
# Imports a contact list of any length into the address book of the current
# folder, 100 contacts a run (what one run of trovelin takes).
#
#   import-in-parts.sh LIST [CONTACTS-PER-PART]
#
# (installed as trovelin-import-in-parts; -h or --help shows its usage).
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
# input on /dev/null, so that a failed run does not wait for a key); a part
# whose run ended with status 0 is marked done (part-NNN.done). A failed run
# stops the script with that run's status, and a line number in its message
# is given as a line of LIST too. After fixing the cause, call it again: the
# parts already done are not imported again.
#
# The parts stay bound to LIST and to the part size: when either has changed
# since the parts were made, the parts are made again if none is done yet;
# once a part is done the script refuses (status 2), so that nothing is
# imported twice or left out. Remove LIST.parts once every part is done.
#
# The program run is "trovelin", or the one that $TROVELIN names.
set -euo pipefail

me=${0##*/}
usage="usage: $me LIST [CONTACTS-PER-PART]  (imports LIST into addrbook.nv, 100 contacts a run)"
case "${1-}" in
  -h | --help) echo "$usage"; exit 0 ;;
esac
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "$usage" >&2
  exit 2
fi
list=$1
size=${2:-100}
trovelin=${TROVELIN:-trovelin}
parts="$list.parts"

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
if [ "$(realpath "$list")" = "$(realpath -m address.csv)" ]; then
  say "the list is address.csv, which each part overwrites;" \
      "rename it first (mv address.csv all-contacts.csv)"
  exit 2
fi

# What the parts are made of: the list's bytes and the part size.
source_now="$(sha256sum < "$list" | cut -d ' ' -f 1) $size"

shopt -s nullglob
if [ -d "$parts" ]; then
  source_then=$(cat "$parts/source" 2>/dev/null || true)
  if [ "$source_then" != "$source_now" ]; then
    done_marks=("$parts"/part-*.done)
    all_parts=("$parts"/part-*.csv)
    if [ "${source_then#* }" != "$size" ] && [ -n "$source_then" ]; then
      what="the parts of $parts hold ${source_then#* } contacts each, not $size"
    else
      what="$list has changed since $parts was made from it"
    fi
    if [ "${#done_marks[@]}" -gt 0 ]; then
      say "$what, and parts of it are imported already (${#done_marks[@]} of ${#all_parts[@]});" \
          "the parts are not made again, so that no contact is imported twice or left out." \
          "Put the old $list back (and the old CONTACTS-PER-PART), or fix the part that failed" \
          "in $parts itself; a new list needs a name of its own (or remove $parts, and its" \
          "parts already imported will be imported again)"
      exit 2
    fi
    say "$what; no part is imported yet: the parts are made again"
    rm -f "$parts"/part-*.csv "$parts/source"
    if ! rmdir "$parts"; then
      say "$parts holds files of another kind; remove it yourself"
      exit 2
    fi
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

for part in "$parts"/part-*.csv; do
  done_mark="${part%.csv}.done"
  if [ -e "$done_mark" ]; then
    say "$part: already imported"
    continue
  fi
  if [ -e address.csv ] && ! cmp -s address.csv "$part"; then
    # An address.csv of the folder that is no part is the user's own: it is
    # not overwritten.
    matches=0
    for other in "$parts"/part-*.csv; do cmp -s address.csv "$other" && matches=1; done
    if [ "$matches" = 0 ]; then
      say "address.csv is in the way; move it elsewhere first"
      exit 2
    fi
  fi
  cp "$part" address.csv
  status=0
  "$trovelin" < /dev/null 2> "$errors" || status=$?
  cat "$errors" >&2
  cmp -s address.csv "$part" && rm -f address.csv
  if [ "$status" -ne 0 ]; then
    number=${part##*/part-}
    number=$((10#${number%.csv}))
    done_marks=("$parts"/part-*.done)
    if [ "${#done_marks[@]}" = 0 ]; then
      fix="in $list (its parts are then made again) or in $part"
    else
      fix="in $part (not in $list: a changed list is refused once a part is imported)"
    fi
    say "$part: the import ended with status $status$(where "$number" "$errors");" \
        "fix the cause $fix and call the script again: the parts already done are not" \
        "imported twice"
    exit "$status"
  fi
  : > "$done_mark"
  say "$part: imported"
done
say "every part of $list is imported; $parts may be removed"
