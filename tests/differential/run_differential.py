#!/usr/bin/env python3
"""Differential test: runs trovelin on thousands of generated folders and
compares every outcome with the model in model.py.

    python3 run_differential.py PATH-TO-TROVELIN [--cases N] [--seed S] [--only K]

Each case is a fresh temporary folder holding some of addrbook.nv,
address.csv and a stale tmpaddr.txt.  The program runs there with standard
input from /dev/null; its standard output, standard error (must be empty),
exit status, the bytes of the three files (or their absence) and the list of
files left in the folder must all agree with the model.  A disagreement is
printed in a few lines, and the case's files (inputs, expected and actual
outputs) are kept in a folder named in the message.  A case is reproducible
on its own with the same --seed and --only K.

The string space limit is only known roughly to the model: a case whose
estimate comes within SPACE_MARGIN of it may end either as the model says or
with "Out of string space", if that failure leaves the files as it must; a
case far beyond it must end with that failure.
"""

from __future__ import annotations

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from typing import Callable, Dict, List, Optional, Tuple

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402

SPACE_MARGIN = 3000
TIMEOUT_SECONDS = 10
FILES = (model.BOOK, model.CONTACTS, model.WORK)

Inputs = Dict[str, Optional[bytes]]


# ---------------------------------------------------------------------------
# Generators.  Each one takes a random.Random and returns file contents.

SOUP_SYMBOLS = [b"a", b"b", b",", b" ", b"\r", b"\n", b"\x00", b"\x1a"]


def soup(rng: random.Random, size: Optional[int] = None) -> bytes:
    """Random bytes, dense in the bytes the line rules and the split care about."""
    weights = [rng.choice((0, 1, 1, 3, 8)) for _ in SOUP_SYMBOLS]
    weights[-1] = rng.choice((0, 0, 0.02, 0.2))  # Ctrl-Z cuts the data short: keep it rare
    if not any(weights):
        weights[0] = 1
    other = rng.choice((0, 0, 0.05, 0.5))  # now and then any byte at all
    if size is None:
        size = rng.choice((rng.randint(0, 12), rng.randint(0, 200), rng.randint(0, 3000)))
    out = bytearray()
    symbols = SOUP_SYMBOLS + [None]
    for symbol in rng.choices(symbols, weights + [other], k=size):
        out += symbol if symbol is not None else bytes([rng.randrange(256)])
    return bytes(out)


# Line ends a file may use, including the odd ones the reader must take apart.
ODD_ENDS = [b"\n\r", b"\r\r\n", b"\r\x00\n", b"\n\x00\r", b"\n\n\r\n", b"\r\n\x00"]

FIRST_NAMES = ["Ann", "Bob", "Marta", "Owen", "Li", "José", "Zoë", "Ærø", "李", "Ðora",
               "Anne-Marie", "O'Neil", "", " Ann", "Ann "]
LAST_NAMES = ["Quill", "Brandt", "Wei", "Müller", "Núñez", "伟", "Smith Jr.", "", "van der Berg"]
DOMAINS = ["example.org", "x.org", "mail.example.net", "host", "exämple.de"]
HEADERS = [b"First Name,Last Name,E-mail Address,Phone", b"Name,E-mail Address",
           b"Name,Email", b"name,mail", b"Display Name,E-mail,Notes", b'"Name","E-mail Address"',
           b",", b"Name,"]


def person(rng: random.Random) -> Tuple[str, str, str]:
    first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
    local = (first + "." + last).strip(". ").lower().replace(" ", "") or "someone"
    return first, last, "%s@%s" % (local, rng.choice(DOMAINS))


def contact_row(rng: random.Random) -> bytes:
    """One line of a contact list as exports write them."""
    first, last, mail = person(rng)
    shapes = [
        lambda: "%s %s,%s" % (first, last, mail),
        lambda: "%s,%s,%s,+1 555 %04d" % (first, last, mail, rng.randrange(10000)),
        lambda: '"%s, %s",%s' % (last, first, mail),
        lambda: '"%s %s","%s"' % (first, last, mail),
        lambda: "%s %s," % (first, last),  # no address: skipped
        lambda: ",",
        lambda: ",%s" % mail,
        lambda: "%s , %s" % (first, mail),
        lambda: "%s,%s,,," % (first, mail),
        lambda: "%s,%s;%s" % (first, mail, person(rng)[2]),
        lambda: "%s %s,%s\t" % (first, last, mail),
    ]
    return rng.choice(shapes)().encode("utf-8")


def bad_row(rng: random.Random) -> bytes:
    """A line that stops the import with error 5 if the split reaches it."""
    first, last, _ = person(rng)
    return rng.choice(["%s %s" % (first, last), "   ", "\t"]).encode("utf-8")


def join_lines(rng: random.Random, lines: List[bytes]) -> bytes:
    """Joins lines with one line-end style for the file, as a real file would."""
    style = rng.choices(["crlf", "cr", "lf", "mixed", "odd"], [60, 10, 12, 10, 8])[0]
    ends = {"crlf": [b"\r\n"], "cr": [b"\r"], "lf": [b"\n"],
            "mixed": [b"\r\n", b"\r", b"\n"], "odd": [b"\r\n"] * 4 + ODD_ENDS}[style]
    out = bytearray()
    for i, line in enumerate(lines):
        out += line
        if i < len(lines) - 1 or rng.random() < 0.7:  # the last line may have no end
            out += rng.choice(ends)
    if rng.random() < 0.05:
        out += b"\x1a" + (rng.choice((b"", b"trailing,garbage\r\n")))
    return bytes(out)


def contact_list(rng: random.Random, pad: int = 0) -> bytes:
    """A contact list; with `pad`, each row carries that many more bytes of notes."""
    lines = [rng.choice(HEADERS)] if rng.random() < 0.95 else []
    if rng.random() < 0.12:
        count = rng.randint(95, 102)  # around the 100 contacts a run takes
    else:
        count = rng.choice((0, 1, 2, rng.randint(0, 12), rng.randint(0, 40)))
    lines += [contact_row(rng) + b"," + b"n" * rng.randint(0, 2 * pad) if pad else contact_row(rng)
              for _ in range(count)]
    if rng.random() < 0.08:
        lines.insert(rng.randint(0, len(lines)), bad_row(rng))
    if pad and rng.random() < 0.3:
        # Long lines past a blank line: loaded and kept, never split.
        lines += [b""] + [b"x" * pad for _ in range(rng.randint(0, 60000 // pad))]
    if lines and rng.random() < 0.1:
        # A blank line ends the list; what follows is never looked at.
        at = rng.randint(0, len(lines))
        lines[at:at] = [b"", b"Notes without a comma"]
    if lines and rng.random() < 0.1:
        lines[0] = b"\xef\xbb\xbf" + lines[0]  # a byte-order mark
    text = join_lines(rng, lines)
    if rng.random() < 0.03:
        # A UTF-16LE export: a NUL after every ASCII byte.
        text = b"\xff\xfe" + text.decode("utf-8", "replace").encode("utf-16-le")
    return text


def book_entry(rng: random.Random) -> List[bytes]:
    first, last, mail = person(rng)
    lines = [b"Type:Entry", ("Name:%s %s" % (first, last)).encode(), ("Email:" + mail).encode(),
             ("Alias:" + rng.choice(["", first.lower()])).encode()]
    if rng.random() < 0.2:
        lines.insert(3, b"Phone:+1 555 0100")
    return ([b""] if rng.random() < 0.6 else []) + lines


def address_book(rng: random.Random, size: int = 0) -> bytes:
    """A book of entries; with `size`, at least that many bytes of them."""
    lines: List[bytes] = []
    if size:
        while sum(len(line) + 2 for line in lines) < size:
            lines += book_entry(rng)
        return b"".join(line + b"\r\n" for line in lines)
    for _ in range(rng.choice((0, 1, 2, rng.randint(0, 30)))):
        lines += book_entry(rng)
    if rng.random() < 0.1:
        lines.append(b"a line, with a comma and blanks  ")
    return join_lines(rng, lines)


def stale_work(rng: random.Random) -> bytes:
    return rng.choice((b"", soup(rng), b"old contents of the working file\r\n" * rng.randint(1, 50)))


def long_line_book(rng: random.Random) -> bytes:
    """A book holding one long line: the string space and the line assembly."""
    long = bytes(rng.choice(b"abc ,") for _ in range(rng.randint(256, 30000)))
    return b"Type:Entry\r\n" + long + rng.choice((b"\r\n", b""))


def generate(rng: random.Random) -> Tuple[str, Inputs]:
    """One case: its kind and what the three files hold before the run."""
    roll = rng.random()
    if roll < 0.28:
        kind, book, contacts = "soup", soup(rng), soup(rng)
    elif roll < 0.30:
        # Longer soups, so that the odd bytes also fall across the program's
        # read buffers wherever those end.
        kind, book, contacts = "long-soup", soup(rng, rng.randint(3000, 12000)), soup(rng)
    elif roll < 0.42:
        kind, book, contacts = "soup-book", soup(rng), contact_list(rng)
    elif roll < 0.54:
        kind, book, contacts = "soup-list", address_book(rng), soup(rng)
    elif roll < 0.955:
        kind, book, contacts = "export", address_book(rng), contact_list(rng)
    elif roll < 0.965:
        # Long contact lines: near the limit in the load and the split too.
        kind, book, contacts = "large-list", address_book(rng), contact_list(rng, rng.randint(50, 300))
    elif roll < 0.985:
        # Large books, below, around and above the string space limit.
        kind, book, contacts = "large-book", address_book(rng, rng.randint(15000, 34000)), contact_list(rng)
    else:
        kind, book, contacts = "long-line", long_line_book(rng), contact_list(rng)
    inputs: Inputs = {model.BOOK: book, model.CONTACTS: contacts, model.WORK: None}
    if rng.random() < 0.05:
        inputs[model.BOOK] = None
        kind += "+no-book"
    if rng.random() < 0.05:
        inputs[model.CONTACTS] = None
        kind += "+no-list"
    if rng.random() < 0.2:
        inputs[model.WORK] = stale_work(rng)
        kind += "+stale"
    return kind, inputs


# ---------------------------------------------------------------------------
# Running a case.

class Result:
    def __init__(self, stdout: bytes, stderr: bytes, status: Optional[int], files: Inputs,
                 listing: List[str]):
        self.stdout, self.stderr, self.status = stdout, stderr, status
        self.files, self.listing = files, listing


# Runs that the emulator itself gave up on, retried (see run_program).
emulator_retries = 0


def run_program(program: str, inputs: Inputs, emulator: Optional[List[str]] = None) -> Result:
    result = run_program_once(program, inputs, emulator)
    if emulator and result.status == 1 and not result.stdout and not result.stderr and \
            result.files == {name: inputs.get(name) for name in FILES}:
        # Status 1 with nothing written and nothing touched is no result of
        # the program (it never ends with 1 on a host), but Wine failing to
        # start it, rarely, under load: measured once in about 3,000 runs.
        # Such a run is tried once more.
        global emulator_retries
        emulator_retries += 1
        result = run_program_once(program, inputs, emulator)
    return result


def run_program_once(program: str, inputs: Inputs, emulator: Optional[List[str]]) -> Result:
    with tempfile.TemporaryDirectory(prefix="trovelin-diff-") as folder:
        for name, data in inputs.items():
            if data is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        try:
            proc = subprocess.run((emulator or []) + [program], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT_SECONDS)
            stdout, stderr, status = proc.stdout, proc.stderr, proc.returncode
        except subprocess.TimeoutExpired as e:
            stdout, stderr, status = e.stdout or b"", e.stderr or b"", None
        files: Inputs = {}
        for name in FILES:
            path = os.path.join(folder, name)
            files[name] = open(path, "rb").read() if os.path.isfile(path) else None
        return Result(stdout, stderr, status, files, sorted(os.listdir(folder)))


def describe(data: Optional[bytes]) -> str:
    if data is None:
        return "absent"
    if len(data) <= 48:
        return "%d bytes %r" % (len(data), data)
    return "%d bytes %r...%r" % (len(data), data[:24], data[-16:])


def file_difference(name: str, expected: Optional[bytes], actual: Optional[bytes]) -> str:
    if expected is None or actual is None:
        return "%s: expected %s, actual %s" % (name, describe(expected), describe(actual))
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    return "%s: differs at byte %d: expected %d bytes ...%r..., actual %d bytes ...%r..." % (
        name, at, len(expected), expected[max(0, at - 8):at + 16],
        len(actual), actual[max(0, at - 8):at + 16])


# The host's own words for a failure that the model writes as the POSIX host
# says them; another host (Windows, under an emulator) says them its own way.
POSIX_REASONS = (b"No such file or directory",)
# Set with --emulator: the host's reason may be any words.
any_host_reason = False


def stderr_matches(expected: bytes, actual: bytes) -> bool:
    folder = model.FOLDER.encode()
    code_page = model.CODE_PAGE.encode()
    if not any_host_reason and folder not in expected and code_page not in expected:
        return actual == expected
    pattern = re.escape(expected).replace(re.escape(folder), b"[^\n]+")
    pattern = pattern.replace(re.escape(code_page), b"[A-Za-z0-9 -]+")
    if not any_host_reason:
        return re.fullmatch(pattern, actual) is not None
    for reason in POSIX_REASONS:
        pattern = pattern.replace(re.escape(b": " + reason), b": [^\n]+?")
    return re.fullmatch(pattern, actual) is not None


def exact_differences(expected: model.Outcome, actual: Result) -> List[str]:
    """Every way the program's run differs from the model's."""
    out = []
    if actual.status != expected.status:
        out.append("exit status: expected %d, actual %s" % (
            expected.status, "timeout" if actual.status is None else actual.status))
    if actual.stdout != expected.stdout:
        out.append("stdout: expected %r, actual %r" % (expected.stdout, actual.stdout[:200]))
    if not stderr_matches(model.stderr_of(expected), actual.stderr):
        out.append("stderr: expected %r, actual %r" % (model.stderr_of(expected),
                                                       actual.stderr[:400]))
    want = {model.BOOK: expected.book, model.CONTACTS: expected.contacts, model.WORK: expected.work}
    for name in FILES:
        if actual.files[name] != want[name]:
            out.append(file_difference(name, want[name], actual.files[name]))
    return out


def out_of_space_differences(inputs: Inputs, expected: model.Outcome, actual: Result) -> List[str]:
    """How a run that ran out of string space differs from what that failure
    must leave: book and list unchanged, the work file as far as it got."""
    offsets = (model.OUT_OF_SPACE_COPY + model.OUT_OF_SPACE_LOAD + model.OUT_OF_SPACE_SPLIT +
               model.OUT_OF_SPACE_WRITE_BACK)
    offset = next((o for o in offsets if actual.stdout == model.report(14, o)), None)
    if actual.status != 14 or offset is None:
        return ["not an out-of-space failure either: status %s, stdout %r" % (
            actual.status, actual.stdout[:200])]
    out = []
    space_line = next(b"trovelin: " + line.encode() + b"\n"
                      for offsets, line in model.OUT_OF_SPACE_LINES.items() if offset in offsets)
    # The line of the pass, then the note of how much the book takes.
    before, found, note = actual.stderr.partition(space_line)
    if not found or not re.fullmatch(
            rb"trovelin: (the book needs [0-9,]+ of the 58,090 bytes|addrbook\.nv alone takes "
            rb"more than the 58,090 bytes)[^\n]*\n", note):
        out.append("stderr: expected it to end with %r and the note, actual %r" % (
            space_line, actual.stderr[-400:]))
    for name in (model.BOOK, model.CONTACTS):
        if actual.files[name] != inputs[name]:
            out.append(file_difference(name + " (must be unchanged)", inputs[name], actual.files[name]))
    work = actual.files[model.WORK]
    if offset in model.OUT_OF_SPACE_COPY:
        if work is None or expected.copy is None or not expected.copy.startswith(work):
            out.append("%s at %04X: expected a start of the copy, actual %s" % (
                model.WORK, offset, describe(work)))
    else:
        before_append = model.OUT_OF_SPACE_LOAD + model.OUT_OF_SPACE_SPLIT
        want = expected.copy if offset in before_append else expected.merged
        if want is None:
            out.append("out of space at %04X, in a pass the model never reaches (%s)" % (
                offset, "/".join(expected.passes)))
        elif work != want:
            out.append(file_difference(model.WORK + " (at %04X)" % offset, want, work))
    return out


def check(inputs: Inputs, expected: model.Outcome, actual: Result) -> List[str]:
    problems = []
    present = sorted(name for name in FILES
                     if (expected.work if name == model.WORK else inputs[name]) is not None)
    exact = exact_differences(expected, actual)
    near = expected.space_estimate >= model.STRING_SPACE - SPACE_MARGIN
    beyond = expected.stored >= model.STRING_SPACE + SPACE_MARGIN
    if beyond:
        problems += out_of_space_differences(inputs, expected, actual)
    elif near and exact:
        space = out_of_space_differences(inputs, expected, actual)
        if space:
            problems += exact + ["(near the string space limit: %s)" % "; ".join(space)]
    else:
        problems += exact
    if actual.listing != present:
        problems.append("files left: expected %s, actual %s" % (present, actual.listing))
    return problems


def keep_case(root: str, number: int, inputs: Inputs, expected: model.Outcome, actual: Result) -> str:
    folder = os.path.join(root, "case-%05d" % number)
    os.makedirs(folder)
    saved = [("input-", inputs), ("expected-", {model.BOOK: expected.book, model.CONTACTS: expected.contacts,
                                                model.WORK: expected.work}), ("actual-", actual.files)]
    for prefix, files in saved:
        for name, data in files.items():
            if data is not None:
                with open(os.path.join(folder, prefix + name), "wb") as f:
                    f.write(data)
    for name, data in (("expected-stdout", expected.stdout), ("actual-stdout", actual.stdout)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder


# ---------------------------------------------------------------------------
# Known answers of the model, so that a change to it cannot drift unseen.

def check_model() -> None:
    lines = [
        (b"", []),
        (b"\x1aab\r\n", []),
        (b"ab\r\n", [b"ab"]),
        (b"ab", [b"ab"]),
        (b"a\r\rb\r", [b"a", b"", b"b"]),
        (b"a\n\x00\rb", [b"a\n", b"b"]),
        (b"a\n\n\rb\rc", [b"a\n\n\rb", b"c"]),
        (b"a\nb\nc\n", [b"a\nb\nc\n"]),
        (b"a\x00b\r\nc\x1a\r\nd", [b"ab", b"c"]),
        (b"a\r\x00\nb", [b"a", b"\nb"]),
        (b"\x00", [b""]),
    ]
    for data, want in lines:
        got = model.read_lines(data)
        assert got == want, "model.read_lines(%r) = %r, not %r" % (data, got, want)
    example = model.run(b"x\r\n", b"name,mail\r\nAnn,ann.home\r\n")
    assert example.book == (b"x\r\n\r\nType:Entry\r\nName:Ann\r\nEmail:ann.home\r\nAlias:\r\n"), example
    assert len(example.book) == 51 and example.work == example.book
    unix = model.run(b"x\ny\n", b"")
    assert unix.work == b"x\r\ny\r\n" and unix.book == unix.work, unix
    crlf_twin = model.run(b"x\r\ny\r\n", b"h,e\r\nAnn,a\r\n")
    assert model.run(b"x\ny\n", b"h,e\r\nAnn,a\r\n").book == crlf_twin.book, crlf_twin
    marked = model.run(b"x\r\n\x1ay\r\n", b"")
    assert marked.status == 75 and marked.book == b"x\r\n\x1ay\r\n" and marked.work is None
    assert model.run(b"x\r\n\x1a\x1a", b"").book == b"x\r\n"
    assert model.run(None, b"", b"old").notes == [
        "addrbook.nv: cannot open for reading in <folder>: No such file or directory; to start "
        "a first book, make an empty one: touch addrbook.nv (in a Windows command prompt: if not "
        "exist addrbook.nv type nul > addrbook.nv)"]
    assert stderr_matches(b"trovelin: a in <folder>: b\n", b"trovelin: a in /tmp/x: b\n")
    assert model.run(None, b"", b"old").stdout == (
        b"\r\nFile not found in module TROVELIN at address 1C4F:0025\r\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the trovelin binary")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", type=int, default=None, help="run only the case with this number")
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs the program (repeated, in order), "
                             "e.g. for a Windows build under Wine")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    global any_host_reason
    any_host_reason = bool(args.emulator)
    check_model()

    numbers = [args.only] if args.only is not None else range(args.cases)
    passed = failed = 0
    kept_root = None
    for number in numbers:
        kind, inputs = generate(random.Random("%d:%d" % (args.seed, number)))
        expected = model.run(inputs[model.BOOK], inputs[model.CONTACTS], inputs[model.WORK])
        actual = run_program(program, inputs, args.emulator)
        problems = check(inputs, expected, actual)
        if not problems:
            passed += 1
            continue
        failed += 1
        if kept_root is None:
            kept_root = tempfile.mkdtemp(prefix="trovelin-differential-")
        folder = keep_case(kept_root, number, inputs, expected, actual)
        print("case %d (%s, --seed %d --only %d): files kept in %s" % (
            number, kind, args.seed, number, folder))
        for problem in problems:
            print("  " + problem)
    if emulator_retries:
        print("differential: %d runs that the emulator did not start were tried again" %
              emulator_retries)
    print("differential: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
