# Bash completion for trovelin and trovelin-import-in-parts: their options,
# the values of the options that take words (encodings, backup kinds), the
# exports for --prepare (CSV and vCard files, and folders on the way) and
# folders for -C. Needs nothing but bash itself.

# The files under "$1" that an export may be: .csv, .vcf and .vcard in any
# case, and folders, which may hold them.
_trovelin_exports() {
  local name lower
  COMPREPLY=()
  while IFS= read -r name; do
    lower=${name,,}
    if [ -d "$name" ]; then
      COMPREPLY+=("$name/")
    elif [[ $lower == *.csv || $lower == *.vcf || $lower == *.vcard ]]; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$1")
  compopt -o nospace -o filenames 2>/dev/null
}

_trovelin_words() {  # WORDS CURRENT [PREFIX]
  mapfile -t COMPREPLY < <(compgen -P "${3-}" -W "$1" -- "$2")
}

_trovelin_value() {  # OPTION CURRENT [PREFIX]: the values of OPTION
  case "$1" in
    --encoding) _trovelin_words "UTF-8 CP1252 CP850 CP437" "$2" "${3-}" ;;
    --input-encoding)
      _trovelin_words "UTF-8 UTF-16LE UTF-16BE CP1252 CP850 CP437" "$2" "${3-}" ;;
    --backup) _trovelin_words "none off simple never numbered t existing nil" "$2" "${3-}" ;;
    -C | --directory)
      mapfile -t COMPREPLY < <(compgen -d -P "${3-}" -- "$2")
      compopt -o nospace -o filenames 2>/dev/null ;;
    --prepare) _trovelin_exports "$2" ;;
    -o | --output)
      mapfile -t COMPREPLY < <(compgen -f -P "${3-}" -- "$2")
      compopt -o filenames 2>/dev/null ;;
    *) return 1 ;;
  esac
  return 0
}

_trovelin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--encoding=CP" may come as one word or, with "=" among the word
  # breaks, as "--encoding" "=" "CP".
  if [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    _trovelin_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return 0
  fi
  if [ "$cur" = "=" ]; then
    _trovelin_value "$prev" "" && return 0
  fi
  if [[ $cur == --*=* ]]; then
    _trovelin_value "${cur%%=*}" "${cur#*=}" "${cur%%=*}=" && return 0
  fi
  case "$prev" in
    --prepare | -o | --output | -C | --directory | --encoding | --input-encoding)
      _trovelin_value "$prev" "$cur"
      return 0 ;;
    --name-column | --email-column) return 0 ;;
  esac
  local options
  if [ "${COMP_WORDS[0]##*/}" = trovelin-import-in-parts ]; then
    options="--backup --backup= --suffix= --new-only -C --directory= --help"
    if [[ $cur != -* ]]; then
      _trovelin_exports "$cur"
      return 0
    fi
  else
    options="--check -n --dry-run --new-only --backup --backup= --suffix= -q --quiet -v
      --verbose -C --directory= --prepare -o --output= --input-encoding= --encoding=
      --name-column= --email-column= --all-addresses -f --force --help -h --version -V --"
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option that takes its value after "=" waits for it.
    if [ "${#COMPREPLY[@]}" = 1 ] && [[ ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
  fi
  return 0
}

complete -F _trovelin trovelin trovelin-import-in-parts
