#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes the line reader, then the readers of
# the prepare step, for SECONDS each (default 60), each starting from a
# copy of its seed corpus (tests/fuzz/corpus, tests/fuzz/prepare_corpus) in
# a new temporary folder, so that nothing is written into the tree. Exits
# non-zero when a fuzzer finds a crash, a time-out or a memory blow-up; the
# input that caused it is kept in the temporary folder, whose name is
# printed.
#
# TROVELIN_FUZZ_BUILD_DIR, when set, builds there instead of the preset's
# build-fuzz folder.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

if [ -n "${TROVELIN_FUZZ_BUILD_DIR:-}" ]; then
  build_dir=$TROVELIN_FUZZ_BUILD_DIR
  cmake --preset fuzz -B "$build_dir"
  cmake --build "$build_dir" --parallel 4
else
  build_dir=$root/build-fuzz
  cmake --preset fuzz
  cmake --build --preset fuzz
fi
# fuzz NAME CORPUS WHAT: one fuzzer for SECONDS.
fuzz() {
  local fuzzer=$build_dir/tests/fuzz/$1
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-fuzz.XXXXXX")
  cp -R "$here/$2" "$work/corpus"
  mkdir "$work/findings"
  echo "Fuzzing $3 for ${seconds}s in $work"
  local status=0
  "$fuzzer" "$work/corpus" \
    -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
    echo "The fuzzer failed (exit status $status); the input is in $work/findings:" >&2
    ls -l "$work/findings" >&2
    echo "Replay it with: $fuzzer $work/findings/<file>" >&2
    exit 1
  fi
  rm -rf "$work"
  echo "No crash of $3 in ${seconds}s"
}

fuzz read_line_fuzzer corpus "the line reader"
fuzz prepare_readers_fuzzer prepare_corpus "the readers of the prepare step"
