#!/usr/bin/env python3
"""Holds the built program's code pages and its UTF-8 guess against Python's codecs.

Usage: code_page_reference_test.py PROGRAM

For each code page the program reads, every byte from 0x80 to 0xFF is read
by `--prepare --input-encoding=NAME` and must give the letter that Python's
codec of that code page gives (U+FFFD where the codec has none); the letters
are then written back by `--encoding=NAME` and must give their bytes again.
The code pages are those that the program's own usage error lists: one that
has no row in CODECS below fails the test, so a new table cannot go
unchecked.

Then byte sequences on the edges of UTF-8 (overlong forms, surrogates,
beyond U+10FFFF, cut sequences) are read with the encoding guessed: Python's
strict UTF-8 decoder says whether the bytes are UTF-8; else they are read
in Windows-1252, or in CP850 when a byte that Python's Windows-1252 codec
leaves undefined shows a DOS code page.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

# The program's name of a code page, and Python's codec of it.
CODECS = {
    "CP1252": "cp1252",
    "CP850": "cp850",
    "CP437": "cp437",
}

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


def code_pages_of(program, folder):
    result = subprocess.run([program, "--prepare", "x", "--input-encoding=none"],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = result.stderr.decode()
    found = re.search(r"unknown encoding 'none' \(([^)]*)\)", line)
    if not found:
        raise AssertionError(f"no list of encodings in: {line!r}")
    names = re.split(r", | or ", found.group(1))
    return [name for name in names if not name.startswith("UTF-")]


def check_code_page(program, folder, name, codec, faults):
    export = HEADER
    want = LIST_HEADER
    letters = {}
    for byte in range(0x80, 0x100):
        export += b"N" + bytes([byte]) + b",a%d@x\r\n" % byte
        letter = decode_byte(byte, codec)
        letters[byte] = letter
        want += f"N{letter},a{byte}@x\r\n"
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

    # Written back: each letter the code page has gives its byte again.
    defined = [byte for byte, letter in letters.items() if letter != "\ufffd"]
    export = HEADER + b"".join(
        f"N{letters[byte]},a{byte}@x\r\n".encode("utf-8") for byte in defined)
    want_bytes = LIST_HEADER.encode() + b"".join(
        b"N" + bytes([byte]) + b",a%d@x\r\n" % byte for byte in defined)
    got_bytes = prepare(program, folder, export, f"--encoding={name}")
    if got_bytes != want_bytes:
        for want_line, got_line in zip(want_bytes.split(b"\r\n"), got_bytes.split(b"\r\n")):
            if want_line != got_line:
                faults.append(f"{name} writes {want_line!r} as {got_line!r}")
                break


def check_utf8_edges(program, folder, faults):
    # Each in a folder of its own, several at a time: a program under an
    # emulator is slow to start.
    def one(numbered):
        number, sequence = numbered
        own = os.path.join(folder, f"edge{number}")
        os.mkdir(own)
        return check_utf8_edge(program, own, sequence)
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for found in pool.map(one, enumerate(UTF8_EDGES)):
            faults += found


def check_utf8_edge(program, folder, sequence):
    faults = []
    export = HEADER + b"X" + sequence + b"Y,a@x\r\n"
    try:
        export.decode("utf-8")
        want = export.decode("utf-8")
        guess = "UTF-8"
    except UnicodeDecodeError:
        dos = any(decode_byte(b, "cp1252") == "\ufffd" for b in export if b >= 0x80)
        guess = "cp850" if dos else "cp1252"
        want = decode(export, guess)
    want = LIST_HEADER + want[len(HEADER):]
    got = prepare(program, folder, export).decode("utf-8", errors="backslashreplace")
    if got != want:
        faults.append(f"{sequence.hex(' ')}: read as {got[len(LIST_HEADER):]!r}, "
                      f"{guess} gives {want[len(LIST_HEADER):]!r}")
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        names = code_pages_of(program, folder)
        for name in names:
            if name not in CODECS:
                faults.append(f"the code page {name} has no reference codec here")
                continue
            check_code_page(program, folder, name, CODECS[name], faults)
        check_utf8_edges(program, folder, faults)
    for fault in faults:
        print("code pages: " + fault, file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"code pages: {', '.join(names)} and {len(UTF8_EDGES)} UTF-8 edges "
          "as Python's codecs read them")


if __name__ == "__main__":
    main()
