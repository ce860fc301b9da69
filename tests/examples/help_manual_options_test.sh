#!/usr/bin/env bash
# The usage text and the manual page name the same options: every option
# word of `trovelin --help` is the tag of an entry of the manual's OPTIONS
# (with its part on preparing an export), as man renders it, and every such
# tag is in the usage text.
set -euo pipefail
program=${1:?usage: help_manual_options_test.sh PATH-TO-TROVELIN MANUAL}
manual=${2:?usage: help_manual_options_test.sh PATH-TO-TROVELIN MANUAL}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || { echo "help and manual options: skipped: no man"; exit 0; }
words() { grep -oE '(^|[^A-Za-z0-9-])(--?[A-Za-z][-A-Za-z]*|--)' | sed -E 's/^[^-]+//' | sort -u; }
help=$("$program" --help | words)
# The tags of the entries: lines indented as a tag is, from OPTIONS up to
# the part on contact lines.
tags=$(MANWIDTH=200 man -l "$manual" 2>/dev/null |
  sed -n '/^OPTIONS/,/^   Contact lines/p' | grep -E '^ {7}-' | words)
[ -n "$tags" ] || fail "no option entries read from the manual"
if [ "$help" != "$tags" ]; then
  fail "the usage text and the manual differ: $(diff <(echo "$help") <(echo "$tags") | grep '^[<>]' | tr '\n' ' ')"
fi
echo "help and manual options: the same $(echo "$tags" | wc -l) option words"
