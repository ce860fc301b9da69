#!/usr/bin/env python3
"""Breaks the program's report formatting and shows that the tests notice.

Usage: report_mutation_check.py [--jobs N] [--keep]

The tests build the report bytes they expect on their own
(tests/support/expected_report.h), so a fault in the program's report
builder must fail them. This script copies the source tree into a scratch
folder, builds it and runs every test once as it is (all must pass), then,
for each mutation below in turn, changes the report builder of the copy,
rebuilds, runs every test again and names the suites that failed. It fails
when a suite that checks reports still passes under a mutation, when a
mutation no longer applies (the code it changes has moved: update the
mutation here), or when the unchanged copy does not pass.

A suite is a GoogleTest test suite (the name before the dot) or a CTest test
of its own (differential_model, syscall_faults, file_safety). The scratch
folder is removed at the end unless --keep is given. It takes a few minutes:
one full build and three runs of the tests.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPORT_SOURCE = "runtime/report_run_error.cc"

# (what it breaks, the text in REPORT_SOURCE, what it becomes)
MUTATIONS = [
    ("lower-case hexadecimal digits in the address",
     '"0123456789ABCDEF"', '"0123456789abcdef"'),
    ("a missing space after \"address\"",
     '" at address "', '" at address"'),
]

# Every suite that checks the bytes of a report, and so must fail under each
# mutation.
REPORT_SUITES = [
    "RunErrorReportTest",   # the report builder itself, literal bytes
    "RunFrameTest",         # whole runs on the simulated DOS: report, prompt
    "ImportRunFailures",    # each step's failure and its report
    "ImportRunCallSites",   # the address each call site gives
    "ImportRunWhole",       # whole imports, leftovers that stop the write-back
    "ContactConversion",    # the lines that stop the import
    "StringSpaceLimits",    # out of string space in each pass
    "FolderLockTest",       # one run at a time in a folder
    "UnsafeFileTest",       # links, devices and other files refused
    "FailureSweepTest",     # every failure of every call, reports parsed
    "HostRunTest",          # whole runs of the built program on the host
    "TerminalPromptTest",   # the report and the key prompt in a real terminal
    "differential_model",   # the program against the Python model
    "syscall_faults",       # every system call made to fail, from outside
    "file_safety",          # whole runs in folders shaped as users keep them
]


def run(command, cwd, quiet=True):
    result = subprocess.run(command, cwd=cwd, text=True,
                            stdout=subprocess.PIPE if quiet else None,
                            stderr=subprocess.STDOUT if quiet else None)
    return result.returncode, (result.stdout or "")


def suite_of(test_name):
    # "Prefix/Suite.Name/3" and "Suite.Name" give "Suite"; other names stay.
    if "." not in test_name:
        return test_name
    return test_name.split(".", 1)[0].split("/")[-1]


def failed_tests(build):
    path = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [line.strip().split(":", 1)[1] for line in log if ":" in line]


def run_tests(build, jobs):
    status, output = run(["ctest", "--test-dir", build, "-j", str(jobs)], cwd=build)
    failed = failed_tests(build) if status != 0 else []
    if status != 0 and not failed:
        print(output[-3000:])
        raise SystemExit("report mutation check: ctest failed without naming a test")
    return failed


def build_tree(build, jobs):
    status, output = run(["cmake", "--build", build, "--parallel", str(jobs)], cwd=build)
    if status != 0:
        print(output[-5000:])
        raise SystemExit("report mutation check: the build failed")


def copy_tree(destination):
    def ignore(folder, names):
        if os.path.abspath(folder) == ROOT:
            return [n for n in names if n == ".git" or n.startswith("build") or n == "out"]
        return []
    shutil.copytree(ROOT, destination, ignore=ignore, symlinks=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="trovelin-mutation.")
    source = os.path.join(scratch, "src")
    build = os.path.join(scratch, "build")
    problems = []
    try:
        copy_tree(source)
        report_path = os.path.join(source, REPORT_SOURCE)
        with open(report_path, encoding="utf-8") as original:
            pristine = original.read()
        for what, before, _ in MUTATIONS:
            if pristine.count(before) != 1:
                problems.append(f"mutation '{what}': {before} is not once in {REPORT_SOURCE}")
        if problems:
            raise SystemExit("\n".join(problems))

        print(f"report mutation check: building a copy in {scratch}", flush=True)
        status, output = run(["cmake", "-S", source, "-B", build,
                              "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], cwd=scratch)
        if status != 0:
            print(output[-5000:])
            raise SystemExit("report mutation check: configuring the copy failed")
        build_tree(build, args.jobs)
        failed = run_tests(build, args.jobs)
        if failed:
            raise SystemExit("report mutation check: the unchanged copy fails: " +
                             ", ".join(failed))
        print("  unchanged: every test passes", flush=True)

        for what, before, after in MUTATIONS:
            with open(report_path, "w", encoding="utf-8") as mutated:
                mutated.write(pristine.replace(before, after))
            build_tree(build, args.jobs)
            failed_suites = sorted({suite_of(name) for name in run_tests(build, args.jobs)})
            print(f"  {what}:", flush=True)
            for suite in REPORT_SUITES:
                caught = suite in failed_suites
                print(f"    {'fails ' if caught else 'PASSES'}  {suite}")
                if not caught:
                    problems.append(f"{suite} passes with {what}")
            others = [s for s in failed_suites if s not in REPORT_SUITES]
            if others:
                print(f"    also failing: {', '.join(others)}")
        with open(report_path, "w", encoding="utf-8") as restored:
            restored.write(pristine)
    finally:
        if args.keep:
            print(f"report mutation check: the copy stays in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    if problems:
        print("report mutation check: FAILED")
        for problem in problems:
            print(f"  {problem}")
        return 1
    print(f"report mutation check: each of the {len(REPORT_SUITES)} report suites "
          f"fails under each of the {len(MUTATIONS)} mutations")
    return 0


if __name__ == "__main__":
    sys.exit(main())
