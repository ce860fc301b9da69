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

Above platform/ the code is the same on every host: it includes no system
header (only the C++ standard library's and the compiler's SIMD headers),
tests no host macro (_WIN32, __linux__, ...), and of platform/ it includes
the interface alone, never a host's own header. Inside platform/ the
hosts are folders of their own, platform/posix/ and platform/win32/: a
host's header is included by its own folder and by native_dos.h, which
names the host a build uses, and by nothing else.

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
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]*)>')
HOST_MACRO = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b'
                        r'(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__CYGWIN__|_MSC_VER|__MINGW32__)\b')
# The headers of platform/ that the layers above may include: the interface.
PLATFORM_INTERFACE = {
    "platform/dos.h",
    "platform/dry_run_dos.h",
    "platform/native_dos.h",
    "platform/standard_streams.h",
    "platform/start_folder.h",
}
# The hosts' folders, and the one interface header that chooses between them.
HOST_FOLDERS = ("platform/posix/", "platform/win32/")
HOST_CHOOSER = "platform/native_dos.h"
# The C++ standard library's headers (the C ones in their <c...> form).
STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
""".split())
# The compiler's SIMD intrinsics: the same on every host of the processor.
SIMD_HEADER = re.compile(r"^[a-z]*intrin\.h$")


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
                        found = line_refusal(line, relative, own_rank)
                        if found:
                            yield relative, number, found[0], found[1]


def line_refusal(line, including, own_rank):
    """(what the line names, why it is refused), or None."""
    match = INCLUDE.match(line)
    if match:
        included = match.group(1)
        reason = reason_to_refuse(included, including, own_rank)
        return (f'#include "{included}"', reason) if reason else None
    if own_rank == 0:
        return None
    match = SYSTEM_INCLUDE.match(line)
    if match:
        header = match.group(1)
        if header in STANDARD_HEADERS or SIMD_HEADER.match(header):
            return None
        return (f"#include <{header}>", "a system header above platform/")
    match = HOST_MACRO.match(line)
    if match:
        return (match.group(1), "a host macro above platform/")
    return None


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
    if rank == 0 and own_rank > 0 and included not in PLATFORM_INTERFACE:
        return "a host's own header above platform/ (only the interface may be included)"
    host = next((h for h in HOST_FOLDERS if included.startswith(h)), None)
    if host and not including.startswith(host) and including != HOST_CHOOSER:
        return f"a header of {host} outside its host (only {HOST_CHOOSER} names one)"
    return None


def check(root):
    found = list(refusals(root))
    for relative, number, named, reason in found:
        print(f"{relative}:{number}: {named} ({reason})")
    if found:
        print(f"layer check: {len(found)} line(s) break the layers "
              f"(order: {' < '.join(LAYERS)} < runtime/main.cc)")
        return 1
    print(f"layer check: no upward include ({' < '.join(LAYERS)} < runtime/main.cc)")
    return 0


def self_test():
    """The check refuses what it should, on small trees of its own."""
    cases = [
        # (files and their includes, expected exit status)
        ({"linefile/a.h": ['errors/run_error.h', 'platform/dos.h', 'linefile/b.h']}, 0),
        ({"runtime/main.cc": ['platform/native_dos.h', 'runtime/start_run.h']}, 0),
        ({"runtime/main.cc": ['platform/posix/dos.h']}, 1),
        ({"import/a.cc": ['platform/win32/dos.h']}, 1),
        ({"platform/posix/dos.cc": ['platform/posix/dos.h', '<unistd.h>', '#ifdef _WIN32']}, 0),
        ({"platform/native_dos.h": ['platform/posix/dos.h', 'platform/win32/dos.h']}, 0),
        ({"platform/win32/a.cc": ['platform/win32/text.h', 'platform/dos.h']}, 0),
        ({"platform/posix/a.cc": ['platform/win32/text.h']}, 1),
        ({"platform/win32/a.cc": ['platform/posix/paths.h']}, 1),
        ({"platform/dry_run_dos.cc": ['platform/posix/dos.h']}, 1),
        ({"linefile/a.cc": ['<string>', '<cstdint>', '<emmintrin.h>']}, 0),
        ({"runtime/a.cc": ['<unistd.h>']}, 1),
        ({"runtime/main.cc": ['<windows.h>']}, 1),
        ({"errors/a.cc": ['<fcntl.h>']}, 1),
        ({"text/a.cc": ['<sys/stat.h>']}, 1),
        ({"import/a.cc": ['<io.h>']}, 1),
        ({"runtime/a.cc": ['#ifdef _WIN32']}, 1),
        ({"linefile/a.h": ['#if defined(__linux__)']}, 1),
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
                        if included.startswith(("<", "#")):
                            out.write(f"{included}\n" if included.startswith("#")
                                      else f"#include {included}\n")
                        else:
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
