#!/usr/bin/env python3
"""Holds the built program's code pages and its UTF-8 guess against Python's codecs.

Usage: code_page_reference_test.py PROGRAM

For each code page the program reads (the list of exports/
make_code_page_tables.py, from which its tables are made), every byte from
0x80 to 0xFF is read by `--prepare --input-encoding=NAME` and must give the
letter that Python's codec of that code page gives (U+FFFD where the codec
has none): the program reads with the table of the code page it was asked
for. A code page that the program's usage error names and the list does not
fails the test.

Then byte sequences on the edges of UTF-8 (overlong forms, surrogates,
beyond U+10FFFF, cut sequences) are read with the encoding guessed: where
Python's strict UTF-8 decoder reads the export, the list must hold its
text; where it refuses it, the list must be what one of the code pages
makes of the bytes (never the bytes passed on as they are).
"""

import concurrent.futures
import functools
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@functools.lru_cache(maxsize=None)
def code_pages():
    """(the codec, the name --input-encoding takes) of each code page."""
    path = os.path.join(ROOT, "exports", "make_code_page_tables.py")
    module_spec = importlib.util.spec_from_file_location("make_code_page_tables", path)
    tables = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(tables)
    return [(codec, name) for codec, _, name in tables.CODE_PAGES]


# Byte sequences on the edges of UTF-8.
UTF8_EDGES = [
    b"\xc2\x80", b"\xdf\xbf", b"\xc0\xaf", b"\xc1\xbf",
    b"\xe0\xa0\x80", b"\xe0\x80\xaf", b"\xe0\x9f\xbf",
    b"\xed\x9f\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xee\x80\x80",
    b"\xef\xbf\xbd", b"\xf0\x90\x80\x80", b"\xf0\x8f\xbf\xbf",
    b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80",
    b"\xe2\x82", b"\xe2\x82\xac\x82", b"\x80", b"\xff",
]

HEADER = b"Name,Email\r\n"
LIST_HEADER = "Name,E-mail\r\n"


def decode_byte(byte, codec):
    try:
        return bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return "\ufffd"


def decode(data, codec):
    return "".join(decode_byte(b, codec) for b in data)


def prepare(program, folder, export, *options):
    with open(os.path.join(folder, "export.csv"), "wb") as file:
        file.write(export)
    # Named from the folder it is in: a Windows program under an emulator
    # reads no host path.
    result = subprocess.run([program, "--prepare", "export.csv", "-o", "-", *options],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise AssertionError(f"--prepare {' '.join(options)} ended with "
                             f"{result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def unknown_names(program, folder, names):
    """The code pages that the usage error names and `names` lacks."""
    result = subprocess.run([program, "--prepare", "x", "--input-encoding=none"],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = result.stderr.decode()
    found = re.search(r"unknown encoding 'none' \((.*)\)", line)
    if not found:
        raise AssertionError(f"no list of encodings in: {line!r}")
    named = re.findall(r"[A-Z][A-Z0-9-]*[0-9A-Z]", found.group(1))
    return [name for name in named if not name.startswith("UTF-") and name not in names]


def check_code_page(program, folder, page):
    codec, name = page
    faults = []
    export = HEADER
    want = LIST_HEADER
    letters = {}
    for byte in range(0x80, 0x100):
        export += b"N" + bytes([byte]) + b",a%d@x.org\r\n" % byte
        letter = decode_byte(byte, codec)
        letters[byte] = letter
        want += f"N{letter},a{byte}@x.org\r\n"
    got = prepare(program, folder, export, f"--input-encoding={name}")
    got = got.decode("utf-8", errors="backslashreplace")
    for byte, (want_line, got_line) in enumerate(
            zip(want.split("\r\n")[1:], got.split("\r\n")[1:]), start=0x80):
        if want_line != got_line:
            faults.append(f"{name} reads 0x{byte:02X} as {got_line[1:2]!r} "
                          f"(U+{ord(got_line[1:2] or ' '):04X}), Python's {codec} as "
                          f"{letters[byte]!r} (U+{ord(letters[byte]):04X})")
    if got.count("\r\n") != want.count("\r\n"):
        faults.append(f"{name}: {got.count(chr(13) + chr(10))} lines, "
                      f"{want.count(chr(13) + chr(10))} wanted")
    return faults


def in_turn(check, program, folder, cases):
    """The faults that `check` finds in each case, each in a folder of its
    own and several at a time: a program under an emulator is slow to
    start."""
    def one(numbered):
        number, case = numbered
        own = os.path.join(folder, f"{check.__name__}-{number}")
        os.mkdir(own)
        return check(program, own, case)
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for found in pool.map(one, enumerate(cases)):
            faults += found
    return faults


def check_utf8_edge(program, folder, sequence):
    faults = []
    export = HEADER + b"X" + sequence + b"Y,a@x.org\r\n"
    got = prepare(program, folder, export).decode("utf-8", errors="backslashreplace")
    try:
        wanted = {"UTF-8": export.decode("utf-8")}
    except UnicodeDecodeError:
        wanted = {codec: decode(export, codec) for codec, _ in code_pages()}
    wanted = {name: LIST_HEADER + text[len(HEADER):] for name, text in wanted.items()}
    if got not in wanted.values():
        shown = "UTF-8" if "UTF-8" in wanted else "no code page"
        faults.append(f"{sequence.hex(' ')}: read as {got[len(LIST_HEADER):]!r}, which "
                      f"{shown} gives")
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    faults = []
    pages = code_pages()
    with tempfile.TemporaryDirectory() as folder:
        for name in unknown_names(program, folder, [name for _, name in pages]):
            faults.append(f"the code page {name} is not in exports/make_code_page_tables.py")
        faults += in_turn(check_code_page, program, folder, pages)
        faults += in_turn(check_utf8_edge, program, folder, UTF8_EDGES)
    for fault in faults:
        print("code pages: " + fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"code pages: {len(pages)} code pages and {len(UTF8_EDGES)} UTF-8 edges "
          "as Python's codecs read them")


if __name__ == "__main__":
    main()
