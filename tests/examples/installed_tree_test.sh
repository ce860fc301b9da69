#!/usr/bin/env bash
# What `cmake --install` puts under a prefix, listed: the program, the parts
# script as a command of its own, both manual pages, and the README, the
# guides (docs/, when the source has it) and the examples that the manual
# points at. The installed parts script prints its usage (status 2) when
# called without a list, and the installed example runs.
set -euo pipefail
build=$(realpath "${1:?usage: installed_tree_test.sh BUILD-FOLDER}")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-installed.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
listing=$(cd "$prefix" && find . -type f -printf '%p %m\n' | LC_ALL=C sort)
expected="./bin/trovelin 755
./bin/trovelin-import-in-parts 755
./share/bash-completion/completions/trovelin 644
./share/bash-completion/completions/trovelin-import-in-parts 644
./share/doc/trovelin/README.md 644
./share/doc/trovelin/examples/addrbook.nv 644
./share/doc/trovelin/examples/address.csv 644
./share/doc/trovelin/examples/import-in-parts.sh 755
./share/doc/trovelin/examples/run-example.sh 755
./share/man/man1/trovelin-import-in-parts.1 644
./share/man/man1/trovelin.1 644
./share/zsh/vendor-completions/_trovelin 644"
# The guides, when the source has them.
for doc in "$(dirname "$0")"/../../docs/*.md; do
  if [ -f "$doc" ]; then expected+=$'\n'"./share/doc/trovelin/docs/$(basename "$doc") 644"; fi
done
expected=$(LC_ALL=C sort <<<"$expected")
[ "$listing" = "$expected" ] || fail "the installed tree:
$listing
expected:
$expected"

status=0
"$prefix/bin/trovelin-import-in-parts" >out 2>err </dev/null || status=$?
[ "$status" = 2 ] || fail "trovelin-import-in-parts without a list: status $status"
grep -qx 'usage: trovelin-import-in-parts \[--backup\[=CONTROL\]\] .* LIST \[CONTACTS-PER-PART\]' err ||
  fail "trovelin-import-in-parts without a list: $(cat err)"
rm -f out err
for page in trovelin trovelin-import-in-parts; do
  MANPATH="$prefix/share/man" man -w "$page" >/dev/null || fail "man $page: not found"
done
grep -q 'share/doc/trovelin' "$prefix/share/man/man1/trovelin.1" ||
  fail "the manual does not point at the installed README and examples"
bash "$prefix/share/doc/trovelin/examples/run-example.sh" "$prefix/bin/trovelin" >/dev/null ||
  fail "the installed example did not run"
echo "installed tree: the program, the parts command, the manuals, the README, the docs and the examples"
