#!/usr/bin/env bash
# Imports a contact list of any length into the address book of the current
# folder, 100 contacts a run (what one run of trovelin takes).
#
#   import-in-parts.sh LIST [CONTACTS-PER-PART]
#
# LIST is read as trovelin reads a contact list: its data end at the first
# Ctrl-Z (0x1A); its lines end with CR LF or a bare CR, or with LF when the
# data hold no CR at all (so that a quoted note of several lines in a list
# with CR LF line ends stays one contact); 0x00 bytes are dropped; the first
# line is the header, and the first empty line ends the list.
#
# The first call splits LIST into LIST.parts/part-001.csv, part-002.csv, ...,
# each the header line and up to 100 contacts, with CR LF line ends. Each
# part in turn is copied to address.csv and imported; a part whose run ended
# with status 0 is marked done (part-NNN.done). A failed run stops the
# script with that run's status; after fixing the cause, call it again with
# the same LIST: the parts already done are not imported again. Remove
# LIST.parts once every part is done.
#
# The program run is "trovelin", or the one that $TROVELIN names.
set -euo pipefail

list=${1:?usage: import-in-parts.sh LIST [CONTACTS-PER-PART]}
size=${2:-100}
trovelin=${TROVELIN:-trovelin}
parts="$list.parts"

case "$size" in
  '' | *[!0-9]*) echo "import-in-parts.sh: CONTACTS-PER-PART must be a number" >&2; exit 2 ;;
esac
if [ "$size" -lt 1 ] || [ "$size" -gt 100 ]; then
  echo "import-in-parts.sh: CONTACTS-PER-PART must be 1 to 100" >&2
  exit 2
fi
if [ ! -f "$list" ]; then
  echo "import-in-parts.sh: $list: no such file" >&2
  exit 2
fi
if [ "$(realpath "$list")" = "$(realpath -m address.csv)" ]; then
  echo "import-in-parts.sh: the list is address.csv, which each part overwrites;" \
       "rename it first (mv address.csv all-contacts.csv)" >&2
  exit 2
fi

if [ ! -d "$parts" ]; then
  work=$(mktemp -d "$parts.new.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  data="$work/data"
  # The data: 0x00 dropped, nothing from the first 0x1A on.
  LC_ALL=C tr -d '\000' < "$list" | LC_ALL=C awk 'BEGIN { RS = "\032" } { printf "%s", $0; exit }' \
    > "$data"
  if LC_ALL=C grep -q $'\r' "$data"; then ends='\r\n?'; else ends='\n'; fi
  LC_ALL=C awk -v RS="$ends" -v size="$size" -v dir="$work" '
    NR == 1 { header = $0; if (header == "") exit; next }
    $0 == "" { rest = 1; exit }
    {
      if (count % size == 0) {
        if (file != "") close(file)
        file = sprintf("%s/part-%03d.csv", dir, ++part)
        printf "%s\r\n", header > file
      }
      printf "%s\r\n", $0 > file
      ++count
    }
    END {
      if (rest) print "import-in-parts.sh: the lines after the first empty line are not imported" > "/dev/stderr"
      printf "import-in-parts.sh: %d contacts in %d parts\n", count, part > "/dev/stderr"
    }
  ' "$data"
  rm "$data"
  mv "$work" "$parts"
  trap - EXIT
fi

shopt -s nullglob
for part in "$parts"/part-*.csv; do
  done_mark="${part%.csv}.done"
  if [ -e "$done_mark" ]; then
    echo "import-in-parts.sh: $part: already imported" >&2
    continue
  fi
  if [ -e address.csv ] && ! cmp -s address.csv "$part"; then
    # An address.csv of the folder that is not the part about to be
    # imported is the user's own: it is not overwritten.
    matches=0
    for other in "$parts"/part-*.csv; do cmp -s address.csv "$other" && matches=1; done
    if [ "$matches" = 0 ]; then
      echo "import-in-parts.sh: address.csv is in the way; move it elsewhere first" >&2
      exit 2
    fi
  fi
  cp "$part" address.csv
  status=0
  "$trovelin" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "import-in-parts.sh: $part: the import ended with status $status; fix the cause" \
         "and call the script again: the parts already done are not imported twice" >&2
    exit "$status"
  fi
  : > "$done_mark"
  echo "import-in-parts.sh: $part: imported" >&2
done
# The last part's copy goes; an address.csv that is no part stays.
for part in "$parts"/part-*.csv; do
  if [ -e address.csv ] && cmp -s address.csv "$part"; then rm -f address.csv; fi
done
echo "import-in-parts.sh: every part of $list is imported; $parts may be removed" >&2
