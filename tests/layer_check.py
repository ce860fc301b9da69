#!/usr/bin/env python3
"""Refuses an #include that reaches up the layers of the program.

Usage: layer_check.py SOURCE_ROOT
       layer_check.py --self-test

The program's folders are layers, bottom-up: platform, errors, text,
linefile, import, exports, runtime, and runtime/main.cc on top of them all. A file
may include headers of its own folder and of the folders below it, nothing
else: not a folder above, not the tests, not a header without a folder.
The link graph cannot refuse a header that needs no symbol, so the includes
are read here, one by one.

Prints each refused include as FILE:LINE: #include "..." (why) and exits 1
when there is one; exits 0 and prints a one-line summary when there is none.
"""

import os
import re
import sys
import tempfile

LAYERS = ["platform", "errors", "text", "linefile", "import", "exports", "runtime"]
# The program itself sits above every folder, runtime included.
TOP_FILES = {"runtime/main.cc": len(LAYERS)}
SOURCE_SUFFIXES = (".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def rank_of_file(relative_path):
    if relative_path in TOP_FILES:
        return TOP_FILES[relative_path]
    return LAYERS.index(relative_path.split("/", 1)[0])


def refusals(root):
    """Yields (file, line number, included path, reason), sorted by file."""
    for layer in LAYERS:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        for directory, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                own_rank = rank_of_file(relative)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        reason = reason_to_refuse(included, relative, own_rank)
                        if reason:
                            yield relative, number, included, reason


def reason_to_refuse(included, including, own_rank):
    if included in TOP_FILES:
        return "the program's top file is included by nothing"
    folder = included.split("/", 1)[0] if "/" in included else None
    if folder is None:
        return "a header is named with its folder"
    if folder not in LAYERS:
        return f"'{folder}/' is not a layer of the program"
    rank = LAYERS.index(folder)
    if rank > own_rank:
        above = LAYERS[own_rank] if own_rank < len(LAYERS) else including
        return f"{folder}/ is above {above}/"
    return None


def check(root):
    found = list(refusals(root))
    for relative, number, included, reason in found:
        print(f'{relative}:{number}: #include "{included}" ({reason})')
    if found:
        print(f"layer check: {len(found)} include(s) reach up the layers "
              f"(order: {' < '.join(LAYERS)} < runtime/main.cc)")
        return 1
    print(f"layer check: no upward include ({' < '.join(LAYERS)} < runtime/main.cc)")
    return 0


def self_test():
    """The check refuses what it should, on small trees of its own."""
    cases = [
        # (files and their includes, expected exit status)
        ({"linefile/a.h": ['errors/run_error.h', 'platform/dos.h', 'linefile/b.h']}, 0),
        ({"runtime/main.cc": ['platform/host_dos.h', 'runtime/start_run.h']}, 0),
        ({"linefile/a.h": ['runtime/run_error.h']}, 1),
        ({"text/a.cc": ['import/import_run.h']}, 1),
        ({"platform/a.cc": ['errors/run_error.h']}, 1),
        ({"errors/a.cc": ['tests/support/simulated_dos.h']}, 1),
        ({"import/a.cc": ['a.h']}, 1),
        ({"runtime/a.cc": ['runtime/main.cc']}, 1),
    ]
    failures = 0
    for files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for relative, includes in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as out:
                    out.write("// a file\n")
                    for included in includes:
                        out.write(f'#include "{included}"\n')
            with open(os.devnull, "w", encoding="utf-8") as quiet:
                saved, sys.stdout = sys.stdout, quiet
                try:
                    status = check(root)
                finally:
                    sys.stdout = saved
        if status != expected:
            failures += 1
            print(f"self-test: {files} gave {status}, expected {expected}")
    print(f"layer check self-test: {len(cases) - failures} of {len(cases)} cases right")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    return check(argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
