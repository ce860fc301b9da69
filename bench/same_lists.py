#!/usr/bin/env python3
"""Compares what two builds of trovelin make of the same exports.

Usage: same_lists.py OLD NEW [--random COUNT] [--seed SEED]

Runs `--prepare EXPORT -o -` of both programs, with several sets of options,
on every export among the test fixtures and the examples, then on COUNT
random CSV exports (default 2000; seeded, so the same each time): made of
the bytes that the reader treats apart (quotes, separators, CR, LF, 0x1A,
" ::: ", bytes that are not UTF-8) and of runs of plain records, some read
from standard input. The list, standard error and the status must be the
same byte for byte; the first differences are shown. A change meant to make
the prepare step faster must leave them so. Exit status 1 when any differs.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPTION_SETS = [[], ["--all-addresses"], ["--encoding=CP850"],
               ["--encoding=ISO-8859-2", "--all-addresses"],
               ["--name-column=1", "--email-column=2"], ["--input-encoding=CP1252"]]
PIECES = [b'"', b",", b";", b"\t", b"\r", b"\n", b"\r\n", b"\x1a", b" ::: ", b"a@b.co",
          b"x.y@ex.org", b"Ann", b"Lee", b" ", b'""', b"\xc3\xa9", b"\xe9", b"\x00", b"<", b">",
          b"(", b")", b"mailto:", b"Name", b"E-mail", b"Email Address", b"First Name",
          b"Last Name", b"E-mail 1 - Value", b"Display Name", b"@", b".", b"/o=x/cn=y", b"EX",
          b"E-mail 1 - Type", b"zz" * 40, b"\xef\xbb\xbf"]
HEADERS = [b"Name,E-mail\r\n", b"First Name,Last Name,E-mail Address\n", b"Name;Email\n",
           b"Display Name\tE-mail Address\tNotes\n",
           b"Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value\r\n", b""]


def fixtures():
    found = []
    for folder in ("tests/exports/fixtures", "examples"):
        for path, _, names in os.walk(os.path.join(ROOT, folder)):
            found += [os.path.join(path, name) for name in sorted(names)
                      if name.endswith((".csv", ".vcf", ".ldif", ".txt"))]
    return sorted(found)


def random_export(rng):
    if rng.random() < 0.3:
        # Records that a block scan reads, with a piece planted now and then.
        rows = []
        for number in range(rng.randint(1, 400)):
            rows.append(b"%s,%s,\"%s\",x%d@ex.org%s" % (
                rng.choice([b"Ann", b'Bo "B"', b'"Q, R"', b"", b"J\xc3\xbcrg"]),
                rng.choice([b"a", b"", b"b c"]), rng.choice([b"n", b"m\nl", b'q""q']), number,
                rng.choice([b"", b" ::: y@z.io", b" ::: bad"])))
        data = (b"Name,Given Name,Notes,E-mail\r\n" + b"\r\n".join(rows) +
                rng.choice([b"", b"\r\n", b"\n\x1a"]))
        if rng.random() < 0.2:
            at = rng.randrange(len(data))
            data = data[:at] + rng.choice(PIECES) + data[at:]
        return data
    return rng.choice(HEADERS) + b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 300)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--random", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    differ = 0

    def compare(path, options, label, stdin=None):
        nonlocal differ
        outcomes = []
        for program in (args.old, args.new):
            done = subprocess.run([program, "--prepare", path, "-o", "-"] + options,
                                  input=stdin, capture_output=True, timeout=120, check=False)
            outcomes.append((done.returncode, done.stdout, done.stderr))
        if outcomes[0] == outcomes[1]:
            return
        differ += 1
        if differ > 10:
            return
        print("differs:", label, " ".join(options))
        for what, index in (("status", 0), ("list", 1), ("standard error", 2)):
            old, new = outcomes[0][index], outcomes[1][index]
            if old != new:
                print("  %s: %r\n  %s  %r" % (what, old[:300], " " * len(what), new[:300]))

    exports = fixtures()
    for path in exports:
        for options in OPTION_SETS:
            compare(path, options, os.path.relpath(path, ROOT))
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as scratch:
        for number in range(args.random):
            data = random_export(rng)
            path = os.path.join(scratch, "export%d.csv" % number)
            with open(path, "wb") as export:
                export.write(data)
            compare(path, rng.choice(OPTION_SETS[:4]), "random export %d" % number)
            if rng.random() < 0.1:
                compare("-", [], "random export %d on standard input" % number, stdin=data)
            os.unlink(path)
    print("%d fixtures with %d sets of options, %d random exports: %d differ"
          % (len(exports), len(OPTION_SETS), args.random, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
