# shellcheck shell=bash disable=SC2154
# What the bench scripts share; sourced by them after `set -euo pipefail`,
# with `root` set to the project's folder.
#
#   install_missing COMMAND=PACKAGE ...
#       installs with apt-get the packages whose command is missing (a
#       COMMAND with a "/" is a path that must be executable, any other is
#       looked up on PATH)
#   build_targets TARGET ...
#       builds the targets with the default preset (or in
#       TROVELIN_BENCH_BUILD_DIR) and sets build_dir; the build's output is
#       shown only when it fails, which ends the script

install_missing() {
  local missing=() pair command
  for pair in "$@"; do
    command=${pair%%=*}
    if [[ $command == */* ]]; then
      [ -x "$command" ] || missing+=("${pair#*=}")
    else
      command -v "$command" >/dev/null 2>&1 || missing+=("${pair#*=}")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

build_targets() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/trovelin-bench-build.XXXXXX")
  if [ -n "${TROVELIN_BENCH_BUILD_DIR:-}" ]; then
    build_dir=$TROVELIN_BENCH_BUILD_DIR
  else
    build_dir=$root/build
  fi
  if ! (
    cd "$root"
    if [ -n "${TROVELIN_BENCH_BUILD_DIR:-}" ]; then
      [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default -B "$build_dir"
      cmake --build "$build_dir" --target "$@" --parallel 4
    else
      [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default
      cmake --build --preset default --target "$@"
    fi
  ) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "The build failed" >&2
    exit 1
  fi
  rm -f "$log"
}
