#!/usr/bin/env bash
# The Windows zip, made by cpack from the Windows build folder and listed:
# the program, the manual, the README and the guides (docs/, when the
# source has it) as text files whose every line ends in CR LF, each the
# source's text with its line ends changed and nothing else.
#
#   windows_zip_test.sh BUILD-FOLDER CPACK SOURCE-FOLDER
set -euo pipefail
usage="usage: windows_zip_test.sh BUILD-FOLDER CPACK SOURCE-FOLDER"
build=$(realpath "${1:?$usage}")
cpack=${2:?$usage}
source=$(realpath "${3:?$usage}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trovelin-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack -G ZIP: $(cat "$scratch/cpack.log")"
zips=("$scratch"/trovelin-*-win64.zip)
[ -f "${zips[0]}" ] || fail "no trovelin-VERSION-win64.zip: $(ls "$scratch")"
echo "$(basename "${zips[0]}"):"
python3 - "${zips[0]}" "$source" <<'PYTHON'
import pathlib
import sys
import zipfile

archive, source = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
top = archive.name[: -len(".zip")] + "/"
texts = {"README.txt": source / "README.md"}
for doc in sorted(source.glob("docs/*.md")):
    texts[f"docs/{doc.stem}.txt"] = doc
want = {"trovelin.exe", "trovelin.txt", *texts}
problems = []
with zipfile.ZipFile(archive) as zip_file:
    names = [info.filename for info in zip_file.infolist() if not info.is_dir()]
    for info in zip_file.infolist():
        print(f"  {info.file_size:>9}  {info.filename}")
    got = {name[len(top):] if name.startswith(top) else "!" + name for name in names}
    if got != want:
        problems.append(f"the files: {sorted(got)}, expected {sorted(want)}")
    for name in sorted(want & got):
        if not name.endswith(".txt"):
            continue
        data = zip_file.read(top + name)
        if not data or data.replace(b"\r\n", b"").count(b"\n") or data.count(b"\r") != data.count(b"\r\n"):
            problems.append(f"{name}: a line does not end in CR LF")
        if name in texts:
            wanted = texts[name].read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            if data != wanted:
                problems.append(f"{name}: not {texts[name].name} with CR LF line ends")
    if not zip_file.read(top + "trovelin.exe").startswith(b"MZ"):
        problems.append("trovelin.exe: not a Windows program")
for problem in problems:
    print(f"FAIL: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
PYTHON
