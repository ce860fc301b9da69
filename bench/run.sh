#!/usr/bin/env bash
# Measures an import run against the floor program (bench/floor.cc: the least
# system work for the same durable result, keeping the run's rules about the
# system) and against a plain copy of the address book with cp.
#
# Two cases, each made anew in a temporary folder for every timing call:
#   capacity  a full list of 100 contacts into a book near the ceiling of
#             the string space (300 lines of 60 bytes)
#   small     the README's example: the book 'x' and one contact, Ann
#
# For each case, three hyperfine calls in a row (each on a fresh copy of the
# case) time trovelin, the floor program and cp together, after a warm-up,
# with the book restored before every run. Printed: the medians of each call,
# the ratio trovelin / floor of its medians, the median of the three ratios;
# then an interleaved cross-check (many short calls that time both programs
# by turns); then the system calls of each program (strace -f -c), the peak memory
# (/usr/bin/time -v, also of a run on a book of 20 MiB of zero bytes), and
# the calls of one run on its three files.
#
# Builds the Release binaries first where they are missing or out of date,
# and installs hyperfine, strace, time and python3 with apt-get where they
# are missing. Settings from the environment:
#   TROVELIN_BENCH_BUILD_DIR  build there instead of the preset's build folder
#   TROVELIN_BENCH_RUNS       timed runs of each command per call (300)
#   TROVELIN_BENCH_WARMUP     warm-up runs of each command per call (20)
#   TROVELIN_BENCH_CALLS      hyperfine calls per case (3)
#   TROVELIN_BENCH_ROUNDS     rounds of the interleaved cross-check (40)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${TROVELIN_BENCH_RUNS:-300}
warmup=${TROVELIN_BENCH_WARMUP:-20}
calls=${TROVELIN_BENCH_CALLS:-3}
rounds=${TROVELIN_BENCH_ROUNDS:-40}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
install_missing hyperfine=hyperfine strace=strace /usr/bin/time=time python3=python3
build_targets trovelin trovelin_floor
cd "$root"
binary=$build_dir/trovelin
floor=$build_dir/bench/trovelin_floor

work=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Makes case $1 in the new folder $2: the book as addrbook.orig, the list,
# and restore.sh, which puts the folder back as it was before a run
# (hyperfine runs it untimed before every run).
make_case() {
  mkdir "$2"
  (
    cd "$2"
    python3 - "$1" <<'EOF'
import sys
if sys.argv[1] == "capacity":
    book = [(f"Note {i:03d}: " + "abcdefghijklmnopqrstuvwxyz" * 3)[:60] for i in range(1, 301)]
    contacts = ["Name,E-mail Address"] + [f"Name {i:03d},name{i:03d}@example.com" for i in range(1, 101)]
else:
    book = ["x"]
    contacts = ["name,mail", "Ann,ann.home"]
for name, lines in (("addrbook.orig", book), ("address.csv", contacts)):
    with open(name, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))
EOF
    cat >restore.sh <<'EOF'
cp addrbook.orig addrbook.nv && rm -f tmpaddr.txt copy.nv addrbook.nv.new* .addrbook.nv.trovelin-new
EOF
  )
}

# Runs trovelin and the floor program once each in case folder $2 (case $1):
# trovelin must succeed silently, the floor program must leave the same book
# and working file, with the same permission bits.
check_case() {
  (
    cd "$2"
    sh restore.sh
    local output
    output=$("$binary" 2>&1) || { echo "trovelin failed in the $1 case: $output" >&2; exit 1; }
    [ -z "$output" ] || { echo "trovelin printed in the $1 case: $output" >&2; exit 1; }
    cp -p addrbook.nv expected.nv
    cp -p tmpaddr.txt expected.txt
    sh restore.sh
    "$floor" || { echo "the floor program failed in the $1 case" >&2; exit 1; }
    if ! cmp -s addrbook.nv expected.nv || ! cmp -s tmpaddr.txt expected.txt ||
       [ "$(stat -c %a addrbook.nv)" != "$(stat -c %a expected.nv)" ]; then
      echo "the floor program left other files than trovelin in the $1 case" >&2
      exit 1
    fi
    if [ "$1" = capacity ]; then
      local lines
      lines=$(python3 -c 'print(open("expected.nv","rb").read().count(b"\r\n"))')
      if [ "$lines" -ne 800 ] || ! cmp -s expected.nv expected.txt; then
        echo "trovelin left a book of $lines lines instead of 800 equal to tmpaddr.txt" >&2
        exit 1
      fi
    else
      printf 'x\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n' | cmp -s - expected.nv ||
        { echo "trovelin left another book than the README's 51 bytes" >&2; exit 1; }
    fi
    rm -f expected.nv expected.txt
    sh restore.sh
  )
}

cases=(capacity small)
for case in "${cases[@]}"; do
  make_case "$case" "$work/$case"
  check_case "$case" "$work/$case"
done
echo "Cases, in $work on a $(stat -f -c %T "$work") file system:"
echo "  capacity: $(wc -c <"$work/capacity/addrbook.orig")-byte book of 300 lines," \
  "$(wc -c <"$work/capacity/address.csv")-byte list of 100 contacts"
echo "  small:    $(wc -c <"$work/small/addrbook.orig")-byte book, $(wc -c <"$work/small/address.csv")-byte list of 1 contact"
echo "Check: trovelin succeeds silently in both; the floor program leaves the same files"

echo
echo "== Wall time (hyperfine -N: $warmup warm-up and $runs timed runs of each command per call, book restored before each)"
# hyperfine runs its commands one after the other, so each call starts with
# another one: a machine that grows busier during a call then weighs on each
# program in turn.
names=(trovelin floor cp)
commands=("$binary" "$floor" 'cp addrbook.nv copy.nv')
for case in "${cases[@]}"; do
  for call in $(seq 1 "$calls"); do
    folder=$work/$case-$call
    make_case "$case" "$folder"
    arguments=()
    for k in 0 1 2; do
      arguments+=(--command-name "${names[(call - 1 + k) % 3]}")
    done
    for k in 0 1 2; do
      arguments+=("${commands[(call - 1 + k) % 3]}")
    done
    (
      cd "$folder"
      sh restore.sh
      hyperfine -N --style none --warmup "$warmup" --runs "$runs" --prepare 'sh restore.sh' \
        --export-json "$work/times-$case-$call.json" "${arguments[@]}" \
        >/dev/null 2>"$work/hyperfine-$case-$call.txt"
    ) || { cat "$work/hyperfine-$case-$call.txt" >&2; exit 1; }
  done
done
python3 - "$work" "$calls" "${cases[@]}" <<'EOF'
import json, statistics, sys
work, calls, cases = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def ms(seconds):
    return f"{seconds * 1e3:.3f}"
print(f"{'case':9} {'call':>4} {'trovelin ms':>11} {'floor ms':>9} {'cp ms':>7}   {'trovelin/floor':>14} {'trovelin/cp':>11}   {'CPU trovelin/floor':>18}")
for case in cases:
    ratios = []
    for call in range(1, calls + 1):
        results = {r["command"]: r for r in json.load(open(f"{work}/times-{case}-{call}.json"))["results"]}
        trovelin, floor, cp = (results[name]["median"] for name in ("trovelin", "floor", "cp"))
        cpu = {name: results[name]["user"] + results[name]["system"] for name in ("trovelin", "floor")}
        ratios.append(trovelin / floor)
        print(f"{case:9} {call:>4} {ms(trovelin):>11} {ms(floor):>9} {ms(cp):>7}   {trovelin / floor:>14.2f} {trovelin / cp:>11.2f}"
              f"   {cpu['trovelin'] / cpu['floor']:>18.2f}")
    print(f"{case:9} median of the {calls} ratios trovelin/floor: {statistics.median(ratios):.2f}")
EOF
echo "(Each time is the median of its command's runs, and the ratios are of those medians; the"
echo "CPU ratio is of the mean user + system times, which leave out the waits for the disk.)"
warned=$(cat "$work"/hyperfine-*.txt | grep -c outliers || true)
[ "$warned" -eq 0 ] || echo "(hyperfine saw statistical outliers in $warned of the calls: a busy machine.)"

echo
echo "== Interleaved cross-check ($rounds rounds of one short hyperfine call each, order alternating)"
# Each call above times one program for a second or two and then the
# other; on a machine whose speed drifts, that alone moves a ratio by 0.1.
# Here every round times both programs within a few milliseconds of each
# other, and the median of the rounds' ratios is robust to the drift.
for case in "${cases[@]}"; do
  folder=$work/$case-interleaved
  make_case "$case" "$folder"
  (
    cd "$folder"
    for round in $(seq 1 "$rounds"); do
      if [ $((round % 2)) -eq 0 ]; then order=(trovelin floor); else order=(floor trovelin); fi
      arguments=()
      for name in "${order[@]}"; do
        if [ "$name" = trovelin ]; then arguments+=(--command-name trovelin "$binary"); fi
        if [ "$name" = floor ]; then arguments+=(--command-name floor "$floor"); fi
      done
      hyperfine -N --style none --warmup 2 --runs 7 --prepare 'sh restore.sh' \
        --export-json "$work/round-$case-$round.json" "${arguments[@]}" >/dev/null 2>&1
    done
  ) || { echo "an interleaved round failed in the $case case" >&2; exit 1; }
done
python3 - "$work" "$rounds" "${cases[@]}" <<'EOF2'
import json, statistics, sys
work, rounds, cases = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for case in cases:
    ratios = []
    for round in range(1, rounds + 1):
        results = {r["command"]: r["median"] for r in json.load(open(f"{work}/round-{case}-{round}.json"))["results"]}
        ratios.append(results["trovelin"] / results["floor"])
    quartiles = statistics.quantiles(ratios, n=4)
    print(f"{case:9} trovelin/floor: median {statistics.median(ratios):.2f}"
          f" (quartiles {quartiles[0]:.2f} and {quartiles[2]:.2f})")
EOF2

echo
echo "== System calls of one run of each program (strace -f -c; exit_group is not counted)"
for case in "${cases[@]}"; do
  (
    cd "$work/$case"
    for program in trovelin floor cp; do
      sh restore.sh
      case $program in
        trovelin) command=("$binary") ;;
        floor) command=("$floor") ;;
        cp) command=(cp addrbook.nv copy.nv) ;;
      esac
      strace -f -c -o "$work/calls-$case-$program.txt" "${command[@]}"
    done
    sh restore.sh
  )
done
python3 - "$work" "${cases[@]}" <<'EOF'
import sys
work, cases = sys.argv[1], sys.argv[2:]
programs = ("trovelin", "floor", "cp")
def counts(path):
    found = {}
    for line in open(path):
        fields = line.split()
        if len(fields) < 5 or not fields[3].isdigit() or fields[-1] == "total":
            continue
        found[fields[-1]] = int(fields[3])
    return found
for case in cases:
    table = {p: counts(f"{work}/calls-{case}-{p}.txt") for p in programs}
    names = sorted(set().union(*table.values()), key=lambda n: (-table["trovelin"].get(n, 0), n))
    print(f"{case}:")
    print(f"  {'call':18} " + " ".join(f"{p:>8}" for p in programs))
    for name in names:
        print(f"  {name:18} " + " ".join(f"{table[p].get(name, 0):>8}" for p in programs))
    totals = {p: sum(table[p].values()) for p in programs}
    print(f"  {'total':18} " + " ".join(f"{totals[p]:>8}" for p in programs))
    print(f"  trovelin/floor: {totals['trovelin'] / totals['floor']:.2f} (target at most 1.5)")
EOF

echo
echo "== Peak memory (/usr/bin/time -v, maximum resident set size; least and most of 5 runs)"
# The resident size counts the program's own file pages as far as the page
# cache maps them in, so it moves by some tens of KiB from run to run.
peaks() {
  local found=()
  for _ in 1 2 3 4 5; do
    sh restore.sh
    /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || true
    found+=("$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")")
  done
  printf '%s\n' "${found[@]}" | sort -n | sed -n '1p;$p' | paste -sd- | sed 's/$/ KiB/'
}
(
  cd "$work/capacity"
  echo "capacity, trovelin: $(peaks "$binary")"
  echo "capacity, floor:    $(peaks "$floor")"
  echo "capacity, cp:       $(peaks cp addrbook.nv copy.nv)"
  sh restore.sh
)
mkdir "$work/zeros"
(
  cd "$work/zeros"
  head -c $((20 * 1024 * 1024)) /dev/zero >addrbook.orig
  cp "$work/capacity/address.csv" "$work/capacity/restore.sh" .
  echo "20 MiB book of zero bytes, trovelin: $(peaks "$binary")"
  sh restore.sh
  /usr/bin/time -v "$binary" >output.txt 2>time.txt && status=0 || status=$?
  echo "  one such run: $(sed -n 's/.*Elapsed (wall clock) time.*): *//p' time.txt) wall, status $status," \
    "book now $(wc -c <addrbook.nv) bytes"
)
rm -rf "$work/zeros"

echo
echo "== Calls of one trovelin run on its files (capacity; repeated calls and pairs counted)"
cd "$work/capacity"
sh restore.sh
strace -f -y -s 0 -o trace.txt \
  -e trace=read,write,openat,close,lseek,ftruncate,fsync,fchmod,fchown,rename,flock "$binary"
python3 - "$work/capacity" <<'EOF'
import collections, re, sys
work = sys.argv[1]
names = ("addrbook.nv", "tmpaddr.txt", "address.csv", "<" + work + ">", '"."')
calls = []
totals = collections.defaultdict(lambda: [0, 0])
for raw in open("trace.txt"):
    line = re.sub(r"^\d+\s+", "", raw.rstrip("\n"))
    if not any(name in line for name in names):
        continue
    line = line.replace("<" + work + ">", "<.>").replace(work + "/", "")
    calls.append(line)
    m = re.match(r"(read|write)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)", line)
    if m:
        total = totals[(m.group(1), m.group(2))]
        total[0] += 1
        total[1] += int(m.group(3))

def repeats(i, period):
    count = 1
    while calls[i + count * period:i + (count + 1) * period] == calls[i:i + period]:
        count += 1
    return count

# A copy reads and writes by turns, so a repeated pair is folded as well as a
# repeated call.
i = 0
while i < len(calls):
    single = repeats(i, 1)
    pair = repeats(i, 2) if i + 1 < len(calls) else 1
    if pair > 1 and 2 * pair > single:
        print(f"  {calls[i]}\n  {calls[i + 1]}   (this pair x{pair})")
        i += 2 * pair
    else:
        print(f"  {calls[i]}" + (f"   x{single}" if single > 1 else ""))
        i += single
print("Totals:")
for (call, name), (number, size) in sorted(totals.items(), key=lambda t: (t[0][1], t[0][0])):
    print(f"  {call:5} {name:16} {number:4} calls {size:7} bytes")
EOF
sh restore.sh
