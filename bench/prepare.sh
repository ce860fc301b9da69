#!/usr/bin/env bash
# Measures trovelin --prepare on a large export against Miller choosing the
# same two columns (mlr --icsv --ocsv cut -o -f), and the peak memory of the
# prepare step at several sizes.
#
# The export: 40 columns in a web mail service's layout (bench/make_export.py:
# quoted notes of several lines, names beyond ASCII, joined addresses), of
# TROVELIN_BENCH_EXPORT_BYTES bytes (100 MB). One hyperfine call times both
# commands, each writing standard output (discarded), after a warm-up run;
# printed: both means and the ratio trovelin / mlr, which must be at most
# 0.5. Then /usr/bin/time -v gives the peak resident memory of the prepare
# step on exports of 10 MB, the benchmark's size and three times it: each
# must be under 8 MiB (the input is streamed, and nothing kept grows with
# the file beyond a bounded table). Exit status 1 when a bound is missed.
#
# Builds the Release binary first where it is missing or out of date, and
# installs miller, hyperfine, time and python3 with apt-get where they are
# missing. Settings from the environment:
#   TROVELIN_BENCH_BUILD_DIR     build there instead of the preset's build folder
#   TROVELIN_BENCH_EXPORT_BYTES  the size of the timed export (100000000)
#   TROVELIN_BENCH_RUNS          timed runs of each command (10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${TROVELIN_BENCH_EXPORT_BYTES:-100000000}
runs=${TROVELIN_BENCH_RUNS:-10}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
install_missing mlr=miller hyperfine=hyperfine /usr/bin/time=time python3=python3
build_targets trovelin
cd "$root"
binary=$build_dir/trovelin

work=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-bench-prepare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/bench/make_export.py" "$size" >export.csv
echo "Export: $(wc -c <export.csv) bytes, 40 columns"

# Both choose the name and the first e-mail column; trovelin also takes the
# first of the joined addresses and cleans each field.
hyperfine --style basic --warmup 1 --runs "$runs" --export-json times.json \
  --command-name "trovelin --prepare" "$binary --prepare export.csv -o -" \
  --command-name "mlr cut" "mlr --icsv --ocsv cut -o -f 'Name,E-mail 1 - Value' export.csv"
ratio=$(python3 - <<'EOF'
import json
results = {r["command"]: r["mean"] for r in json.load(open("times.json"))["results"]}
print("%.3f" % (results["trovelin --prepare"] / results["mlr cut"]))
EOF
)
echo "trovelin --prepare / mlr cut (means): $ratio (at most 0.5)"
failed=0
python3 -c "import sys; sys.exit(0 if float('$ratio') <= 0.5 else 1)" || failed=1

echo "Peak memory of the prepare step (8 MiB = 8192 KiB at the most):"
for bytes in 10000000 "$size" $((size * 3)); do
  python3 "$root/bench/make_export.py" "$bytes" >sized.csv
  peak=$(/usr/bin/time -v "$binary" --prepare sized.csv -o - 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
  echo "  $bytes bytes: $peak KiB"
  [ "$peak" -lt 8192 ] || failed=1
done
exit "$failed"
