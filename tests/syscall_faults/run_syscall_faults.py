#!/usr/bin/env python3
"""Makes every system call of a whole trovelin run fail in turn, from outside,
with strace's fault injection, and checks what a user can see after each run.

    python3 run_syscall_faults.py PATH-TO-TROVELIN

One traced run of the import lists the calls it makes. Then, for every call
name and every occurrence k of it, and for every error number that fits the
call, a fresh copy of the case is imported again with the k-th call of that
name failing with that error, and the run must keep its promises:

- address.csv is unchanged;
- addrbook.nv holds exactly its old bytes or exactly the complete new text,
  with the old book's permission bits;
- the folder holds no file but the three (no temporary book is left);
- standard output is empty and the status 0, or it is one or more
  well-formed report lines and the status is the number of the last one;
- every line on standard error is a diagnostic ("trovelin: ...");
- the process ends by itself (no signal, status below 128) within 10 s;
- after status 0 the book and tmpaddr.txt both hold the complete new text.

A run with --backup is swept too, from its first call on the backup on
(the calls before are those of a plain run): without a backup, over an old
one, and where no second name can be made (link always failing with EPERM:
the copy). Besides the promises above, addrbook.nv~ is absent, the old
backup or the old book, and after status 0 the old book.

A few faults are not error returns: a write that stores nothing and returns
0, an fsync or close that does nothing and returns 0, a brk that refuses to
move the break (the kernel's way for brk to fail: it returns the old break,
never an error number), and real short writes made by a file size limit.

The C runtime's start-up, before main, may give up on a failed call the way
it always does (status 127, its own message on standard error); such a run
passes only if it touched no file.

Exits 0 when every run keeps the promises, 1 otherwise; exits 0 with a
"skipped" line when strace or its fault injection is not available.
"""

import concurrent.futures
import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from collections import Counter, defaultdict
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

RUN_TIMEOUT = 10
BOOK = "addrbook.nv"
BACKUP = "addrbook.nv~"
NUMBERED = re.compile(r"addrbook\.nv\.~[0-9]+~")
CONTACTS = "address.csv"
WORKING = "tmpaddr.txt"
BOOK_MODE = 0o640  # neither the umask's 0644 nor the temporary file's 0600

# The report messages and their error numbers.
ERROR_NUMBERS = {
    "Illegal function call": 5, "Overflow": 6, "Out of memory": 7,
    "Subscript out of range": 9, "Division by zero": 11, "Out of string space": 14,
    "Device timeout": 24, "Device fault": 25, "Out of paper": 27,
    "Bad file name or number": 52, "File not found": 53, "Bad file mode": 54,
    "File already open": 55, "Device I/O error": 57, "Disk full": 61,
    "Input past end of file": 62, "Bad record number": 63, "Bad file name": 64,
    "Too many files": 67, "Device unavailable": 68, "Permission denied": 70,
    "Disk not ready": 71, "Disk-media error": 72, "Path/File access error": 75,
    "Path not found": 76,
}
UNPRINTABLE = "Unprintable error"
NOTE = re.compile(rb"^trovelin: .*(going on without the lock|removed, left by an interrupted run|"
                  rb"could not be flushed to the disk|"
                  rb"which keeps? the old book)")
REPORT = re.compile(rb"\r\n([^\r\n]*) in module TROVELIN at address 1C4F:[0-9A-F]{4}\r\n")

# Every call gets these; the calls that touch files get the extras too.
COMMON_ERRNOS = ["EIO", "ENOSPC", "EACCES", "EROFS", "ENXIO", "EAGAIN", "EINTR", "EMFILE",
                 "ENOENT", "EBADF", "EINVAL", "EPERM", "EDQUOT", "EFBIG", "ENOMEM"]
EXTRA_ERRNOS = {
    "openat": ["ENFILE", "ENOTDIR", "EISDIR", "ELOOP", "ENAMETOOLONG", "ETXTBSY", "EEXIST",
               "ENOMEDIUM", "EOVERFLOW", "ENODEV"],
    "read": ["EISDIR", "EOVERFLOW", "ENOMEDIUM"],
    "write": ["EPIPE", "ENOMEDIUM"],
    "lseek": ["ESPIPE", "EOVERFLOW"],
    "ftruncate": ["ETXTBSY", "EISDIR"],
    "fsync": ["ENOMEDIUM"],
    "close": ["ENOMEDIUM"],
    # The files of a locked folder are renamed and removed relative to the
    # descriptor that holds its lock.
    "renameat": ["EXDEV", "EBUSY", "ENOTEMPTY", "EISDIR", "EMLINK", "ELOOP", "ENOTDIR",
                 "ENAMETOOLONG", "EEXIST", "ETXTBSY"],
    "unlinkat": ["EBUSY", "EISDIR", "ELOOP", "ENOTDIR", "ENAMETOOLONG", "ETXTBSY"],
    "newfstatat": ["EOVERFLOW", "ENOTDIR", "ELOOP", "ENAMETOOLONG"],
    "fstat": ["EOVERFLOW"],
    "getcwd": ["ERANGE"],
    "fchown": ["ELOOP"],
    "fchmod": ["ELOOP"],
}
# Injected successes that tell the truth about what (nothing) was done.
RETVAL_FAULTS = {"write": ["0"], "fsync": ["0"], "close": ["0"]}
# execve starts the run and exit_group ends it; brk gets its own fault.
NOT_SWEPT = {"execve", "exit_group", "exit", "brk"}

# Runs the command given after two settings: "1" to turn address space
# randomisation off (so that brk values repeat from run to run), and a file
# size limit (-1 for none) with SIGXFSZ ignored, so that a write crossing the
# limit comes back short and the next one fails with EFBIG.
TRAMPOLINE = r"""
import ctypes, os, resource, signal, sys
if sys.argv[1] == "1":
    libc = ctypes.CDLL(None, use_errno=True)
    current = libc.personality(0xFFFFFFFF)
    if current == -1 or libc.personality(current | 0x0040000) == -1:
        sys.stderr.write("personality refused\n")
        sys.exit(125)
limit = int(sys.argv[2])
if limit >= 0:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
os.execv(sys.argv[3], sys.argv[3:])
"""


@dataclass(frozen=True)
class Case:
    name: str
    files: Tuple[Tuple[str, bytes], ...]  # the folder before the run
    old_book: bytes
    new_book: bytes
    contacts: bytes
    arguments: Tuple[str, ...] = ()
    always: Tuple[str, ...] = ()  # strace options of every run of the case
    old_backup: Optional[bytes] = None
    never_swept: Tuple[str, ...] = ()  # calls that `always` fails already
    backup_name: str = BACKUP  # the name the old book gets

    @property
    def other_files(self) -> Dict[str, bytes]:
        """The files of the folder that the run must leave alone (older
        numbered backups)."""
        return {name: data for name, data in self.files
                if name not in (BOOK, CONTACTS, WORKING, self.backup_name)}

    @property
    def backup(self) -> bool:
        return any(word.startswith("--backup") for word in self.arguments)


@dataclass(frozen=True)
class Plan:
    case: Case
    syscall: str
    occurrence: str
    fault: str
    strace_options: Optional[Tuple[str, ...]]  # None: no strace
    no_aslr: bool = False
    file_size_limit: Optional[int] = None
    start_up: bool = False

    def label(self) -> str:
        return f"[{self.case.name}] {self.syscall}#{self.occurrence} {self.fault}"


@dataclass
class Outcome:
    status: Optional[int]  # None when it had to be killed
    stdout: bytes
    stderr: bytes
    listing: List[str]
    contents: Dict[str, bytes]
    book_mode: Optional[int]
    log: str = ""


def make_cases() -> List[Case]:
    book = b"Address book\r\n"
    number = 0
    while len(book) < 3 * 512 - 40:
        book += (b"\r\nType:Entry\r\nName:Person %03d\r\nEmail:person%03d@example.org\r\nAlias:p%03d\r\n"
                 % (number, number, number))
        number += 1
    contacts_list = [(b"Ann Lee", b"ann@home.example"), (b"Bob Roe", b"bob@work.example"),
                     (b"Cy Poe", b"cy.poe@example.net")]
    contacts = b"name,mail\r\n" + b"".join(n + b"," + m + b"\r\n" for n, m in contacts_list)
    new_book = book + b"".join(b"\r\nType:Entry\r\nName:" + n + b"\r\nEmail:" + m + b"\r\nAlias:\r\n"
                               for n, m in contacts_list)
    # A working file left by an earlier run, longer than the new text: it has
    # to be cut, or its tail would end up in the new book.
    stale = b"stale working file line\r\n" * (len(new_book) // 25 + 20)
    older = b"an older backup\r\n"
    return [
        Case("fresh", ((BOOK, book), (CONTACTS, contacts)), book, new_book, contacts),
        Case("stale", ((BOOK, book), (CONTACTS, contacts), (WORKING, stale)), book, new_book,
             contacts),
        Case("backup", ((BOOK, book), (CONTACTS, contacts)), book, new_book, contacts,
             ("--backup",)),
        Case("backup-over-old", ((BOOK, book), (CONTACTS, contacts), (BACKUP, older)), book,
             new_book, contacts, ("--backup",), old_backup=older),
        # Numbered backups: the next number, the older ones left alone.
        Case("backup-numbered", ((BOOK, book), (CONTACTS, contacts),
                                 (BOOK + ".~1~", older), (BOOK + ".~2~", b"second\r\n")),
             book, new_book, contacts, ("--backup=numbered",), backup_name=BOOK + ".~3~"),
        Case("backup-copy", ((BOOK, book), (CONTACTS, contacts), (BACKUP, older)), book,
             new_book, contacts, ("--backup",), ("-e", "inject=link:error=EPERM"),
             old_backup=older, never_swept=("link",)),
    ]


def run_once(binary: str, strace: str, plan: Plan, root: str, tag: str,
             log: bool = False) -> Outcome:
    top = os.path.join(root, tag)
    folder = os.path.join(top, "case")
    os.makedirs(folder)
    try:
        for name, data in plan.case.files:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(folder, BOOK), BOOK_MODE)
        command: List[str] = []
        if plan.no_aslr or plan.file_size_limit is not None:
            command += [sys.executable, "-c", TRAMPOLINE, "1" if plan.no_aslr else "0",
                        str(-1 if plan.file_size_limit is None else plan.file_size_limit)]
        log_path = os.path.join(top, "trace.log")
        if plan.strace_options is not None:
            command += [strace, "-f", "-qq", "-o", log_path if log else os.devnull]
            command += list(plan.case.always) + list(plan.strace_options)
        command.append(binary)
        command += list(plan.case.arguments)
        with open(os.devnull, "rb") as nothing:
            process = subprocess.Popen(command, cwd=folder, stdin=nothing, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)
            try:
                out, err = process.communicate(timeout=RUN_TIMEOUT)
                status: Optional[int] = process.returncode
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                out, err = process.communicate()
                status = None
        listing = sorted(os.listdir(folder))
        contents = {}
        for name in listing:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    contents[name] = f.read()
        book_path = os.path.join(folder, BOOK)
        book_mode = stat.S_IMODE(os.stat(book_path).st_mode) if os.path.isfile(book_path) else None
        trace = ""
        if log and os.path.exists(log_path):
            with open(log_path, encoding="utf-8", errors="replace") as f:
                trace = f.read()
        return Outcome(status, out, err, listing, contents, book_mode, trace)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def describe_book(case: Case, data: Optional[bytes]) -> str:
    if data is None:
        return "missing"
    if len(data) < len(case.new_book) and case.new_book.startswith(data):
        return f"{len(data)} bytes, a prefix of the new text ({len(case.new_book)})"
    if data.startswith(case.new_book):
        return f"{len(data)} bytes, the new text with {len(data) - len(case.new_book)} more"
    if data == case.old_book:
        return "the old text"
    return f"{len(data)} bytes, neither the old ({len(case.old_book)}) nor the new ({len(case.new_book)})"


def check(case: Case, outcome: Outcome) -> List[str]:
    """The broken promises of one run, as short phrases."""
    problems: List[str] = []
    status = outcome.status
    if status is None:
        problems.append(f"still running after {RUN_TIMEOUT} s")
    elif status < 0:
        problems.append(f"killed by {signal.Signals(-status).name}")
    elif status >= 128:
        problems.append(f"status {status}")
    if outcome.contents.get(CONTACTS) != case.contacts:
        problems.append(f"{CONTACTS} changed")
    book = outcome.contents.get(BOOK)
    if book != case.old_book and book != case.new_book:
        problems.append(f"{BOOK} " + describe_book(case, book))
    elif outcome.book_mode != BOOK_MODE:
        problems.append(f"{BOOK} mode {outcome.book_mode:o}, was {BOOK_MODE:o}")
    # A numbered name that the run found taken (EEXIST) is passed over for
    # the next one: the backup is the one new numbered name.
    backup_name = case.backup_name
    if backup_name.startswith(BOOK + ".~"):
        new = [name for name in outcome.listing if NUMBERED.fullmatch(name)
               and name not in case.other_files]
        if len(new) > 1:
            problems.append("numbered backups " + ", ".join(new))
        elif new:
            backup_name = new[0]
    kept = (BOOK, CONTACTS, WORKING) + ((backup_name,) if case.backup else ())
    extra = [name for name in outcome.listing if name not in kept + tuple(case.other_files)]
    if extra:
        problems.append("left " + ", ".join(extra))
    for name, data in case.other_files.items():
        if outcome.contents.get(name) != data:
            problems.append(f"{name} changed")
    backup = outcome.contents.get(backup_name)
    if case.backup and backup not in (None, case.old_backup, case.old_book):
        problems.append(f"{backup_name} {len(backup)} bytes, neither absent, the old backup "
                        "nor the old book")
    # Standard error: the program's own lines only, one for each report,
    # besides the notes a run may give on its way (a folder it could not
    # lock, a leftover it removed, other names of the book).
    own = [line for line in outcome.stderr.splitlines()
           if not line.startswith(b"strace: ") and not NOTE.match(line)]
    stray = [line for line in own if not line.startswith(b"trovelin: ")]
    if stray:
        problems.append(f"standard error {b' / '.join(stray)[:80]!r}")
    elif status is not None and 0 <= status < 128 and len(own) != len(REPORT.findall(outcome.stdout)):
        problems.append(f"{len(own)} lines on standard error for "
                        f"{len(REPORT.findall(outcome.stdout))} reports: {b' / '.join(own)[:120]!r}")
    if status is not None and 0 <= status < 128:
        out = outcome.stdout
        if not out:
            if status != 0:
                problems.append(f"status {status} with nothing on standard output")
        else:
            reports = REPORT.findall(out)
            if REPORT.sub(b"", out) != b"" or not reports:
                problems.append(f"standard output {out[:90]!r}")
            else:
                message = reports[-1].decode("ascii", "replace")
                if message == UNPRINTABLE:
                    if status == 0 or status in ERROR_NUMBERS.values():
                        problems.append(f"status {status} after '{message}'")
                elif message not in ERROR_NUMBERS:
                    problems.append(f"unknown message '{message}'")
                elif ERROR_NUMBERS[message] != status:
                    problems.append(f"status {status} after '{message}'")
        if status == 0:
            if case.backup and backup != case.old_book:
                problems.append(f"status 0 but {backup_name} is not the old book")
            if book == case.old_book:
                problems.append(f"status 0 but {BOOK} unchanged")
            working = outcome.contents.get(WORKING)
            if working is None:
                problems.append(f"status 0 but no {WORKING}")
            elif working != case.new_book:
                problems.append(f"status 0 but {WORKING} " + describe_book(case, working))
    return problems


def is_start_up_refusal(case: Case, outcome: Outcome) -> bool:
    """The C runtime gave up before main, as it does, and touched nothing."""
    before = sorted(name for name, _ in case.files)
    return (outcome.status == 127 and not outcome.stdout and outcome.listing == before
            and all(outcome.contents.get(name) == data for name, data in case.files))


CALL = re.compile(r"^\d+\s+([a-z_0-9]+)\((.*)$")
BRK = re.compile(r"^\d+\s+brk\((NULL|0x[0-9a-f]+)\)\s+=\s+(0x[0-9a-f]+)")


def calls_of(trace: str) -> List[Tuple[str, str]]:
    """(name, rest of the line) of every call in a trace, in order."""
    calls = []
    for line in trace.splitlines():
        match = CALL.match(line)
        if match and "resumed>" not in line:
            calls.append((match.group(1), match.group(2)))
    return calls


def brk_refusals(trace: str) -> Dict[int, int]:
    """For the k-th brk that moves the break, the break it would leave if refused."""
    refusals: Dict[int, int] = {}
    current = None
    for k, match in enumerate(filter(None, map(BRK.match, trace.splitlines())), start=1):
        if match.group(1) != "NULL" and current is not None:
            refusals[k] = current
        current = int(match.group(2), 16)
    return refusals


def skip(reason: str) -> None:
    print(f"syscall faults: skipped: {reason}")
    sys.exit(0)


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: run_syscall_faults.py PATH-TO-TROVELIN", file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    if not os.access(binary, os.X_OK):
        print(f"syscall faults: no program at {binary}")
        return 1
    strace = shutil.which("strace") or "/usr/bin/strace"
    if not os.access(strace, os.X_OK):
        skip("strace not found")
    probe = subprocess.run([strace, "-qq", "-o", os.devnull, "-e", "inject=getpid:error=EIO",
                            sys.executable, "-c", "import os; os.getpid()"],
                           stdin=subprocess.DEVNULL, capture_output=True)
    if probe.returncode != 0:
        skip("strace cannot inject faults here: "
             + probe.stderr.decode(errors="replace").strip().replace("\n", " ")[:120])

    started = time.monotonic()
    cases = make_cases()
    violations: List[str] = []
    runs_per_call: Counter = Counter()
    statuses: Counter = Counter()
    start_up_refusals: Counter = Counter()
    notes: List[str] = []
    accepted_names: Dict[str, bool] = {}
    passed = failed = 0
    plans: List[Plan] = []

    def injectable(name: str) -> bool:
        if name not in accepted_names:
            tried = subprocess.run([strace, "-qq", "-o", os.devnull, "-e",
                                    f"inject={name}:error=EIO:when=65535",
                                    sys.executable, "-c", ""],
                                   stdin=subprocess.DEVNULL, capture_output=True)
            accepted_names[name] = tried.returncode == 0
        return accepted_names[name]

    with tempfile.TemporaryDirectory(prefix="trovelin-syscall-faults.") as root:
        for case in cases:
            base = Plan(case, "-", "-", "none", ("-e", "trace=all"))
            baseline = run_once(binary, strace, base, root, f"baseline-{case.name}", log=True)
            problems = check(case, baseline)
            if baseline.status != 0 or problems:
                print(f"syscall faults: the untouched run of case {case.name} fails: status "
                      f"{baseline.status}; {'; '.join(problems)}; output {baseline.stdout[:120]!r}")
                return 1
            calls = calls_of(baseline.log)
            names_in_order = [name for name, _ in calls]
            # main starts with PosixDos blocking SIGPIPE; what comes before it
            # is the C runtime's start-up.
            start_up_end = next((i for i, (name, rest) in enumerate(calls)
                                 if name == "rt_sigprocmask" and "PIPE" in rest), 0)
            start_up_counts = Counter(names_in_order[:start_up_end])
            counts = Counter(names_in_order)
            # A run with --backup is swept from its first call on the backup.
            sweep_from = 0
            if case.backup:
                names = [case.backup_name] + list(case.other_files)
                sweep_from = next((i for i, (_, rest) in enumerate(calls)
                                   if any(f'"{name}' in rest or f'{name}.trovelin-new' in rest
                                          for name in names)),
                                  None)
                if sweep_from is None:
                    print(f"syscall faults: the trace of case {case.name} shows no backup")
                    return 1
            skipped_counts = Counter(names_in_order[:sweep_from])
            if not all(counts[name] for name in ("openat", "read", "write", "renameat")):
                print(f"syscall faults: the trace of case {case.name} shows no file traffic "
                      f"({len(calls)} calls read from it): cannot sweep")
                return 1
            notes.append(f"case {case.name}: {len(calls)} calls, {len(counts)} names, "
                         f"{start_up_end} of them before main")
            for name in sorted(counts):
                if name in NOT_SWEPT or name in case.never_swept:
                    continue
                if not injectable(name):
                    notes.append(f"strace cannot inject {name}")
                    continue
                errnos = [e for e in COMMON_ERRNOS + EXTRA_ERRNOS.get(name, [])
                          if hasattr(errno, e)]
                for k in range(skipped_counts[name] + 1, counts[name] + 1):
                    early = k <= start_up_counts[name]
                    for e in errnos:
                        plans.append(Plan(case, name, str(k), e,
                                          ("-e", f"inject={name}:error={e}:when={k}"),
                                          start_up=early))
                    for value in RETVAL_FAULTS.get(name, []):
                        plans.append(Plan(case, name, str(k), f"retval={value}",
                                          ("-e", f"inject={name}:retval={value}:when={k}"),
                                          start_up=early))
            # brk fails by leaving the break where it was. Its values repeat
            # only with address space randomisation off.
            if case.backup:
                continue
            brk_plan = Plan(case, "-", "-", "none", ("-e", "trace=brk"), no_aslr=True)
            first = run_once(binary, strace, brk_plan, root, f"brk1-{case.name}", log=True)
            second = run_once(binary, strace, brk_plan, root, f"brk2-{case.name}", log=True)
            refusals = brk_refusals(first.log)
            if first.status != 0 or not refusals or refusals != brk_refusals(second.log):
                notes.append(f"case {case.name}: brk not swept (no repeatable break values: "
                             f"{first.stderr.decode(errors='replace').strip()[:60]})")
            else:
                brk_in_start_up = start_up_counts["brk"]
                for k, old_break in sorted(refusals.items()):
                    plans.append(Plan(case, "brk", str(k), "refused",
                                      ("-e", f"inject=brk:retval={old_break}:when={k}"),
                                      no_aslr=True, start_up=k <= brk_in_start_up))
            # Real short writes: the write that crosses the limit stores what
            # fits, the next one fails with EFBIG.
            for limit in sorted({0, 1, 511, 512, 513, len(case.old_book) - 1, len(case.old_book),
                                 len(case.old_book) + 1, len(case.new_book) - 1,
                                 len(case.new_book)}):
                plans.append(Plan(case, "write", "-", f"size-limit={limit}", None,
                                  file_size_limit=limit))

        def run(numbered: Tuple[int, Plan]):
            number, plan = numbered
            return plan, run_once(binary, strace, plan, root, f"run{number}")

        try:
            workers = max(2, len(os.sched_getaffinity(0)))
        except AttributeError:
            workers = max(2, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for plan, outcome in pool.map(run, enumerate(plans)):
                runs_per_call[plan.syscall] += 1
                statuses[outcome.status] += 1
                problems = check(plan.case, outcome)
                if problems and plan.start_up and is_start_up_refusal(plan.case, outcome):
                    start_up_refusals[f"{plan.syscall}#{plan.occurrence}"] += 1
                    problems = []
                if problems:
                    failed += 1
                    shown = outcome.stdout.replace(b"\r\n", b" ").strip()[:70]
                    violations.append(f"{plan.label()}: {'; '.join(problems)} "
                                      f"(status {outcome.status}, output {shown!r})")
                else:
                    passed += 1

    elapsed = time.monotonic() - started
    print(f"syscall faults: {len(plans)} runs in {elapsed:.0f} s on {workers} workers")
    for note in notes:
        print(f"  {note}")
    print("  runs per call: " + ", ".join(f"{name} {n}" for name, n in sorted(runs_per_call.items())))
    print("  statuses: " + ", ".join(f"{'killed' if s is None else s} x{n}"
                                     for s, n in sorted(statuses.items(), key=lambda i: (i[0] is None, i[0] or 0))))
    if start_up_refusals:
        print("  the C runtime refused to start (status 127, nothing touched) after a fault in: "
              + ", ".join(f"{call} ({n})" for call, n in sorted(start_up_refusals.items())))
    for violation in violations:
        print(f"VIOLATION {violation}")
    print(f"syscall faults: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
