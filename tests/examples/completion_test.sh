#!/usr/bin/env bash
# The shell completion: completion/trovelin.bash loads in a bare bash
# without a word on standard error and completes the options ("--enc" to
# "--encoding="), the values of --encoding and --backup, and the exports
# for --prepare (CSV and vCard files in any case, and folders; no other
# file); completion/_trovelin does the same in an interactive zsh, driven
# through a pseudo-terminal. Exits 77 (skipped) without zsh, having tested
# bash.
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/../../completion")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$scratch/folder" "$scratch/folder/exports"
touch "$scratch/folder/a.csv" "$scratch/folder/B.VCF" "$scratch/folder/card.vcard" \
      "$scratch/folder/notes.txt"
cd "$scratch/folder"

# bash: each case is the words of the line, the last one being completed,
# and the completions, one a line, sorted.
complete_in_bash() {
  bash --norc --noprofile -c '
    source "$1" 2>&1 && shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _trovelin
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' bash "$source_dir/trovelin.bash" "$@"
}
loaded=$(bash --norc --noprofile -c 'source "$1"' bash "$source_dir/trovelin.bash" 2>&1)
[ -z "$loaded" ] || fail "bash: loading said: $loaded"
check_bash() {  # EXPECTED WORDS...
  local expected=$1 got
  shift
  got=$(complete_in_bash "$@")
  [ "$got" = "$expected" ] || fail "bash: $* completed to [$got], not [$expected]"
}
check_bash "--encoding=" trovelin --enc
check_bash $'--encoding=CP1252\n--encoding=CP437\n--encoding=CP850' trovelin --prepare x --encoding=CP
check_bash $'CP1252\nCP437\nCP850' trovelin --encoding = C
check_bash "--backup=numbered" trovelin --backup=nu
check_bash $'B.VCF\na.csv\ncard.vcard\nexports/' trovelin --prepare ""
check_bash $'B.VCF\na.csv\ncard.vcard\nexports/' trovelin-import-in-parts ""
check_bash "--new-only" trovelin-import-in-parts --new

command -v zsh >/dev/null 2>&1 || { echo "completion: bash tested; zsh not found"; exit 77; }
# zsh: the line typed with a TAB at its end, in an interactive zsh whose
# fpath holds completion/; what it shows, without the terminal's escapes.
cat > "$scratch/drive.zsh" <<'ZSH'
zmodload zsh/zpty
setopt extendedglob
zpty shell zsh -f -i
zpty -w shell "PS1='> '; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; unsetopt beep; print READY"
zpty -r -m shell line '*READY*' || exit 3
for typed in "${@:2}"; do
  zpty -n -w shell "$typed"$'\t'
  sleep 1
  out=""
  while zpty -r -t shell chunk; do out+=$chunk; done
  out=${out//$'\e'\[[0-9;?]#[a-zA-Z]/}
  out=${out//[$'\b\r']/}
  print -r -- "${typed}=>${out//$'\n'/ }"
  zpty -n -w shell $'\C-u'
  sleep 0.2
  while zpty -r -t shell chunk; do :; done
done
zpty -d shell
ZSH
shown=$(timeout 60 zsh -f "$scratch/drive.zsh" "$source_dir" "trovelin --enc" "trovelin --prepare " \
          "trovelin --backup=nu" 2>&1) || fail "zsh: the completion did not run: $shown"
grep -q 'trovelin --enc=>.*trovelin --encoding=' <<<"$shown" || fail "zsh: --enc: $shown"
prepare=$(grep -a 'trovelin --prepare =>' <<<"$shown")
for name in a.csv B.VCF card.vcard exports/; do
  grep -qF "$name" <<<"$prepare" || fail "zsh: --prepare does not offer $name: $prepare"
done
! grep -qF notes.txt <<<"$prepare" || fail "zsh: --prepare offers notes.txt: $prepare"
grep -q 'trovelin --backup=nu=>.*--backup=numbered' <<<"$shown" || fail "zsh: --backup=nu: $shown"
loaded=$(zsh -f -c "fpath=($source_dir \$fpath); autoload -Uz compinit; compinit -u -D; autoload -Uz _trovelin" 2>&1)
[ -z "$loaded" ] || fail "zsh: loading said: $loaded"
echo "completion: bash and zsh complete the options, their values and the exports"
