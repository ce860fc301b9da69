#!/usr/bin/env bash
# Measures one import run against one plain copy of the same address book:
# the ratio of their wall times (hyperfine, both in one run), their peak
# memory (/usr/bin/time -v) and their system calls (strace), on a case made
# in a new temporary folder: an address book of 300 lines of 60 bytes and a
# contact list of 100 contacts.
#
# Builds the Release binary first where it is missing or out of date, and
# installs hyperfine, strace and time with apt-get where they are missing.
# TROVELIN_BENCH_BUILD_DIR, when set, builds there instead of the preset's
# build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
command -v strace >/dev/null 2>&1 || missing+=(strace)
[ -x /usr/bin/time ] || missing+=(time)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_log=$(mktemp "${TMPDIR:-/tmp}/trovelin-bench-build.XXXXXX")
build() {
  cd "$root"
  if [ -n "${TROVELIN_BENCH_BUILD_DIR:-}" ]; then
    build_dir=$TROVELIN_BENCH_BUILD_DIR
    [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default -B "$build_dir"
    cmake --build "$build_dir" --target trovelin --parallel 4
  else
    build_dir=$root/build
    [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default
    cmake --build --preset default --target trovelin
  fi
}
if ! build >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "The build failed" >&2
  exit 1
fi
rm -f "$build_log"
binary=$build_dir/trovelin

work=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
book = [(f"Note {i:03d}: " + "abcdefghijklmnopqrstuvwxyz" * 3)[:60] for i in range(1, 301)]
contacts = ["Name,E-mail Address"] + [f"Name {i:03d},name{i:03d}@example.com" for i in range(1, 101)]
for name, lines in (("addrbook.orig", book), ("address.csv", contacts)):
    with open(name, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))
EOF
# Puts the book back as it was before a run; hyperfine runs it untimed.
cat >restore.sh <<'EOF'
cp addrbook.orig addrbook.nv && rm -f tmpaddr.txt copy.nv
EOF

echo "Case: $(wc -c <addrbook.orig)-byte address book of 300 lines, $(wc -c <address.csv)-byte contact list of 100 contacts"

sh restore.sh
output=$("$binary" 2>&1) || { echo "trovelin failed: $output" >&2; exit 1; }
[ -z "$output" ] || { echo "trovelin printed: $output" >&2; exit 1; }
book_lines=$(python3 -c 'import sys; print(open("addrbook.nv","rb").read().count(b"\r\n"))')
if [ "$book_lines" -ne 800 ] || ! cmp -s addrbook.nv tmpaddr.txt; then
  echo "trovelin left a book of $book_lines lines instead of 800 equal to tmpaddr.txt" >&2
  exit 1
fi
echo "Check: the run succeeds silently and leaves a book of 800 lines"

echo
echo "== Wall time (hyperfine)"
hyperfine -N --style basic --warmup 20 --runs 300 --prepare 'sh restore.sh' \
  --command-name trovelin --command-name cp \
  --export-json times.json "$binary" 'cp addrbook.nv copy.nv'
python3 - <<'EOF'
import json
trovelin, cp = json.load(open("times.json"))["results"]
def shown(r):
    return f"{r['mean'] * 1e6:.1f} us +- {r['stddev'] * 1e6:.1f} us"
print(f"trovelin {shown(trovelin)}, cp {shown(cp)}")
print(f"Ratio of the means, trovelin / cp: {trovelin['mean'] / cp['mean']:.2f}")
EOF

echo
echo "== Peak memory (/usr/bin/time -v)"
peak() {
  sh restore.sh
  /usr/bin/time -v "$@" 2>time.txt >/dev/null
  sed -n 's/.*Maximum resident set size (kbytes): *//p' time.txt
}
echo "trovelin: $(peak "$binary") KiB maximum resident set size"
echo "cp:       $(peak cp addrbook.nv copy.nv) KiB maximum resident set size"

echo
echo "== System calls of one trovelin run (strace -f -c)"
sh restore.sh
strace -f -c -o counts.txt "$binary"
cat counts.txt
echo
echo "== System calls of one cp (strace -f -c)"
sh restore.sh
strace -f -c -o counts.txt cp addrbook.nv copy.nv
cat counts.txt

echo
echo "== Calls of one trovelin run on its files (repeated calls and pairs counted)"
sh restore.sh
strace -f -y -s 0 -o trace.txt \
  -e trace=read,write,openat,close,lseek,ftruncate,fsync,rename "$binary"
python3 - "$work" <<'EOF'
import collections, re, sys
work = sys.argv[1]
names = ("addrbook.nv", "tmpaddr.txt", "address.csv")
calls = []
totals = collections.defaultdict(lambda: [0, 0])
for raw in open("trace.txt"):
    line = re.sub(r"^\d+\s+", "", raw.rstrip("\n"))
    line = line.replace("<" + work + ">", "").replace(work + "/", "")
    if not any(name in line for name in names):
        continue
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
