#!/usr/bin/env python3
"""Shows, from outside the process, that a run's flushes reach the system.

Usage: host_flush_test.py PROGRAM

A whole run of the built program on the POSIX host is watched by strace: the
new address book must be flushed (fsync or fdatasync of its own descriptor)
before it is renamed into place, and its folder flushed after that rename,
so that neither the book's bytes nor its new name can be lost to a crash. A
flush call that answers 0 and does nothing is seen here, where the
program's own answers cannot show it.

Prints "host flush: skipped" and ends 0 when strace is missing or may not
trace (the CTest test counts that as a skip).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

BOOK = b"x\r\n"
CONTACTS = b"name,mail\r\nAnn,ann@example.org\r\n"
NEW_BOOK = BOOK + b"\r\nType:Entry\r\nName:Ann\r\nEmail:ann@example.org\r\nAlias:\r\n"
TEMPORARY = ".addrbook.nv.trovelin-new"

# One system call as strace -y writes it: the call, its first argument with
# the path of its descriptor, the rest, and the answer.
CALL = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)")
DESCRIPTOR = re.compile(r"^\d+<(.*?)>")


def skip(why):
    print(f"host flush: skipped ({why})")
    sys.exit(0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    strace = shutil.which("strace")
    if strace is None:
        skip("no strace")
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.realpath(os.path.join(scratch, "run"))
        os.mkdir(folder)
        for name, data in (("addrbook.nv", BOOK), ("address.csv", CONTACTS)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        trace = os.path.join(scratch, "trace")
        probe = subprocess.run([strace, "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            skip("strace may not trace here: " + probe.stderr.decode(errors="replace").strip())
        # A sanitized program's leak check cannot run under ptrace.
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(
            part for part in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if part)
        run = subprocess.run(
            [strace, "-f", "-y", "-o", trace, "-e",
             "trace=fsync,fdatasync,rename,renameat,renameat2", program],
            cwd=folder, capture_output=True, env=environment)
        with open(trace, encoding="utf-8", errors="replace") as file:
            calls = [found.groups() for found in map(CALL.match, file) if found]
        with open(os.path.join(folder, "addrbook.nv"), "rb") as file:
            book = file.read()

    problems = []
    if run.returncode != 0 or book != NEW_BOOK:
        problems.append(f"the run ended {run.returncode} with the book {book!r}: "
                        f"{run.stderr.decode(errors='replace')}")

    def flushed(index, path):
        name, arguments, answer = calls[index]
        target = DESCRIPTOR.match(arguments)
        return (name in ("fsync", "fdatasync") and answer == "0" and target is not None
                and target.group(1) == path)

    renames = [i for i, (name, arguments, answer) in enumerate(calls)
               if name.startswith("rename") and f'"{TEMPORARY}"' in arguments and answer == "0"]
    if len(renames) != 1:
        problems.append(f"{len(renames)} renames of {TEMPORARY} into place, 1 wanted")
    else:
        rename = renames[0]
        if not any(flushed(i, os.path.join(folder, TEMPORARY)) for i in range(rename)):
            problems.append(f"{TEMPORARY} is not flushed before its rename")
        if not any(flushed(i, folder) for i in range(rename + 1, len(calls))):
            problems.append("the folder is not flushed after the rename")
    for problem in problems:
        print("host flush: " + problem, file=sys.stderr)
    if problems:
        print("host flush: the calls seen:", file=sys.stderr)
        for name, arguments, answer in calls:
            print(f"  {name}({arguments}) = {answer}", file=sys.stderr)
        sys.exit(1)
    print("host flush: the new book flushed before its rename, its folder after")


if __name__ == "__main__":
    main()
