#!/usr/bin/env bash
# Measures trovelin --prepare on a large CSV export and a large vCard file
# against yardsticks, and the peak memory of the prepare step.
#
# The export: 40 columns in a web mail service's layout (bench/make_export.py:
# quoted notes of several lines, names beyond ASCII, joined addresses), of
# TROVELIN_BENCH_EXPORT_BYTES bytes (100 MB). One hyperfine call times, each
# writing standard output (discarded), after a warm-up run:
#   trovelin --prepare  the name and first e-mail column, cleaned
#   floor               bench/csv_floor.cc: the records and fields counted by
#                       the same quoting rules, 64 bytes at a time with SSE2
#   mlr cut             Miller choosing the same two columns
#   csvcut              csvkit choosing the same two columns
# The floor's counts are first checked against the step's own reader's
# (bench/reader_count.cc). Bounds: --prepare at most 1.5 times the floor and
# at most 0.15 times mlr cut (means).
#
# The vCard file: vCard 3.0 cards of TROVELIN_BENCH_EXPORT_BYTES bytes
# (bench/make_vcards.py: folded notes, one to three addresses). One hyperfine
# call times --prepare against bench/vcard_unfold.awk (lines unfolded, each
# card's name and first address printed); bound: at most 1.0 times awk.
#
# Then /usr/bin/time -v gives the peak resident memory of the prepare step
# on both kinds at the benchmark's size and ten times it: each must be under
# 8 MiB (the input is streamed, and nothing kept grows with the file beyond
# a bounded table). Exit status 1 when a bound is missed; the figures are
# measurements of the machine the script runs on.
#
# Builds the Release binaries first where they are missing or out of date,
# and installs miller, csvkit, hyperfine, time and python3 with apt-get
# where they are missing. Settings from the environment:
#   TROVELIN_BENCH_BUILD_DIR     build there instead of the preset's build folder
#   TROVELIN_BENCH_EXPORT_BYTES  the size of the timed files (100000000)
#   TROVELIN_BENCH_RUNS          timed runs of each command (10)
#   TROVELIN_BENCH_LARGE         0: no memory figures at ten times the size
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${TROVELIN_BENCH_EXPORT_BYTES:-100000000}
runs=${TROVELIN_BENCH_RUNS:-10}
large=${TROVELIN_BENCH_LARGE:-1}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
install_missing mlr=miller csvcut=csvkit hyperfine=hyperfine /usr/bin/time=time python3=python3
build_targets trovelin trovelin_csv_floor trovelin_reader_count
cd "$root"
binary=$build_dir/trovelin
floor=$build_dir/bench/trovelin_csv_floor

work=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-bench-prepare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/make_export.py" "$size" >export.csv
python3 "$root/bench/make_vcards.py" "$size" >cards.vcf
echo "Export: $(wc -c <export.csv) bytes, 40 columns; vCard file: $(wc -c <cards.vcf) bytes"
failed=0

floor_counts=$("$floor" export.csv)
reader_counts=$("$build_dir/bench/trovelin_reader_count" export.csv)
echo "Floor:  $floor_counts"
echo "Reader: $reader_counts"
[ "$floor_counts" = "$reader_counts" ] || {
  echo "The floor's counts are not the reader's"
  failed=1
}

# The ratio of two commands' means in a hyperfine export.
ratio() {
  python3 - "$1" "$2" "$3" <<'EOF'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("%.3f" % (results[sys.argv[2]] / results[sys.argv[3]]))
EOF
}
# Fails the bench when ratio $1 is above $2.
bound() {
  python3 -c "import sys; sys.exit(0 if float('$1') <= float('$2') else 1)" || failed=1
}

# All choose the name and the first e-mail column; trovelin also takes the
# first of the joined addresses and cleans each field.
hyperfine --style basic --warmup 1 --runs "$runs" --export-json csv.json \
  --command-name "trovelin --prepare" "$binary --prepare export.csv -o -" \
  --command-name "floor" "$floor export.csv" \
  --command-name "mlr cut" "mlr --icsv --ocsv cut -o -f 'Name,E-mail 1 - Value' export.csv" \
  --command-name "csvcut" "csvcut -c 'Name,E-mail 1 - Value' export.csv"
to_floor=$(ratio csv.json "trovelin --prepare" floor)
to_mlr=$(ratio csv.json "trovelin --prepare" "mlr cut")
echo "trovelin --prepare / floor (means): $to_floor (at most 1.5)"
echo "trovelin --prepare / mlr cut (means): $to_mlr (at most 0.15)"
bound "$to_floor" 1.5
bound "$to_mlr" 0.15

hyperfine --style basic --warmup 1 --runs "$runs" --export-json vcard.json \
  --command-name "trovelin --prepare" "$binary --prepare cards.vcf -o -" \
  --command-name "awk" "awk -f '$root/bench/vcard_unfold.awk' cards.vcf"
to_awk=$(ratio vcard.json "trovelin --prepare" awk)
echo "trovelin --prepare / awk on the vCard file (means): $to_awk (at most 1.0)"
bound "$to_awk" 1.0

echo "Peak memory of the prepare step (8 MiB = 8192 KiB at the most):"
sizes=("$size")
[ "$large" = 0 ] || sizes+=($((size * 10)))
for bytes in "${sizes[@]}"; do
  for kind in csv vcf; do
    if [ "$kind" = csv ]; then
      python3 "$root/bench/make_export.py" "$bytes" >sized.$kind
    else
      python3 "$root/bench/make_vcards.py" "$bytes" >sized.$kind
    fi
    peak=$(/usr/bin/time -v "$binary" --prepare sized.$kind -o - 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ { print $2 }')
    echo "  $kind, $bytes bytes: $peak KiB"
    [ "$peak" -lt 8192 ] || failed=1
    rm -f sized.$kind
  done
done
exit "$failed"
