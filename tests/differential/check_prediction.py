#!/usr/bin/env python3
"""The check foresees the run: on the generated folders of the differential
test, `trovelin --check` (and `--check --new-only`) must leave the folder
exactly as it was (names, bytes, modes, modification times). Where the run
that follows fails, the check ends with its status and names the failure
that the run reports (its number, message and address). Where the run goes
through, the check names the number of entries that it appends and ends
with 1 when it appends some and the list makes wrong entries (a whole
export, a quoted name cut at its comma, an LF inside a line, an address
without "@", an empty name), else with 0.

    python3 check_prediction.py PATH-TO-TROVELIN [--cases N] [--seed S] [--only K]

Prints the number of cases compared; exits 1 on the first few disagreements.
"""

from __future__ import annotations

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from typing import Dict, List, Tuple

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_differential  # noqa: E402

TIMEOUT_SECONDS = 20
REPORT = re.compile(rb"\r\n(.+) in module TROVELIN at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n")
WOULD_END = re.compile(rb'trovelin: the run would end with (\d+) "(.+)" at ([0-9A-F]{4}:[0-9A-F]{4})'
                       rb" \(.+\): .+\n")
WOULD_IMPORT = re.compile(rb"trovelin: address\.csv: (\d+) contacts? would be imported into "
                          rb"addrbook\.nv \(\d+ skipped, \d+ already in the book[^)]*\)"
                          rb"(; nothing to add: the run would change no file)?"
                          rb"(; \d+ findings? means? wrong entries, so the status is 1)?\n")
# What the run itself says of a list that makes wrong entries.
WRONG_NOTES = re.compile(rb"^trovelin: address\.csv(:\d+)?: (the header has \d+ columns|the name .* "
                         rb"was cut at the comma inside its quotes|mixed line ends)", re.M)


def makes_wrong_entries(inputs: run_differential.Inputs, stderr: bytes) -> bool:
    """Whether a run that went through, saying `stderr`, made entries that
    are not what the list meant."""
    if WRONG_NOTES.search(stderr):
        return True
    model = run_differential.model
    contacts = inputs.get(model.CONTACTS) or b""
    read = model.read_unix_lines if model.has_unix_line_ends(contacts) else model.read_lines
    lines = read(contacts)
    first_empty = next((i for i, line in enumerate(lines) if not line), len(lines))
    for line in lines[1:first_empty]:
        name, _, email = line.partition(b",")
        if email and (b"@" not in email or not name.strip(b" \t")):
            return True
    return False


def state(folder: str) -> Dict[str, Tuple[bytes, int, int]]:
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        with open(path, "rb") as f:
            out[name] = (f.read(), info.st_mode, info.st_mtime_ns)
    return out


def run(program: str, folder: str, words: List[str]) -> subprocess.CompletedProcess:
    return subprocess.run([program] + words, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS)


def entries(data: bytes) -> int:
    return data.count(b"\r\nType:Entry\r\n") + data.startswith(b"Type:Entry\r\n")


def compare(program: str, inputs: run_differential.Inputs, new_only: bool,
            statuses: Dict[int, int]) -> List[str]:
    problems = []
    with tempfile.TemporaryDirectory(prefix="trovelin-check-") as folder:
        for name, data in inputs.items():
            if data is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        before = state(folder)
        extra = ["--new-only"] if new_only else []
        check = run(program, folder, ["--check"] + extra)
        if state(folder) != before:
            problems.append("the check changed the folder")
        if check.stderr:
            problems.append("the check wrote to standard error: %r" % check.stderr[:200])
        lines = check.stdout.splitlines(keepends=True)
        if not lines or any(not line.startswith(b"trovelin: ") for line in lines):
            problems.append("not all lines are diagnostics: %r" % check.stdout[:300])
            return problems
        # The book as the run copies it: every line ended with CR LF.
        model = run_differential.model
        book = inputs.get(model.BOOK) or b""
        read = model.read_unix_lines if model.has_unix_line_ends(book) else model.read_lines
        book_before = model.write_lines(read(book))
        real = run(program, folder, extra)
        last = lines[-1]
        if real.returncode == 0:
            would = WOULD_IMPORT.fullmatch(last)
            with open(os.path.join(folder, run_differential.model.BOOK), "rb") as f:
                after = f.read()
            # A run that adds nothing leaves the book as it was, line ends and all.
            added = 0 if after == book else entries(after) - entries(book_before)
            if would is None or int(would.group(1)) != added:
                problems.append("predicted %r, the run appended %d entries" % (last, added))
            if added == 0 and state(folder) != before:
                problems.append("the run added nothing but changed the folder")
            expected = 1 if added and makes_wrong_entries(inputs, real.stderr) else 0
        else:
            expected = real.returncode
        if check.returncode != expected:
            problems.append("the check ended with %d, not %d: the run ended with %d (%r; %r)" % (
                check.returncode, expected, real.returncode, last, real.stdout[-120:]))
            return problems
        statuses[check.returncode] = statuses.get(check.returncode, 0) + 1
        if real.returncode != 0:
            would = WOULD_END.fullmatch(last)
            reports = REPORT.findall(real.stdout)
            if would is None or not reports or (int(would.group(1)), would.group(2),
                                                 would.group(3)) != (
                                                     real.returncode, *reports[-1]):
                problems.append("predicted %r, the run reported %r" % (last, real.stdout))
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", type=int, default=None)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    numbers = [args.only] if args.only is not None else range(args.cases)
    compared = failed = 0
    statuses: Dict[int, int] = {}
    for number in numbers:
        kind, inputs = run_differential.generate(random.Random("%d:%d" % (args.seed, number)))
        # Every third case with --new-only, which changes what is appended.
        new_only = number % 3 == 2
        problems = compare(program, inputs, new_only, statuses)
        compared += 1
        if problems:
            failed += 1
            print("case %d (%s%s, --seed %d --only %d):" % (
                number, kind, ", --new-only" if new_only else "", args.seed, number))
            for problem in problems:
                print("  " + problem)
            if failed >= 10:
                break
    print("check prediction: %d cases compared, %d disagreed; the statuses foreseen: %s" % (
        compared, failed, ", ".join("%d: %d" % item for item in sorted(statuses.items()))))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
