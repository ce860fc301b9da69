#!/usr/bin/env bash
# The Debian package, made by cpack from a build folder (under umask 002,
# from packaging files that are 0664: its modes are its own), checked by
# lintian when it is there (no error or warning), installed with dpkg -i
# into a scratch root of its own (dpkg --root: its own database and files,
# never the system's), its files listed, the installed program run on a
# copy of the installed examples (the book it gives byte for byte the one
# that the build's program gives), and removed with dpkg -r, leaving no file
# of it in the scratch root.
#
#   deb_package_test.sh BUILD-FOLDER CPACK
#
# dpkg --root with --force-not-root runs for any user (the files then
# belong to that user). The package has no maintainer scripts;
# --force-script-chrootless keeps dpkg from needing a chroot for them all
# the same. Without dpkg the test says that it skips.
set -euo pipefail
build=$(realpath "${1:?usage: deb_package_test.sh BUILD-FOLDER CPACK}")
cpack=${2:?usage: deb_package_test.sh BUILD-FOLDER CPACK}
skip() { echo "deb package: skipped ($*)"; exit 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || skip "no $tool here; on Debian: apt-get install dpkg"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
# The package takes its modes from its install rules, not from the source
# tree or the umask: it is made under umask 002 from packaging files that
# are 0664, as in a tree checked out under that umask or unpacked from git
# archive.
mkdir -m 0775 -p "$scratch/source/packaging"
cp "$(dirname "$0")/../../packaging/"* "$scratch/source/packaging/"
chmod 0664 "$scratch/source/packaging/"*
(umask 002 && "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" \
  -D CPACK_TROVELIN_SOURCE_DIR="$scratch/source") >"$scratch/cpack.log" 2>&1 ||
  fail "cpack -G DEB: $(cat "$scratch/cpack.log")"
deb="$scratch/out/trovelin_${version}_amd64.deb"
[ -f "$deb" ] || fail "no trovelin_${version}_amd64.deb: $(ls "$scratch/out")"
modes=$(dpkg-deb -c "$deb" | awk '$1 != "drwxr-xr-x" && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x"')
[ -z "$modes" ] || fail "entries of the package whose mode is not 0755 or 0644:
$modes"

# The README's install command names this package.
grep -q "^ *sudo dpkg -i trovelin_${version}_amd64.deb\$" "$(dirname "$0")/../../README.md" ||
  fail "the README does not install trovelin_${version}_amd64.deb"
# The changelog's last entry is this version.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" |
  tar -xOf - ./usr/share/doc/trovelin/changelog.gz | gzip -dc | sed -n '1s/^trovelin (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog starts with $changelog_version, the project is $version"

# No error or warning from lintian; its notes (info, pedantic) are shown:
# they depend on the compiler (the spelling check reads the C library's
# tables that the static link takes in).
if command -v lintian >/dev/null 2>&1; then
  tags=$(lintian "$deb" 2>/dev/null) || fail "lintian: $tags"
  [ -z "$tags" ] || fail "lintian:
$tags"
  lintian -I --pedantic "$deb" 2>/dev/null | sed 's/^/lintian note: /'
else
  echo "(no lintian here: the package is not checked by it)"
fi

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The log of the scratch root, and every path installed whatever the
# system's dpkg configuration leaves out (a container's may drop the docs).
# dpkg looks for ldconfig and start-stop-daemon on the PATH.
in_root() {
  PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root --force-script-chrootless \
    --path-include='*' "$@"
}
in_root -i "$deb" >"$scratch/dpkg.out" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg.out")"
grep -qx 'Status: install ok installed' <<<"$(in_root -s trovelin)" || fail "not installed: $(in_root -s trovelin)"

listing=$(cd "$root" && find usr -type f -printf '/%p %m\n' | LC_ALL=C sort)
docs=$(cd "$(dirname "$0")/../.." && for doc in docs/*.md; do
  if [ -f "$doc" ]; then echo "/usr/share/doc/trovelin/$doc 644"; fi
done)
expected=$(LC_ALL=C sort <<LIST
/usr/bin/trovelin 755
/usr/bin/trovelin-import-in-parts 755
/usr/share/bash-completion/completions/trovelin 644
/usr/share/bash-completion/completions/trovelin-import-in-parts 644
/usr/share/doc/trovelin/README.md 644
/usr/share/doc/trovelin/changelog.gz 644
/usr/share/doc/trovelin/copyright 644
/usr/share/doc/trovelin/examples/addrbook.nv 644
/usr/share/doc/trovelin/examples/address.csv 644
/usr/share/doc/trovelin/examples/import-in-parts.sh 755
/usr/share/doc/trovelin/examples/run-example.sh 755
/usr/share/lintian/overrides/trovelin 644
/usr/share/man/man1/trovelin-import-in-parts.1.gz 644
/usr/share/man/man1/trovelin.1.gz 644
/usr/share/zsh/vendor-completions/_trovelin 644
${docs}
LIST
)
expected=$(sed '/^$/d' <<<"$expected")
[ "$listing" = "$expected" ] || fail "the installed files:
$listing
expected:
$expected"
owned=$(in_root -L trovelin | while read -r path; do [ -f "$root$path" ] && echo "$path"; done |
  LC_ALL=C sort)
[ "$owned" = "$(cut -d ' ' -f 1 <<<"$expected")" ] || fail "dpkg -L trovelin: $owned"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$root/usr/share/doc/trovelin/copyright" || fail "the copyright file is not machine-readable"

# The installed program on the installed examples, in a scratch folder: the
# same book and notes as the build's program.
examples="$root/usr/share/doc/trovelin/examples"
for program in "$root/usr/bin/trovelin" "$build/trovelin"; do
  run="$scratch/run-$(basename "$(dirname "$program")")"
  mkdir "$run"
  cp "$examples/addrbook.nv" "$examples/address.csv" "$run/"
  status=0
  (cd "$run" && "$program" >out 2>err </dev/null) || status=$?
  if [ "$status" != 0 ] || [ -s "$run/out" ]; then
    fail "$program on the examples: status $status: $(cat "$run/out" "$run/err")"
  fi
done
for file in addrbook.nv err; do
  cmp "$scratch/run-bin/$file" "$scratch/run-$(basename "$build")/$file" ||
    fail "the installed program and the build's differ in $file"
done
cmp -s "$scratch/run-bin/addrbook.nv" "$examples/addrbook.nv" && fail "the examples' book is unchanged"
bash "$examples/run-example.sh" "$root/usr/bin/trovelin" >/dev/null 2>&1 || fail "the installed example"
grep -qx "trovelin $version" <<<"$("$root/usr/bin/trovelin" --version)" || fail "--version"
status=0
"$root/usr/bin/trovelin-import-in-parts" >/dev/null 2>&1 </dev/null || status=$?
[ "$status" = 2 ] || fail "trovelin-import-in-parts without a list: status $status"
if command -v man >/dev/null 2>&1; then
  for page in trovelin trovelin-import-in-parts; do
    man -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null 2>&1 || fail "man -l $page.1.gz"
  done
fi

in_root -r trovelin >"$scratch/dpkg.out" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg.out")"
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "left in the scratch root after dpkg -r: $left"
grep -q '^Status: install ok installed' <<<"$(in_root -s trovelin 2>/dev/null)" && fail "still installed"
echo "deb package: trovelin_${version}_amd64.deb installed, run and removed in a scratch root"
