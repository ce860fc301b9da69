#!/usr/bin/env python3
"""Shows, from outside the program, that the Windows program's flushes reach the system.

Usage: flush_test.py PROGRAM.exe COMMAND THAT RUNS IT...

e.g. `flush_test.py trovelin.exe env WINEPREFIX=... /usr/lib/wine/wine64`.

A whole run of the Windows program under Wine, with Wine's relay log of
every call the program makes to KERNEL32: the new address book must be
flushed (FlushFileBuffers of a handle that CreateFileW gave for it) before
MoveFileExW puts it in place, and its folder flushed after that. A flush
that answers success and does nothing is seen here, where the program's own
answers cannot show it.
"""

import os
import re
import subprocess
import sys
import tempfile

BOOK = b"x\r\n"
CONTACTS = b"name,mail\r\nAnn,ann@example.org\r\n"
NEW_BOOK = BOOK + b"\r\nType:Entry\r\nName:Ann\r\nEmail:ann@example.org\r\nAlias:\r\n"
TEMPORARY = ".addrbook.nv.trovelin-new"

# "0024:Call KERNEL32.Name(arguments) ret=..." and
# "0024:Ret  KERNEL32.Name() retval=00000001 ret=...".
CALL = re.compile(r"^([0-9a-f]+):Call KERNEL32\.(\w+)\((.*)\) ret=[0-9a-f]+$")
RETURN = re.compile(r"^([0-9a-f]+):Ret  KERNEL32\.(\w+)\(\) retval=([0-9a-f]+) ret=[0-9a-f]+$")
TEXT = re.compile(r'L"((?:[^"\\]|\\.)*)"')


def texts_of(arguments):
    return [text.replace("\\\\", "\\") for text in TEXT.findall(arguments)]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runner = [("WINEDEBUG=+relay" if word.startswith("WINEDEBUG=") else word)
              for word in sys.argv[2:]]
    if not any(word.startswith("WINEDEBUG=") for word in runner):
        runner = ["env", "WINEDEBUG=+relay"] + runner
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.realpath(os.path.join(scratch, "run"))
        os.mkdir(folder)
        for name, data in (("addrbook.nv", BOOK), ("address.csv", CONTACTS)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        log = os.path.join(scratch, "relay")
        with open(log, "wb") as relay:
            status = subprocess.run(runner + [program], cwd=folder, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=relay).returncode
        with open(os.path.join(folder, "addrbook.nv"), "rb") as file:
            book = file.read()
        with open(log, encoding="utf-8", errors="replace") as relay:
            lines = relay.read().splitlines()

    windows_folder = "Z:" + folder.replace("/", "\\")
    # The program's own thread: the one that opens the files of its folder.
    thread = None
    for line in lines:
        found = CALL.match(line)
        if found and found.group(2) == "CreateFileW" and any(
                text.endswith(windows_folder + "\\addrbook.nv") for text in texts_of(found.group(3))):
            thread = found.group(1)
            break
    events = []  # ("flush", path) and ("rename", source), in order
    handles = {}
    pending = None
    for line in lines:
        call = CALL.match(line)
        if call and call.group(1) == thread:
            name, arguments = call.group(2), call.group(3)
            if name == "CreateFileW":
                pending = texts_of(arguments)[0]
            elif name == "FlushFileBuffers":
                pending = handles.get(arguments.split(",")[0].lower(), "?")
            elif name == "MoveFileExW":
                pending = texts_of(arguments)[0]
            continue
        answer = RETURN.match(line)
        if not answer or answer.group(1) != thread:
            continue
        name, value = answer.group(2), answer.group(3)
        if name == "CreateFileW" and int(value, 16) != 0xFFFFFFFFFFFFFFFF:
            handles[value.lower()] = pending
        elif name == "FlushFileBuffers" and int(value, 16) != 0:
            events.append(("flush", pending))
        elif name == "MoveFileExW" and int(value, 16) != 0:
            events.append(("rename", pending))

    problems = []
    if status != 0 or book != NEW_BOOK:
        problems.append(f"the run ended {status} with the book {book!r}")
    if thread is None:
        problems.append("no call of the program opens the book in the relay log")
    renames = [i for i, (kind, path) in enumerate(events)
               if kind == "rename" and path.endswith("\\" + TEMPORARY)]
    if len(renames) != 1:
        problems.append(f"{len(renames)} renames of {TEMPORARY} into place, 1 wanted")
    else:
        rename = renames[0]
        if not any(kind == "flush" and path.endswith("\\" + TEMPORARY)
                   for kind, path in events[:rename]):
            problems.append(f"{TEMPORARY} is not flushed before its rename")
        if not any(kind == "flush" and path.endswith(windows_folder)
                   for kind, path in events[rename + 1:]):
            problems.append("the folder is not flushed after the rename")
    for problem in problems:
        print("windows flush: " + problem, file=sys.stderr)
    if problems:
        for kind, path in events:
            print(f"  {kind} {path}", file=sys.stderr)
        sys.exit(1)
    print("windows flush: the new book flushed before its rename, its folder after")


if __name__ == "__main__":
    main()
