#!/usr/bin/env python3
"""Whole runs of trovelin in folders shaped as its users keep them: the
folder's lock, runs started together, links, owners, groups, ACLs and
extended attributes, FIFOs and devices, a file-size limit, and a run killed
at every system call in turn.

    python3 run_file_safety.py PATH-TO-TROVELIN [--only NAME]

Every check prints one line; the script exits 0 when all hold, 1 otherwise.
Checks that need root (other users, owners) or a file system with user
extended attributes and ACLs say "skipped" with the reason where they cannot
run. The kill sweep needs strace; without it, that check is skipped.
"""

import concurrent.futures
import fcntl
import grp
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
from typing import Callable, Dict, List, Optional, Tuple

BOOK = "addrbook.nv"
CONTACTS = "address.csv"
WORKING = "tmpaddr.txt"
LEFTOVER = ".addrbook.nv.trovelin-new"
BACKUP = "addrbook.nv~"
WORK_LEFTOVER = ".tmpaddr.txt.trovelin-new"
THREE = sorted([BOOK, CONTACTS, WORKING])
TIMEOUT = 10

OLD_BOOK = b"Address book\r\n" + b"".join(
    b"\r\nType:Entry\r\nName:Person %03d\r\nEmail:p%03d@example.org\r\nAlias:\r\n" % (i, i)
    for i in range(30))
CONTACT_LIST = b"name,mail\r\nAnn Lee,ann@home.example\r\nBob Roe,bob@work.example\r\n"
ENTRIES = (b"\r\nType:Entry\r\nName:Ann Lee\r\nEmail:ann@home.example\r\nAlias:\r\n"
           b"\r\nType:Entry\r\nName:Bob Roe\r\nEmail:bob@work.example\r\nAlias:\r\n")
NEW_BOOK = OLD_BOOK + ENTRIES



def unused_ids(count: int, start: int = 47000) -> List[int]:
    """`count` numbers that no account and no group of this machine has, so
    that no check depends on which users a machine happens to have."""
    found: List[int] = []
    number = start
    while len(found) < count:
        try:
            pwd.getpwuid(number)
        except KeyError:
            try:
                grp.getgrgid(number)
            except KeyError:
                found.append(number)
        number += 1
    return found


def user_name(user: int) -> str:
    """The name that the program gives the user number `user`."""
    try:
        return pwd.getpwuid(user).pw_name
    except KeyError:
        return f"user {user}"


# The users and groups of the checks, each a number without an account;
# attacks.py takes the rest of them.
IDS = unused_ids(9)
OWNER = IDS[0]          # the owner of a book that others run
OTHER_USER = IDS[1]     # a user with no part in the book
MEMBER = IDS[2]         # a member of the group folder's group
SHARED_GROUP = IDS[3]   # the group of the group folder
PRIMARY_GROUP = IDS[4]  # the member's own group


def report(message: str, offset: str) -> bytes:
    return f"\r\n{message} in module TROVELIN at address 1C4F:{offset}\r\n".encode()


class Run:
    def __init__(self, status: int, out: bytes, err: bytes, seconds: float):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds

    def __repr__(self) -> str:
        return f"status {self.status}, stdout {self.out!r}, stderr {self.err!r}"


def run(binary: str, folder: str, user: Optional[int] = None, group: Optional[int] = None,
        groups: Optional[List[int]] = None, file_size_limit: Optional[int] = None,
        umask: int = 0o022, options: Optional[List[str]] = None) -> Run:
    def prepare() -> None:
        os.umask(umask)
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    kwargs = {}
    if user is not None:
        kwargs = {"user": user, "group": group if group is not None else user,
                  "extra_groups": groups or []}
    started = time.monotonic()
    done = subprocess.run([binary, *(options or [])], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True,
                          timeout=TIMEOUT, preexec_fn=prepare, **kwargs)
    return Run(done.returncode, done.stdout, done.stderr, time.monotonic() - started)


def snapshot(folder: str) -> Dict[str, Tuple[int, bytes]]:
    """Every name of the folder with its mode and, for plain files, bytes."""
    shot = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        status = os.lstat(path)
        data = b""
        if stat.S_ISREG(status.st_mode):
            with open(path, "rb") as f:
                data = f.read()
        elif stat.S_ISLNK(status.st_mode):
            data = os.readlink(path).encode()
        shot[name] = (status.st_mode, data)
    return shot


def read(path: str) -> Optional[bytes]:
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def put(path: str, data: bytes, mode: int = 0o644) -> None:
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def new_case(root: str, name: str, book: bytes = OLD_BOOK, mode: int = 0o644) -> str:
    folder = os.path.join(root, name)
    os.makedirs(folder)
    put(os.path.join(folder, BOOK), book, mode)
    put(os.path.join(folder, CONTACTS), CONTACT_LIST)
    return folder


class Checks:
    def __init__(self) -> None:
        self.failed = 0
        self.passed = 0

    def expect(self, name: str, problems: List[str]) -> None:
        if problems:
            self.failed += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            self.passed += 1
            print(f"ok   {name}")

    @staticmethod
    def skip(name: str, reason: str) -> None:
        print(f"skip {name}: skipped: {reason}")


def compare(problems: List[str], what: str, expected, actual) -> None:
    if expected != actual:
        shown = actual if not isinstance(actual, bytes) or len(actual) < 90 else actual[:90] + b"..."
        problems.append(f"{what}: {shown!r}, expected {expected!r}"[:300])


def diagnostic_lines_only(problems: List[str], err: bytes) -> None:
    for line in err.splitlines():
        if not line.startswith(b"trovelin: "):
            problems.append(f"stderr line {line!r}")


# ---- One run at a time -------------------------------------------------

def check_lock_held(binary: str, root: str, checks: Checks) -> None:
    folder = new_case(root, "lock-held")
    put(os.path.join(folder, WORKING), b"stale\r\n")
    put(os.path.join(folder, LEFTOVER), b"another run's\r\n")
    before = snapshot(folder)
    holder = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        done = run(binary, folder)
    finally:
        os.close(holder)
    problems: List[str] = []
    compare(problems, "status", 70, done.status)
    compare(problems, "stdout", report("Permission denied", "0000"), done.out)
    if b"another run is working in this folder" not in done.err:
        problems.append(f"stderr {done.err!r}")
    diagnostic_lines_only(problems, done.err)
    compare(problems, "folder", before, snapshot(folder))
    checks.expect("the folder's lock held by another: 70 at 1C4F:0000, folder untouched", problems)


def check_runs_together(binary: str, root: str, checks: Checks, count: int = 20) -> None:
    folder = new_case(root, "together")
    processes = [subprocess.Popen([binary], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(count)]
    results = [(p.wait(timeout=60), p.stdout.read(), p.stderr.read()) for p in processes]
    for p in processes:
        p.stdout.close()
        p.stderr.close()
    problems: List[str] = []
    succeeded = 0
    for status, out, err in results:
        if status == 0 and out == b"":
            succeeded += 1
        elif status != 70 or out != report("Permission denied", "0000"):
            problems.append(f"a run ended {status} with {out!r} {err!r}")
    book = read(os.path.join(folder, BOOK))
    compare(problems, "book", OLD_BOOK + ENTRIES * succeeded, book)
    compare(problems, "files", THREE, sorted(os.listdir(folder)))
    if succeeded == 0:
        problems.append("no run ended 0")
    checks.expect(f"{count} runs at once: {succeeded} ended 0, the others 70; the book holds "
                  f"the old book and one import per run that ended 0", problems)


def check_link_into_locked_folder(binary: str, root: str, checks: Checks) -> None:
    folder = new_case(root, "book-link-locked")
    elsewhere = os.path.join(root, "book-link-locked-real")
    os.makedirs(elsewhere)
    os.rename(os.path.join(folder, BOOK), os.path.join(elsewhere, "real.nv"))
    # A relative link through "..": standard error names the real folder as
    # it is, without the detour.
    os.symlink(os.path.join("..", "book-link-locked-real", "real.nv"), os.path.join(folder, BOOK))
    before = snapshot(folder)
    holder = os.open(elsewhere, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        locked = run(binary, folder)
    finally:
        os.close(holder)
    problems: List[str] = []
    compare(problems, "status", 70, locked.status)
    compare(problems, "stdout", report("Permission denied", "0025"), locked.out)
    compare(problems, "stderr",
            f"trovelin: {os.path.realpath(elsewhere)}/real.nv: another run is working in its "
            f"folder\n".encode(), locked.err)
    compare(problems, "folder", before, snapshot(folder))
    compare(problems, "real book", OLD_BOOK, read(os.path.join(elsewhere, "real.nv")))
    compare(problems, "its folder", ["real.nv"], sorted(os.listdir(elsewhere)))
    free = run(binary, folder)
    compare(problems, "status once free", 0, free.status)
    compare(problems, "real book once free", NEW_BOOK, read(os.path.join(elsewhere, "real.nv")))
    if not os.path.islink(os.path.join(folder, BOOK)):
        problems.append("the link is no longer a link")
    checks.expect("a book linked into a folder that another run holds: 70 at 1C4F:0025 before "
                  "the book is read, the real folder named as it is; once free, the real book "
                  "is replaced and the link stays", problems)


def check_shared_book_runs_together(binary: str, root: str, checks: Checks,
                                    count: int = 10) -> None:
    """One book shared through links from two folders, runs started together
    in both: no import is lost."""
    shared = os.path.join(root, "shared")
    os.makedirs(shared)
    put(os.path.join(shared, BOOK), OLD_BOOK)
    folders = []
    for name in ("A", "B"):
        folder = os.path.join(root, name)
        os.makedirs(folder)
        put(os.path.join(folder, CONTACTS), CONTACT_LIST)
        os.symlink(os.path.join("..", "shared", BOOK), os.path.join(folder, BOOK))
        folders.append(folder)
    processes = [subprocess.Popen([binary], cwd=folders[i % 2], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for i in range(2 * count)]
    results = [(p.wait(timeout=60), p.stdout.read(), p.stderr.read()) for p in processes]
    for p in processes:
        p.stdout.close()
        p.stderr.close()
    problems: List[str] = []
    succeeded = 0
    for status, out, err in results:
        if status == 0 and out == b"":
            succeeded += 1
        elif status != 70 or out not in (report("Permission denied", "0000"),
                                         report("Permission denied", "0025")):
            problems.append(f"a run ended {status} with {out!r} {err!r}")
    compare(problems, "book", OLD_BOOK + ENTRIES * succeeded, read(os.path.join(shared, BOOK)))
    compare(problems, "shared folder", [BOOK], sorted(os.listdir(shared)))
    if succeeded == 0:
        problems.append("no run ended 0")
    checks.expect(f"{2 * count} runs at once in two folders linked to one book: {succeeded} "
                  f"ended 0, the others 70; no import lost", problems)


def check_lock_refused(binary: str, root: str, checks: Checks) -> None:
    name = "a folder the run may not read (0733): no lock, 70 at 1C4F:0000, folder untouched"
    if not need_root(checks, name):
        return
    folder = new_case(root, "lock-refused", mode=0o666)
    os.chmod(folder, 0o733)
    before = snapshot(folder)
    done = run(binary, folder, user=OTHER_USER)
    problems: List[str] = []
    compare(problems, "status", 70, done.status)
    compare(problems, "stdout", report("Permission denied", "0000"), done.out)
    compare(problems, "stderr", b"trovelin: .: cannot lock the folder: Permission denied\n",
            done.err)
    compare(problems, "folder", before, snapshot(folder))
    checks.expect(name, problems)


# ---- The working file -----------------------------------------------------

def check_links(binary: str, root: str, checks: Checks) -> None:
    outside_folder = os.path.join(root, "outside")
    os.makedirs(outside_folder)
    outside = os.path.join(outside_folder, "precious")
    put(outside, b"someone's own file\r\n", 0o666)
    cases = [
        ("symbolic link to the contact list", "symlink", CONTACTS, "File already open", "0037"),
        ("symbolic link to the book", "symlink", BOOK, "File already open", "0037"),
        ("symbolic link to a file outside", "symlink", outside, "Path/File access error", "0037"),
        ("dangling symbolic link", "symlink", os.path.join(outside_folder, "new"),
         "Path/File access error", "0037"),
        ("hard link to the contact list", "hardlink", CONTACTS, "File already open", "0037"),
        ("hard link to the book", "hardlink", BOOK, "File already open", "0037"),
        ("hard link to a file outside", "hardlink", outside, "Path/File access error", "0037"),
        # A link is refused as a link, whatever it names.
        ("symbolic link to a FIFO", "symlink", os.path.join(outside_folder, "fifo"),
         "Path/File access error", "0037"),
        ("symbolic link to /dev/null", "symlink", "/dev/null", "Path/File access error", "0037"),
    ]
    os.mkfifo(os.path.join(outside_folder, "fifo"))
    for index, (name, kind, target, message, offset) in enumerate(cases):
        folder = new_case(root, f"link{index}")
        work = os.path.join(folder, WORKING)
        if kind == "symlink":
            os.symlink(target, work)
        else:
            os.link(target if os.path.isabs(target) else os.path.join(folder, target), work)
        before = snapshot(folder)
        outside_before = read(outside)
        done = run(binary, folder)
        problems: List[str] = []
        number = {"File already open": 55, "Path/File access error": 75}[message]
        compare(problems, "status", number, done.status)
        compare(problems, "stdout", report(message, offset), done.out)
        compare(problems, "folder", before, snapshot(folder))
        compare(problems, "outside file", outside_before, read(outside))
        compare(problems, "outside folder", ["fifo", "precious"], sorted(os.listdir(outside_folder)))
        if not done.err.startswith(b"trovelin: tmpaddr.txt: "):
            problems.append(f"stderr {done.err!r}")
        diagnostic_lines_only(problems, done.err)
        checks.expect(f"tmpaddr.txt as a {name}: {number} at 1C4F:{offset}, nothing changed",
                      problems)


def check_not_disk_files(binary: str, root: str, checks: Checks) -> None:
    cases = [
        ("address.csv a FIFO", CONTACTS, "fifo", "009D"),
        ("address.csv a link to /dev/zero", CONTACTS, "/dev/zero", "009D"),
        ("addrbook.nv a FIFO", BOOK, "fifo", "0025"),
        ("tmpaddr.txt a FIFO", WORKING, "fifo", "0037"),
    ]
    for index, (name, which, kind, offset) in enumerate(cases):
        folder = new_case(root, f"device{index}")
        path = os.path.join(folder, which)
        if os.path.exists(path):
            os.unlink(path)
        if kind == "fifo":
            os.mkfifo(path)
        else:
            os.symlink(kind, path)
        before = snapshot(folder)
        if which == CONTACTS:
            # The contact list is opened after the copy: the copy is there.
            before[WORKING] = (stat.S_IFREG | 0o644, OLD_BOOK)
        done = run(binary, folder)
        problems: List[str] = []
        compare(problems, "status", 68, done.status)
        compare(problems, "stdout", report("Device unavailable", offset), done.out)
        compare(problems, "folder", before, snapshot(folder))
        if done.seconds > 2:
            problems.append(f"took {done.seconds:.1f} s")
        diagnostic_lines_only(problems, done.err)
        checks.expect(f"{name}: 68 at 1C4F:{offset} at once", problems)


def check_file_size_limit(binary: str, root: str, checks: Checks) -> None:
    big = OLD_BOOK * 4  # over 4 KiB
    folder = new_case(root, "fsize", big)
    done = run(binary, folder, file_size_limit=4 * 1024)
    problems: List[str] = []
    compare(problems, "status", 61, done.status)
    compare(problems, "stdout", report("Disk full", "0071"), done.out)
    compare(problems, "book", big, read(os.path.join(folder, BOOK)))
    compare(problems, "files", THREE, sorted(os.listdir(folder)))
    checks.expect("ulimit -f 4: 61 Disk full with its report, the book unchanged", problems)


def mode_of(path: str) -> int:
    return stat.S_IMODE(os.stat(path).st_mode)


def check_private_book(binary: str, root: str, checks: Checks) -> None:
    problems: List[str] = []
    for stale in (False, True):
        folder = new_case(root, f"private{int(stale)}", mode=0o600)
        if stale:
            put(os.path.join(folder, WORKING), b"old\r\n", 0o644)
        done = run(binary, folder)
        compare(problems, "status", 0, done.status)
        compare(problems, "working file mode" + (" (stale)" if stale else ""), 0o600,
                mode_of(os.path.join(folder, WORKING)))
        compare(problems, "book mode", 0o600, mode_of(os.path.join(folder, BOOK)))
    checks.expect("a 0600 book: the working file (new or stale) is 0600 too", problems)


def check_hard_linked_book(binary: str, root: str, checks: Checks) -> None:
    folder = new_case(root, "book-hardlink")
    other = os.path.join(root, "book-hardlink-other.nv")
    os.link(os.path.join(folder, BOOK), other)
    done = run(binary, folder)
    problems: List[str] = []
    compare(problems, "status", 0, done.status)
    compare(problems, "book", NEW_BOOK, read(os.path.join(folder, BOOK)))
    compare(problems, "other name", OLD_BOOK, read(other))
    compare(problems, "stderr",
            b"trovelin: addrbook.nv: had 1 other name (a hard link), which keeps the old book\n",
            done.err)
    checks.expect("a book with a second name: 0, and stderr says the other name keeps the old "
                  "book", problems)


# ---- Owners, groups, ACLs ------------------------------------------------

def need_root(checks: Checks, name: str) -> bool:
    if os.geteuid() != 0:
        checks.skip(name, "needs root to run as other users and give files away")
        return False
    return True


def check_root_in_user_folder(binary: str, root: str, checks: Checks) -> None:
    name = "a root run in a user's folder: the working file is the user's"
    if not need_root(checks, name):
        return
    folder = new_case(root, "root-in-user", mode=0o600)
    os.chmod(root, 0o755)
    for path in [folder] + [os.path.join(folder, n) for n in os.listdir(folder)]:
        os.chown(path, OTHER_USER, OTHER_USER)
    problems: List[str] = []
    as_root = run(binary, folder)
    compare(problems, "root run", 0, as_root.status)
    for n in (BOOK, WORKING):
        st = os.stat(os.path.join(folder, n))
        compare(problems, f"{n} owner", (OTHER_USER, OTHER_USER), (st.st_uid, st.st_gid))
    compare(problems, "working file mode", 0o600, mode_of(os.path.join(folder, WORKING)))
    as_user = run(binary, folder, user=OTHER_USER)
    compare(problems, "the user's next run", 0, as_user.status)
    compare(problems, "book", NEW_BOOK + ENTRIES, read(os.path.join(folder, BOOK)))
    # A root-owned working file left by an earlier program: refused, and
    # standard error says whose it is.
    os.chown(os.path.join(folder, WORKING), 0, 0)
    os.chmod(os.path.join(folder, WORKING), 0o644)
    refused = run(binary, folder, user=OTHER_USER)
    compare(problems, "a root-owned working file", 75, refused.status)
    compare(problems, "its report", report("Path/File access error", "0037"), refused.out)
    if b"trovelin: tmpaddr.txt: owned by root" not in refused.err:
        problems.append(f"stderr {refused.err!r}")
    checks.expect(name, problems)


def check_group_folder(binary: str, root: str, checks: Checks) -> None:
    name = "a group book run by another member: group kept, mode kept"
    if not need_root(checks, name):
        return
    os.chmod(root, 0o755)
    problems: List[str] = []
    # A member of the book's group: the group is kept, the mode too.
    folder = new_case(root, "group-member", mode=0o660)
    os.chown(folder, 0, SHARED_GROUP)
    os.chmod(folder, 0o2775)
    os.chown(os.path.join(folder, BOOK), OWNER, SHARED_GROUP)
    os.chown(os.path.join(folder, CONTACTS), OWNER, SHARED_GROUP)
    done = run(binary, folder, user=MEMBER, group=PRIMARY_GROUP, groups=[SHARED_GROUP])
    compare(problems, "member run", 0, done.status)
    st = os.stat(os.path.join(folder, BOOK))
    compare(problems, "book group", SHARED_GROUP, st.st_gid)
    compare(problems, "book mode", 0o660, stat.S_IMODE(st.st_mode))
    compare(problems, "book", NEW_BOOK, read(os.path.join(folder, BOOK)))
    checks.expect(name, problems)

    # Not a member: the group cannot be given, so its bits go.
    name = "a group book run by a non-member who may write the folder: the group's bits cleared"
    problems = []
    folder = new_case(root, "group-outsider", mode=0o666)
    os.chmod(folder, 0o777)
    os.chown(os.path.join(folder, BOOK), OWNER, SHARED_GROUP)
    done = run(binary, folder, user=MEMBER, group=PRIMARY_GROUP)
    compare(problems, "outsider run", 0, done.status)
    st = os.stat(os.path.join(folder, BOOK))
    compare(problems, "book group", PRIMARY_GROUP, st.st_gid)
    compare(problems, "book mode", 0o606, stat.S_IMODE(st.st_mode))
    checks.expect(name, problems)


ACL = "system.posix_acl_access"


def acl_blob(entries: List[Tuple[int, int, int]]) -> bytes:
    """The file system's form of an access ACL: version 2, then (tag, perm, id)."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i) for t, p, i in entries)


def check_acl_and_attributes(binary: str, root: str, checks: Checks) -> None:
    name = "a book with an ACL and a user. attribute: both kept"
    probe = os.path.join(root, "xattr-probe")
    put(probe, b"")
    try:
        os.setxattr(probe, "user.trovelin-probe", b"1")
        os.setxattr(probe, ACL, acl_blob([(1, 6, 0xFFFFFFFF), (2, 6, MEMBER), (4, 0, 0xFFFFFFFF),
                                          (0x10, 6, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)]))
    except OSError as e:
        checks.skip(name, f"the temporary folder's file system has no user attributes or ACLs "
                          f"({e.strerror})")
        return
    folder = new_case(root, "acl", mode=0o600)
    book = os.path.join(folder, BOOK)
    blob = acl_blob([(1, 6, 0xFFFFFFFF), (2, 6, MEMBER), (4, 0, 0xFFFFFFFF),
                     (0x10, 6, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)])
    os.setxattr(book, ACL, blob)
    os.setxattr(book, "user.note", b"kept by the run")
    acl_before = os.getxattr(book, ACL)
    mode_before = mode_of(book)
    done = run(binary, folder)
    problems: List[str] = []
    compare(problems, "status", 0, done.status)
    compare(problems, "book", NEW_BOOK, read(book))
    try:
        compare(problems, "ACL", acl_before, os.getxattr(book, ACL))
    except OSError as e:
        problems.append(f"ACL gone ({e.strerror})")
    try:
        compare(problems, "user.note", b"kept by the run", os.getxattr(book, "user.note"))
    except OSError as e:
        problems.append(f"user.note gone ({e.strerror})")
    compare(problems, "mode", mode_before, mode_of(book))
    checks.expect(name, problems)


# ---- Runs paused or failed at one system call -------------------------

def strace_injects(checks: Checks, name: str) -> Optional[str]:
    strace = shutil.which("strace")
    if strace is None:
        checks.skip(name, "strace not found")
        return None
    probe = subprocess.run([strace, "-qq", "-o", os.devnull, "-e",
                            "inject=chdir:error=EPERM:when=1", sys.executable, "-c",
                            "import os; os.chdir('/')"], capture_output=True)
    if probe.returncode == 0:
        checks.skip(name, "strace cannot inject a failure here")
        return None
    return strace


def nth_call(strace: str, binary: str, folder: str, call: str, argument: str,
             last: bool = True, injection: Optional[str] = None) -> Optional[int]:
    """Which occurrence of `call` (counted as strace's `when` counts) names
    `argument`, in a traced run of a copy of `folder`, with `injection` made
    if one is given: the last or the first."""
    copy = folder + "-probe"
    shutil.copytree(folder, copy, symlinks=True)
    log = copy + ".log"
    # strace injects only into calls that it traces.
    traced = call + ("," + injection.split(":")[0] if injection else "")
    injected = ["-e", f"inject={injection}"] if injection else []
    subprocess.run([strace, "-qq", "-o", log, "-e", f"trace={traced}", *injected, binary],
                   cwd=copy, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    found = None
    k = 0
    with open(log) as f:
        for line in f:
            if not line.startswith(call + "("):
                continue
            k += 1
            if argument in line:
                found = k
                if not last:
                    break
    shutil.rmtree(copy, ignore_errors=True)
    return found


def traced_run(strace: str, binary: str, folder: str, *injections: str) -> subprocess.Popen:
    options = [option for injection in injections for option in ("-e", f"inject={injection}")]
    return subprocess.Popen([strace, "-qq", "-o", os.devnull, *options, binary], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(process: subprocess.Popen) -> Run:
    out, err = process.communicate(timeout=TIMEOUT)
    return Run(process.returncode, out, err, 0)


def check_swapped_before_read_back(binary: str, root: str, checks: Checks) -> None:
    """tmpaddr.txt swapped between the append and the read-back: for a link
    to a secret file, and for another plain file put in its place."""
    name = "tmpaddr.txt swapped before the read-back: 75 at 1C4F:0124, the book untouched"
    strace = strace_injects(checks, name)
    if strace is None:
        return
    secret = os.path.join(root, "secret")
    put(secret, b"root:secret-hash:19000:0:99999:7:::\r\n", 0o600)
    problems: List[str] = []
    for swap in ("symlink", "file"):
        folder = new_case(root, f"swap-{swap}", mode=0o640)
        k = nth_call(strace, binary, folder, "openat", f'"{WORKING}"')
        if k is None:
            problems.append("no open of tmpaddr.txt seen")
            continue
        running = traced_run(strace, binary, folder, f"openat:delay_enter=1500000:when={k}")
        # The run pauses before its last open of tmpaddr.txt; the new book's
        # temporary file exists by then.
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(os.path.join(folder, LEFTOVER)) and time.monotonic() < deadline:
            time.sleep(0.01)
        staged = os.path.join(folder, "staged")
        if swap == "symlink":
            os.symlink(secret, staged)
        else:
            put(staged, b"Address book\r\n\r\nType:Entry\r\nName:Planted\r\n", 0o644)
        os.rename(staged, os.path.join(folder, WORKING))
        done = finish(running)
        compare(problems, f"[{swap}] status", 75, done.status)
        compare(problems, f"[{swap}] stdout", report("Path/File access error", "0124"), done.out)
        if not done.err.startswith(b"trovelin: tmpaddr.txt: "):
            problems.append(f"[{swap}] stderr {done.err!r}")
        diagnostic_lines_only(problems, done.err)
        compare(problems, f"[{swap}] book", OLD_BOOK, read(os.path.join(folder, BOOK)))
        compare(problems, f"[{swap}] files", THREE, sorted(os.listdir(folder)))
    checks.expect(name, problems)


def check_folder_flush_refused(binary: str, root: str, checks: Checks) -> None:
    """The new book is in place when the folder cannot be opened to flush it:
    the run ends 0 with a note, and a second run adds one import only. A run
    that holds the folder's lock flushes through the lock's own descriptor;
    the folder is opened for its flush on a file system without locks."""
    name = ("the folder refused for its flush after the rename: 0 with a note, "
            "the book complete, the next run adds one import")
    strace = strace_injects(checks, name)
    if strace is None:
        return
    folder = new_case(root, "flush-refused")
    no_locks = "flock:error=ENOLCK"
    k = nth_call(strace, binary, folder, "openat", '".", O_RDONLY', last=True,
                 injection=no_locks)
    problems: List[str] = []
    if k is None:
        checks.expect(name, ["no open of the folder seen"])
        return
    done = finish(traced_run(strace, binary, folder, no_locks, f"openat:error=EACCES:when={k}"))
    compare(problems, "status", 0, done.status)
    compare(problems, "stdout", b"", done.out)
    if b"could not be flushed" not in done.err or b"Permission denied" not in done.err:
        problems.append(f"stderr {done.err!r}")
    diagnostic_lines_only(problems, done.err)
    compare(problems, "book", NEW_BOOK, read(os.path.join(folder, BOOK)))
    again = run(binary, folder)
    compare(problems, "next run", 0, again.status)
    compare(problems, "book after the next run", NEW_BOOK + ENTRIES,
            read(os.path.join(folder, BOOK)))
    checks.expect(name, problems)


def check_commit_line_names_the_part(binary: str, root: str, checks: Checks) -> None:
    name = "an attribute the new book cannot be given: 75 at 1C4F:0170 naming it and why"
    strace = strace_injects(checks, name)
    if strace is None:
        return
    folder = new_case(root, "attribute-refused")
    book = os.path.join(folder, BOOK)
    try:
        os.setxattr(book, "user.note", b"kept by the run")
    except OSError as e:
        checks.skip(name, f"no user attributes here ({e.strerror})")
        return
    done = finish(traced_run(strace, binary, folder, "fsetxattr:error=EPERM"))
    problems: List[str] = []
    compare(problems, "status", 75, done.status)
    compare(problems, "stdout", report("Path/File access error", "0170"), done.out)
    if b"user.note" not in done.err or b"Operation not permitted" not in done.err:
        problems.append(f"stderr {done.err!r}")
    compare(problems, "book", OLD_BOOK, read(book))
    compare(problems, "files", THREE, sorted(os.listdir(folder)))
    checks.expect(name, problems)


# ---- Links and leftovers of others ----------------------------------------

def check_planted_book_link(binary: str, root: str, checks: Checks) -> None:
    name = ("addrbook.nv a link of another user's to root's file: 75 at 1C4F:0025, nothing "
            "read or written; a user's link to the user's own book is followed in his run, "
            "not in root's")
    if not need_root(checks, name):
        return
    problems: List[str] = []
    victim = os.path.join(root, "passwd-like")
    put(victim, b"root:x:0:0:root:/root:/bin/sh\r\n", 0o644)
    folder = new_case(root, "planted", mode=0o666)
    os.chmod(folder, 0o1777)
    os.unlink(os.path.join(folder, BOOK))
    os.symlink(victim, os.path.join(folder, BOOK))
    os.lchown(os.path.join(folder, BOOK), OTHER_USER, OTHER_USER)
    before = snapshot(folder)
    done = run(binary, folder)
    compare(problems, "status", 75, done.status)
    compare(problems, "stdout", report("Path/File access error", "0025"), done.out)
    if not done.err.startswith(b"trovelin: addrbook.nv: "):
        problems.append(f"stderr {done.err!r}")
    diagnostic_lines_only(problems, done.err)
    compare(problems, "folder", before, snapshot(folder))
    compare(problems, "root's file", b"root:x:0:0:root:/root:/bin/sh\r\n", read(victim))
    # A user's link to his own file, in a folder of root's: root does not
    # follow it (anyone may link to a file of his own), the user does.
    own_folder = os.path.join(root, "own")
    os.makedirs(own_folder)
    os.chown(own_folder, OTHER_USER, OTHER_USER)
    own = os.path.join(own_folder, "own-book.nv")
    put(own, OLD_BOOK, 0o644)
    os.chown(own, OTHER_USER, OTHER_USER)
    os.unlink(os.path.join(folder, BOOK))
    os.symlink(own, os.path.join(folder, BOOK))
    os.lchown(os.path.join(folder, BOOK), OTHER_USER, OTHER_USER)
    refused = run(binary, folder)
    compare(problems, "root's run over a link to its owner's own book", 75, refused.status)
    owner = user_name(OTHER_USER).encode()
    compare(problems, "its line", b"trovelin: addrbook.nv: a symbolic link of " + owner +
            b"'s in a folder of root's to a file of " + owner + b"'s; not followed\n",
            refused.err)
    compare(problems, "that book after root's run", OLD_BOOK, read(own))
    followed = run(binary, folder, user=OTHER_USER)
    compare(problems, f"its owner's run {followed!r}", 0, followed.status)
    compare(problems, "that book", NEW_BOOK, read(own))
    checks.expect(name, problems)


def check_stale_working_file_of_another(binary: str, root: str, checks: Checks) -> None:
    name = "a root run over a tmpaddr.txt of another user's: it becomes the book owner's"
    if not need_root(checks, name):
        return
    folder = new_case(root, "stale-of-another", mode=0o600)
    os.chmod(folder, 0o777)
    for n in (BOOK, CONTACTS):
        os.chown(os.path.join(folder, n), OWNER, OWNER)
    work = os.path.join(folder, WORKING)
    put(work, b"planted\r\n", 0o644)
    os.chown(work, OTHER_USER, OTHER_USER)
    done = run(binary, folder)
    problems: List[str] = []
    compare(problems, "status", 0, done.status)
    st = os.stat(work)
    compare(problems, "working file owner", (OWNER, OWNER), (st.st_uid, st.st_gid))
    compare(problems, "working file mode", 0o600, stat.S_IMODE(st.st_mode))
    compare(problems, "book", NEW_BOOK, read(os.path.join(folder, BOOK)))
    checks.expect(name, problems)


def check_working_file_group_and_acl(binary: str, root: str, checks: Checks) -> None:
    name = "the working file no wider than the book through its group or an ACL"
    if not need_root(checks, name):
        return
    problems: List[str] = []
    # A member of the book's group, in a folder without setgid: the working
    # file gets the book's group.
    for stale in (False, True):
        folder = new_case(root, f"work-group-member{int(stale)}", mode=0o660)
        os.chmod(folder, 0o777)
        os.chown(os.path.join(folder, BOOK), OWNER, SHARED_GROUP)
        if stale:
            put(os.path.join(folder, WORKING), b"old\r\n", 0o664)
            os.chown(os.path.join(folder, WORKING), MEMBER, PRIMARY_GROUP)
        done = run(binary, folder, user=MEMBER, group=PRIMARY_GROUP, groups=[SHARED_GROUP])
        label = "stale" if stale else "new"
        compare(problems, f"[member, {label}] status", 0, done.status)
        st = os.stat(os.path.join(folder, WORKING))
        compare(problems, f"[member, {label}] working file group", SHARED_GROUP, st.st_gid)
        if stat.S_IMODE(st.st_mode) & ~0o660:
            problems.append(f"[member, {label}] working file mode {stat.S_IMODE(st.st_mode):o}")
    # Not a member: the group cannot be given, so its bits go.
    for stale in (False, True):
        folder = new_case(root, f"work-group-outsider{int(stale)}", mode=0o666)
        os.chmod(folder, 0o777)
        os.chown(os.path.join(folder, BOOK), OWNER, SHARED_GROUP)
        if stale:
            put(os.path.join(folder, WORKING), b"old\r\n", 0o664)
            os.chown(os.path.join(folder, WORKING), MEMBER, PRIMARY_GROUP)
        done = run(binary, folder, user=MEMBER, group=PRIMARY_GROUP)
        label = "stale" if stale else "new"
        compare(problems, f"[outsider, {label}] status", 0, done.status)
        st = os.stat(os.path.join(folder, WORKING))
        compare(problems, f"[outsider, {label}] working file group and group bits",
                (PRIMARY_GROUP, 0), (st.st_gid, stat.S_IMODE(st.st_mode) & 0o070))
    # A 0600 book with an ACL entry for one user: the working file has the
    # same ACL, or no group or other bits at all.
    probe = os.path.join(root, "acl-probe")
    put(probe, b"")
    blob = acl_blob([(1, 6, 0xFFFFFFFF), (2, 4, MEMBER), (4, 0, 0xFFFFFFFF),
                     (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)])
    try:
        os.setxattr(probe, ACL, blob)
        has_acl = True
    except OSError:
        has_acl = False
    if has_acl:
        for stale in (False, True):
            folder = new_case(root, f"work-acl{int(stale)}", mode=0o600)
            os.setxattr(os.path.join(folder, BOOK), ACL, blob)
            if stale:
                put(os.path.join(folder, WORKING), b"old\r\n", 0o644)
            done = run(binary, folder)
            label = "stale" if stale else "new"
            compare(problems, f"[ACL, {label}] status", 0, done.status)
            work = os.path.join(folder, WORKING)
            try:
                acl = os.getxattr(work, ACL)
            except OSError:
                acl = None
            if acl != blob and stat.S_IMODE(os.stat(work).st_mode) & 0o077:
                problems.append(f"[ACL, {label}] working file {stat.S_IMODE(os.stat(work).st_mode):o}"
                                f" with ACL {acl!r}")
    checks.expect(name + ("" if has_acl else " (ACL part skipped: no ACLs here)"), problems)


def check_unwritable_folder(binary: str, root: str, checks: Checks) -> None:
    name = ("a folder 0555 with a writable book and working file: 75 at 1C4F:0037 naming the "
            "new working file, which needs a name of its own")
    if not need_root(checks, name):
        return
    folder = new_case(root, "folder-0555", mode=0o644)
    put(os.path.join(folder, WORKING), b"", 0o644)
    for n in os.listdir(folder):
        os.chown(os.path.join(folder, n), OTHER_USER, OTHER_USER)
    os.chown(folder, OTHER_USER, OTHER_USER)
    os.chmod(folder, 0o555)
    done = run(binary, folder, user=OTHER_USER)
    problems: List[str] = []
    compare(problems, "status", 75, done.status)
    compare(problems, "stdout", report("Path/File access error", "0037"), done.out)
    if (b"cannot make the new working file " + WORK_LEFTOVER.encode() not in done.err
            or b"Permission denied" not in done.err):
        problems.append(f"stderr {done.err!r}")
    compare(problems, "book", OLD_BOOK, read(os.path.join(folder, BOOK)))
    checks.expect(name, problems)


def check_leftover_hard_link(binary: str, root: str, checks: Checks) -> None:
    folder = new_case(root, "leftover-hardlink")
    os.link(os.path.join(folder, BOOK), os.path.join(folder, LEFTOVER))
    done = run(binary, folder)
    problems: List[str] = []
    compare(problems, "status", 0, done.status)
    compare(problems, "stderr",
            f"trovelin: {LEFTOVER}: removed, left by an interrupted run\n".encode(), done.err)
    compare(problems, "book", NEW_BOOK, read(os.path.join(folder, BOOK)))
    compare(problems, "files", THREE, sorted(os.listdir(folder)))
    checks.expect("a leftover that is a second name of the book: removed, and the book is not "
                  "said to have another name", problems)


# ---- Killed runs -----------------------------------------------------------

CALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")


def check_kill_sweep(binary: str, root: str, checks: Checks) -> None:
    name = ("killed at every system call in turn (fresh and stale working file, and --backup "
            "over an older backup)")
    strace = shutil.which("strace")
    if strace is None:
        checks.skip(name, "strace not found")
        return
    probe = subprocess.run([strace, "-qq", "-o", os.devnull, "-e",
                            "inject=getpid:signal=SIGKILL:when=1", sys.executable, "-c",
                            "import os; os.getpid()"], capture_output=True)
    if probe.returncode == 0:
        checks.skip(name, "strace cannot deliver a signal at a call here")
        return
    problems: List[str] = []
    plans: List[Tuple[str, str, int]] = []
    states = {"fresh": None, "stale": b"stale working file line\r\n" * 200, "backup": None}
    older_backup = b"an older backup\r\n"

    def prepare(folder: str, state: str) -> List[str]:
        if states[state]:
            put(os.path.join(folder, WORKING), states[state])
        if state == "backup":
            put(os.path.join(folder, BACKUP), older_backup)
            return ["--backup"]
        return []

    for state in states:
        folder = new_case(root, f"kill-baseline-{state}")
        options = prepare(folder, state)
        log = os.path.join(root, f"kill-{state}.log")
        subprocess.run([strace, "-f", "-qq", "-o", log, binary, *options], cwd=folder,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        counts: Dict[str, int] = {}
        with open(log) as f:
            for line in f:
                match = CALL.match(line)
                if match and "resumed>" not in line:
                    call = match.group(1)
                    counts[call] = counts.get(call, 0) + 1
                    if call not in ("exit_group", "execve"):
                        plans.append((state, call, counts[call]))

    def one(numbered: Tuple[int, Tuple[str, str, int]]) -> List[str]:
        number, (state, call, k) = numbered
        folder = new_case(root, f"kill{number}")
        options = prepare(folder, state)
        label = f"[{state}] {call}#{k}"
        killed = subprocess.run([strace, "-f", "-qq", "-o", os.devnull, "-e",
                                 f"inject={call}:signal=SIGKILL:when={k}", binary, *options],
                                cwd=folder,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        found: List[str] = []
        if killed.returncode == 0:
            found.append(f"{label}: not killed")
        book = read(os.path.join(folder, BOOK))
        if book not in (OLD_BOOK, NEW_BOOK):
            found.append(f"{label}: book {len(book or b'')} bytes")
        if read(os.path.join(folder, CONTACTS)) != CONTACT_LIST:
            found.append(f"{label}: contact list changed")
        backup = read(os.path.join(folder, BACKUP))
        if options and backup not in (older_backup, OLD_BOOK):
            found.append(f"{label}: backup {backup!r:.60}")
        after = run(binary, folder, options=options)
        expected = (book or b"") + ENTRIES
        if after.status != 0 or read(os.path.join(folder, BOOK)) != expected:
            found.append(f"{label}: the next run: {after!r}")
        if read(os.path.join(folder, WORKING)) != expected:
            found.append(f"{label}: the next run's working file is not the new book")
        if options and read(os.path.join(folder, BACKUP)) != book:
            found.append(f"{label}: the next run's backup is not the book it replaced")
        if sorted(os.listdir(folder)) != sorted(THREE + ([BACKUP] if options else [])):
            found.append(f"{label}: left {sorted(os.listdir(folder))}")
        diagnostic_lines_only(found, after.err)
        shutil.rmtree(folder, ignore_errors=True)
        return found

    workers = max(2, min(8, len(os.sched_getaffinity(0))))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for found in pool.map(one, enumerate(plans)):
            problems += found
    checks.expect(f"{name}: {len(plans)} kills", problems[:20] + (
        [f"... {len(problems) - 20} more"] if len(problems) > 20 else []))


def check_signals(binary: str, root: str, checks: Checks) -> None:
    """A run held at its flush (strace's inject delay) or just after its
    rename, sent each signal that a user or a system sends: the break keys
    never stop it and are said afterwards; SIGTERM and SIGHUP before the
    rename remove the new book, leave the book as it was and end the process
    by that signal; after the rename the run ends as it would have."""
    name = "signals at the flush and after the rename: said, book old or complete, no leftover"
    strace = strace_injects(checks, name)
    if strace is None:
        return
    done = "the run went on to its end, and the import is done\n"
    stopped = (": the run stopped before the new address book was in place; addrbook.nv is as "
               "it was\n")
    cases = [
        ("SIGINT", "fsync:delay_enter=1500000:when=1", 0, NEW_BOOK,
         "SIGINT during the run: a run does not stop halfway; it went on to its end, and the "
         "import is done\n"),
        ("SIGQUIT", "fsync:delay_enter=1500000:when=1", 0, NEW_BOOK,
         "SIGQUIT during the run: a run does not stop halfway; it went on to its end, and the "
         "import is done\n"),
        ("SIGTERM", "fsync:delay_enter=1500000:when=1", -signal.SIGTERM, OLD_BOOK,
         "SIGTERM" + stopped),
        ("SIGHUP", "fsync:delay_enter=1500000:when=1", -signal.SIGHUP, OLD_BOOK,
         "SIGHUP" + stopped),
        ("SIGTERM", "renameat:delay_exit=1500000:when=2", 0, NEW_BOOK,
         "SIGTERM once the new address book was in place: " + done),
        ("SIGHUP", "renameat:delay_exit=1500000:when=2", 0, NEW_BOOK,
         "SIGHUP once the new address book was in place: " + done),
    ]
    problems: List[str] = []
    for number, (sent, injection, status, book, line) in enumerate(cases):
        label = f"{sent} at {injection.split(':')[0]}"
        folder = new_case(root, f"signal{number}")
        running = traced_run(strace, binary, folder, injection)
        # Held at the flush, the new book's temporary file exists; held after
        # the rename, the book is the new one.
        deadline = time.monotonic() + TIMEOUT
        def held() -> bool:
            if injection.startswith("fsync"):
                return os.path.exists(os.path.join(folder, LEFTOVER))
            return read(os.path.join(folder, BOOK)) == NEW_BOOK
        while not held() and time.monotonic() < deadline:
            time.sleep(0.01)
        children = open(f"/proc/{running.pid}/task/{running.pid}/children").read().split()
        if not held() or len(children) != 1:
            problems.append(f"{label}: the run was not held ({children})")
            finish(running)
            continue
        time.sleep(0.1)
        os.kill(int(children[0]), getattr(signal, sent))
        ended = finish(running)
        compare(problems, f"{label}: status", status, ended.status)
        compare(problems, f"{label}: stderr", ("trovelin: " + line).encode(), ended.err)
        compare(problems, f"{label}: book", book, read(os.path.join(folder, BOOK)))
        compare(problems, f"{label}: files", THREE, sorted(os.listdir(folder)))
        after = run(binary, folder)
        compare(problems, f"{label}: the next run's book", book + ENTRIES,
                read(os.path.join(folder, BOOK)))
        compare(problems, f"{label}: the next run's status", 0, after.status)
        shutil.rmtree(folder, ignore_errors=True)
    checks.expect(name, problems)


CHECKS: List[Tuple[str, Callable[[str, str, Checks], None]]] = [
    ("lock", check_lock_held),
    ("together", check_runs_together),
    ("book-link-locked", check_link_into_locked_folder),
    ("shared-book", check_shared_book_runs_together),
    ("lock-refused", check_lock_refused),
    ("links", check_links),
    ("devices", check_not_disk_files),
    ("fsize", check_file_size_limit),
    ("private", check_private_book),
    ("hardlinked-book", check_hard_linked_book),
    ("root", check_root_in_user_folder),
    ("group", check_group_folder),
    ("acl", check_acl_and_attributes),
    ("swapped", check_swapped_before_read_back),
    ("flush-refused", check_folder_flush_refused),
    ("commit-line", check_commit_line_names_the_part),
    ("planted-link", check_planted_book_link),
    ("stale-of-another", check_stale_working_file_of_another),
    ("work-group-acl", check_working_file_group_and_acl),
    ("folder-0555", check_unwritable_folder),
    ("leftover-hardlink", check_leftover_hard_link),
    ("kill", check_kill_sweep),
    ("signals", check_signals),
]


def main() -> int:
    args = sys.argv[1:]
    if not args:
        print("usage: run_file_safety.py PATH-TO-TROVELIN [--only NAME]", file=sys.stderr)
        return 2
    only = args[2] if len(args) >= 3 and args[1] == "--only" else None
    checks = Checks()
    started = time.monotonic()
    # A copy of the program that every user may run, wherever the build is.
    programs = tempfile.mkdtemp(prefix="trovelin-safety-program.")
    try:
        os.chmod(programs, 0o755)
        binary = os.path.join(programs, "trovelin")
        shutil.copy(os.path.abspath(args[0]), binary)
        os.chmod(binary, 0o755)
        # The attacks by other users, in a module of their own.
        from attacks import ATTACK_CHECKS
        for name, check in CHECKS + ATTACK_CHECKS:
            if only and name != only:
                continue
            root = tempfile.mkdtemp(prefix=f"trovelin-safety-{name}.")
            try:
                os.chmod(root, 0o755)
                check(binary, root, checks)
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        shutil.rmtree(programs, ignore_errors=True)
    print(f"file safety: {checks.passed} passed, {checks.failed} failed in "
          f"{time.monotonic() - started:.0f} s")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
