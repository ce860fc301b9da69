#!/usr/bin/env python3
"""Makes realistic faults in the program, one at a time, and shows that the tests catch each.

Usage: fault_check.py [--jobs N] [--only PATTERN] [--keep] [--list] [--applies-only]

The faults are in tests/faults/fault_list.txt (its head says how one is
written): each is a text in one source file and what it becomes, with the
tests that must catch it. This script copies the source tree into a scratch
folder, builds the program and its tests there once, runs every test the
faults name on the unchanged copy (all must pass), then for each fault in
turn changes its file, builds again (only what the change touches), runs
its tests, and puts the file back. It fails, naming the fault and the file,
when a fault's text no longer stands exactly once in its file, when a
fault does not build, and when a fault's tests all pass.

--applies-only checks only that every fault's text stands once in its
file, in this tree, without building (a CTest test runs it, so that a
change that moves the code a fault changes is seen at once). --only runs
the faults whose title or file the regular expression PATTERN finds. The scratch folder is removed at the end
unless --keep is given.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIST = os.path.join(ROOT, "tests", "faults", "fault_list.txt")
# What the tests of the faults need built: the program and the test binary.
TARGETS = ["trovelin", "trovelin_tests"]


class Fault:
    def __init__(self, title, line):
        self.title = title
        self.line = line  # where it starts in the list
        self.file = None
        self.tests = None  # a GoogleTest filter
        self.ctest = None  # a CTest regular expression
        self.before = []
        self.after = []

    def text(self, lines):
        return "".join(line + "\n" for line in lines)

    def name(self):
        return f"\"{self.title}\" ({self.file})"


def read_list(path):
    faults = []
    problems = []
    fault = None
    with open(path, encoding="utf-8") as listed:
        for number, raw in enumerate(listed, start=1):
            line = raw.rstrip("\n")
            if line.startswith("#") or not line.strip():
                continue
            if line.startswith("== "):
                fault = Fault(line[3:].strip(), number)
                faults.append(fault)
                continue
            if fault is None:
                problems.append(f"{path}:{number}: a line before the first fault")
                continue
            key, _, value = line.partition(": ")
            if key in ("file", "tests", "ctest") and value:
                setattr(fault, key, value.strip())
            elif line == "-" or line.startswith("- "):
                if fault.after:
                    problems.append(f"{path}:{number}: a \"-\" line after the \"+\" lines")
                fault.before.append(line[2:])
            elif line == "+" or line.startswith("+ "):
                fault.after.append(line[2:])
            else:
                problems.append(f"{path}:{number}: not a line of a fault: {line!r}")
    for fault in faults:
        if not fault.file or not fault.before or not (fault.tests or fault.ctest):
            problems.append(f"{path}:{fault.line}: \"{fault.title}\" lacks its file, its text "
                            "or its tests")
    titles = [fault.title for fault in faults]
    for title in sorted({t for t in titles if titles.count(t) > 1}):
        problems.append(f"{path}: \"{title}\" twice")
    return faults, problems


def applies(fault, tree):
    """None when the fault's text stands once in its file, else why not."""
    path = os.path.join(tree, fault.file)
    if not os.path.exists(path):
        return f"the fault {fault.name()}: no such file"
    with open(path, encoding="utf-8") as source:
        count = source.read().count(fault.text(fault.before))
    if count != 1:
        return (f"the fault {fault.name()} no longer applies: its text stands {count} times "
                "in the file (bring it up to date in tests/faults/fault_list.txt)")
    return None


def run(command, cwd):
    # A test may print the bytes of a fault, which need be no UTF-8.
    result = subprocess.run(command, cwd=cwd, text=True, errors="replace",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout


def copy_tree(destination):
    def ignore(folder, names):
        if os.path.abspath(folder) == ROOT:
            return [n for n in names if n == ".git" or n.startswith("build") or n == "out"]
        return []
    shutil.copytree(ROOT, destination, ignore=ignore, symlinks=True)


def build(build_folder, jobs):
    return run(["cmake", "--build", build_folder, "--parallel", str(jobs), "--target", *TARGETS],
               build_folder)


def run_tests(build_folder, fault, jobs):
    """The tests of `fault` that failed (empty when all passed)."""
    failed = []
    if fault.tests:
        binary = os.path.join(build_folder, "tests", "trovelin_tests")
        status, output = run([binary, f"--gtest_filter={fault.tests}", "--gtest_brief=1"],
                             build_folder)
        if status != 0:
            names = [line.split("]", 1)[1].strip().split(" ")[0] for line in output.splitlines()
                     if line.startswith("[  FAILED  ]") and "." in line]
            failed += sorted(set(names)) or [f"trovelin_tests (status {status})"]
        elif "[  PASSED  ] 0 tests" in output or "0 tests from 0 test suites" in output:
            raise SystemExit(f"fault check: the filter of {fault.name()} selects no test: "
                             f"{fault.tests}")
    if fault.ctest:
        status, output = run(["ctest", "--test-dir", build_folder, "-R", fault.ctest,
                              "-j", str(jobs), "--no-tests=error"], build_folder)
        if status != 0:
            if "No tests were found" in output:
                raise SystemExit(f"fault check: the CTest tests of {fault.name()} are not "
                                 f"there: {fault.ctest}")
            failed.append(f"ctest -R '{fault.ctest}'")
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", metavar="PATTERN",
                        help="run only the faults whose title or file this regular expression finds")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    parser.add_argument("--applies-only", action="store_true",
                        help="check that every fault applies to this tree, and stop")
    args = parser.parse_args()

    faults, problems = read_list(LIST)
    if args.only:
        only = re.compile(args.only)
        faults = [f for f in faults if only.search(f.title) or only.search(f.file)]
    if args.list:
        for fault in faults:
            print(f"{fault.file}: {fault.title}")
        return 0
    problems += [p for p in (applies(fault, ROOT) for fault in faults) if p]
    if problems:
        print("fault check: FAILED")
        for problem in problems:
            print(f"  {problem}")
        return 1
    if args.applies_only:
        print(f"fault check: each of the {len(faults)} faults applies to the tree")
        return 0

    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="trovelin-faults.")
    source = os.path.join(scratch, "src")
    build_folder = os.path.join(scratch, "build")
    try:
        copy_tree(source)
        print(f"fault check: {len(faults)} faults, building a copy in {scratch}", flush=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        status, output = run(["cmake", "-S", source, "-B", build_folder, *generator,
                              "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"], scratch)
        if status != 0:
            print(output[-5000:])
            raise SystemExit("fault check: configuring the copy failed")
        status, output = build(build_folder, args.jobs)
        if status != 0:
            print(output[-5000:])
            raise SystemExit("fault check: the unchanged copy does not build")
        for fault in faults:
            failed = run_tests(build_folder, fault, args.jobs)
            if failed:
                raise SystemExit(f"fault check: the unchanged copy fails the tests of "
                                 f"{fault.name()}: {', '.join(failed)}")
        print(f"  unchanged: every test of the faults passes "
              f"({time.monotonic() - started:.0f} s)", flush=True)

        for fault in faults:
            path = os.path.join(source, fault.file)
            with open(path, encoding="utf-8") as original:
                pristine = original.read()
            try:
                with open(path, "w", encoding="utf-8") as changed:
                    changed.write(pristine.replace(fault.text(fault.before),
                                                   fault.text(fault.after), 1))
                status, output = build(build_folder, args.jobs)
                if status != 0:
                    print(output[-3000:])
                    problems.append(f"the fault {fault.name()} does not build")
                    print(f"  DOES NOT BUILD  {fault.file}: {fault.title}", flush=True)
                    continue
                failed = run_tests(build_folder, fault, args.jobs)
            finally:
                with open(path, "w", encoding="utf-8") as restored:
                    restored.write(pristine)
            if failed:
                shown = ", ".join(failed[:3]) + (f" and {len(failed) - 3} more"
                                                 if len(failed) > 3 else "")
                print(f"  caught  {fault.file}: {fault.title}\n          by {shown}", flush=True)
            else:
                problems.append(f"the fault {fault.name()} passes its tests "
                                f"({fault.tests or ''} {fault.ctest or ''})")
                print(f"  PASSES  {fault.file}: {fault.title}", flush=True)
    finally:
        if args.keep:
            print(f"fault check: the copy stays in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    elapsed = time.monotonic() - started
    if problems:
        print(f"fault check: FAILED ({elapsed:.0f} s)")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print(f"fault check: each of the {len(faults)} faults is caught ({elapsed:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
