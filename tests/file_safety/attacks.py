"""Attacks on a run by other users of the machine: descriptors held on the
working file, files made under a folder's group, links swapped and books
replaced while a run works. Each is played against a run as root and as an
unprivileged user, by a second unprivileged user who watches the folder
with inotify and opens whatever appears there; strace's delays widen the
windows that a real attacker would have to hit by luck.

Imported by run_file_safety.py, whose helpers it uses.
"""

import json
import os
import subprocess
import sys
from typing import Dict, List, Optional

import run_file_safety as fs

VICTIM = fs.IDS[5]        # the user whose book it is, when not root
VICTIM_GROUP = fs.IDS[6]  # the victim's own group
ATTACKER = fs.IDS[7]      # another user of the machine
TEAM = fs.IDS[8]          # a group that both belong to
MARK = b"Name:Person 007"  # a line of the book that no one else may read

# The attacker's side: opens the names given at once, then every name that
# appears in the folder (made, or renamed into it) as soon as inotify tells
# of it, and keeps the descriptors. On a line on standard input it reads
# every descriptor from its start and prints what each gave, as JSON.
SPY = r"""
import ctypes, json, os, select, struct, sys
folder, names = sys.argv[1], sys.argv[2:]
libc = ctypes.CDLL(None, use_errno=True)
IN_CREATE, IN_MOVED_TO = 0x100, 0x80
watch = libc.inotify_init1(os.O_NONBLOCK)
libc.inotify_add_watch(watch, folder.encode(), IN_CREATE | IN_MOVED_TO)
held = []
def grab(name):
    try:
        held.append((name, os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NONBLOCK)))
    except OSError:
        pass
for name in names:
    grab(name)
print("ready", flush=True)
while True:
    ready = select.select([watch, sys.stdin], [], [])[0]
    if watch in ready:
        data = os.read(watch, 65536)
        at = 0
        while at < len(data):
            length = struct.unpack_from("iIII", data, at)[3]
            grab(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
            at += 16 + length
    if sys.stdin in ready:
        break
seen = {}
for name, fd in held:
    os.lseek(fd, 0, 0)
    got = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        got += chunk
    seen.setdefault(name, []).append(got.hex())
print(json.dumps(seen), flush=True)
"""


# A Python that every user may run (the one running the checks may lie in
# root's home).
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class Spy:
    """The attacker's watch on `folder`, as the user ATTACKER in TEAM."""

    def __init__(self, folder: str, names: List[str]):
        self.process = subprocess.Popen(
            [PYTHON, "-c", SPY, folder, *names], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, user=ATTACKER, group=ATTACKER, extra_groups=[TEAM])
        assert self.process.stdout.readline().strip() == b"ready"

    def leaks(self) -> List[str]:
        """The names through which the attacker read a line of the book."""
        out, _ = self.process.communicate(b"stop\n", timeout=fs.TIMEOUT)
        seen: Dict[str, List[str]] = json.loads(out)
        return sorted(name for name, reads in seen.items()
                      if any(MARK in bytes.fromhex(r) for r in reads))


# The runs of each attack: as root, and as the unprivileged VICTIM.
RUNNERS = [("root", None), ("user", VICTIM)]


def as_runner(user: Optional[int]) -> dict:
    if user is None:
        return {}
    return {"user": user, "group": VICTIM_GROUP, "extra_groups": [TEAM]}


def run_as(binary: str, folder: str, user: Optional[int],
           delays: Optional[List[str]] = None) -> fs.Run:
    """One run by `user` (None: root), under strace with `delays` if any."""
    command = [binary]
    if delays:
        strace = fs.shutil.which("strace")
        command = [strace, "-f", "-qq", "-o", os.devnull,
                   *[o for d in delays for o in ("-e", f"inject={d}")], binary]
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=fs.TIMEOUT, **as_runner(user))
    return fs.Run(done.returncode, done.stdout, done.stderr, 0)


def victim_case(root: str, name: str, folder_mode: int, folder_group: int,
                book_mode: int = 0o600, owner: Optional[int] = None) -> str:
    """A folder of mode `folder_mode` and group `folder_group` (owned by
    root) holding the book of `owner` (VICTIM when None) and a contact list."""
    folder = fs.new_case(root, name, mode=book_mode)
    who = VICTIM if owner is None else owner
    for n in (fs.BOOK, fs.CONTACTS):
        os.chown(os.path.join(folder, n), who, VICTIM_GROUP)
    os.chown(folder, 0, folder_group)
    os.chmod(folder, folder_mode)
    return folder


def ready(checks: fs.Checks, name: str, needs_strace: bool = False) -> bool:
    if not fs.need_root(checks, name):
        return False
    return not needs_strace or fs.strace_injects(checks, name) is not None


def check_working_file_held_open(binary: str, root: str, checks: fs.Checks) -> None:
    """An old tmpaddr.txt that another user holds open gets no byte of the
    book: the attacker's own 0666 file in a sticky world-writable folder,
    and a stale 0644 working file of the victim's that the attacker opened
    before the run."""
    name = ("a tmpaddr.txt that another user holds open (his own in a sticky 1777 folder, a "
            "stale 0644 one of the victim's): no byte of the book reaches it")
    if not ready(checks, name):
        return
    problems: List[str] = []
    for label, user in RUNNERS:
        for shape in ("sticky", "stale"):
            tag = f"[{label}, {shape}]"
            if shape == "sticky":
                folder = victim_case(root, f"held-{label}-{shape}", 0o1777, 0)
                work = os.path.join(folder, fs.WORKING)
                fs.put(work, b"the attacker's file\r\n", 0o666)
                os.chown(work, ATTACKER, ATTACKER)
            else:
                folder = victim_case(root, f"held-{label}-{shape}", 0o755, 0)
                os.chown(folder, VICTIM, VICTIM_GROUP)
                work = os.path.join(folder, fs.WORKING)
                fs.put(work, b"an earlier run's copy\r\n", 0o644)
                os.chown(work, VICTIM, VICTIM_GROUP)
            spy = Spy(folder, [fs.WORKING])
            done = run_as(binary, folder, user)
            leaks = spy.leaks()
            if leaks:
                problems.append(f"{tag} the attacker read the book through {leaks} ({done!r})")
            book = fs.read(os.path.join(folder, fs.BOOK))
            if done.status == 0:
                fs.compare(problems, f"{tag} book", fs.NEW_BOOK, book)
                st = os.stat(work)
                fs.compare(problems, f"{tag} working file owner, mode",
                           (VICTIM, 0o600), (st.st_uid, fs.stat.S_IMODE(st.st_mode)))
            else:
                fs.compare(problems, f"{tag} book after {done!r}", fs.OLD_BOOK, book)
    checks.expect(name, problems)


def check_working_file_made_under_folder_group(binary: str, root: str,
                                               checks: fs.Checks) -> None:
    """A working file made in a set-group-ID folder of a group that the book
    does not have is never open to that group, not even between its making
    and its rights (fchown and fchmod delayed)."""
    name = ("a working file made in a 2775 folder of another group: no member of that group "
            "opens it (inotify, fchown and fchmod delayed 0.3 s)")
    if not ready(checks, name, needs_strace=True):
        return
    problems: List[str] = []
    delays = ["fchown:delay_enter=300000", "fchmod:delay_enter=300000"]
    for label, user in RUNNERS:
        for stale in (False, True):
            tag = f"[{label}, {'stale' if stale else 'new'}]"
            folder = victim_case(root, f"setgid-{label}-{int(stale)}", 0o2775, TEAM,
                                 book_mode=0o640)
            if stale:
                work = os.path.join(folder, fs.WORKING)
                fs.put(work, b"an earlier run's copy\r\n", 0o600)
                os.chown(work, VICTIM, VICTIM_GROUP)
            spy = Spy(folder, [])
            done = run_as(binary, folder, user, delays)
            leaks = spy.leaks()
            if leaks:
                problems.append(f"{tag} the attacker read the book through {leaks} ({done!r})")
            fs.compare(problems, f"{tag} status", 0, done.status)
            st = os.stat(os.path.join(folder, fs.WORKING))
            fs.compare(problems, f"{tag} working file group, mode", (VICTIM_GROUP, 0o640),
                       (st.st_gid, fs.stat.S_IMODE(st.st_mode)))
    checks.expect(name, problems)


# Another program's move, made as soon as inotify tells of `event` on the
# name `trigger` in the folder: "append" adds a line to the book, "chmod"
# makes it 0600, "swap" puts the user's own link to `argument` in its place
# ("swapwork" in the place of tmpaddr.txt),
# "swapdir" moves the folder `subject` away and puts a link to `argument` in
# its place; each after a pause of `pause` seconds.
ACTOR = r"""
import ctypes, os, struct, sys
folder, event, trigger, action, argument, subject, pause = sys.argv[1:8]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(0)
libc.inotify_add_watch(watch, folder.encode(), int(event))
print("ready", flush=True)
book = os.path.join(folder, "addrbook.nv")
while True:
    data = os.read(watch, 65536)
    at, seen = 0, False
    while at < len(data):
        length = struct.unpack_from("iIII", data, at)[3]
        seen = seen or data[at + 16:at + 16 + length].rstrip(b"\0").decode() == trigger
        at += 16 + length
    if seen:
        break
import time
time.sleep(float(pause))
if action == "append":
    with open(book, "ab") as f:
        f.write(b"\r\nType:Entry\r\nName:Added Meanwhile\r\nEmail:m@example.org\r\nAlias:\r\n")
elif action == "chmod":
    os.chmod(book, 0o600)
elif action == "swap":
    os.symlink(argument, book + ".swap")
    os.rename(book + ".swap", book)
elif action == "swapwork":
    work = os.path.join(folder, "tmpaddr.txt")
    os.symlink(argument, work + ".swap")
    os.rename(work + ".swap", work)
elif action == "swapdir":
    os.rename(subject, subject + ".old")
    os.symlink(argument, subject)
print("done", flush=True)
"""

IN_CLOSE_WRITE, IN_CLOSE_NOWRITE, IN_OPEN, IN_CREATE = 0x8, 0x10, 0x20, 0x100
ADDED = b"\r\nType:Entry\r\nName:Added Meanwhile\r\nEmail:m@example.org\r\nAlias:\r\n"
CHANGED = b"addrbook.nv was changed by another program during the run; run again"


def race(binary: str, folder: str, user: Optional[int], actor: int, event: int, trigger: str,
         action: str, delay: str, argument: str = "", subject: str = "",
         pause: float = 0, watched: Optional[str] = None) -> fs.Run:
    """A run by `user` (None: root) in `folder` that `actor` meets with
    `action` when `trigger` sees `event` in `watched` (the run's folder when
    not given); strace holds the run at `delay` meanwhile."""
    moving = start_actor(watched or folder, event, trigger, action, argument, subject, pause,
                         actor)
    done = run_as(binary, folder, user, [delay])
    if not actor_moved(moving):
        done.err += b" (the other program did not move)"
    return done


def start_actor(folder: str, event: int, trigger: str, action: str, argument: str = "",
                subject: str = "", pause: float = 0, actor: int = 0) -> subprocess.Popen:
    """ACTOR, as the user `actor` (in TEAM unless root), once it watches."""
    groups = [TEAM] if actor != 0 else []
    moving = subprocess.Popen([PYTHON, "-c", ACTOR, folder, str(event), trigger, action, argument,
                               subject, str(pause)],
                              stdout=subprocess.PIPE, user=actor, group=actor,
                              extra_groups=groups)
    assert moving.stdout.readline().strip() == b"ready"
    return moving


def actor_moved(moving: subprocess.Popen) -> bool:
    """Whether ACTOR made its move (it is ended if it has not by now)."""
    try:
        return moving.communicate(timeout=2)[0].strip() == b"done"
    except subprocess.TimeoutExpired:
        moving.kill()
        moving.communicate()
        return False


def expect_refused(problems: List[str], tag: str, done: fs.Run, offset: str,
                   line: bytes = CHANGED) -> None:
    """75 at `offset`, with `line` on standard error."""
    fs.compare(problems, f"{tag} status", 75, done.status)
    fs.compare(problems, f"{tag} stdout", fs.report("Path/File access error", offset), done.out)
    if line not in done.err:
        problems.append(f"{tag} stderr {done.err!r}")


def check_book_changed_during_the_run(binary: str, root: str, checks: fs.Checks) -> None:
    """What another program does to the book while a run works on it stays:
    a line appended after the copy, a chmod 600, a change between the
    opening for the write-back and the rename. The run ends 75 with its
    line, at 0112 or 0170, and the book is as the other program left it."""
    name = ("the book changed by another program during the run (an entry appended after the "
            "copy or before the rename, a chmod 600): 75, the change kept")
    if not ready(checks, name, needs_strace=True):
        return
    strace = fs.shutil.which("strace")
    problems: List[str] = []
    for label, user in RUNNERS:
        moves = [
            # After the copy, while the run is held at the open of the list.
            ("append", IN_CLOSE_NOWRITE, fs.BOOK, "0112", '"address.csv"', "openat"),
            ("chmod", IN_CLOSE_NOWRITE, fs.BOOK, "0112", '"address.csv"', "openat"),
            # Once the new book is begun, while its flush is held.
            ("append", IN_CREATE, fs.LEFTOVER, "0170", "", "fsync"),
        ]
        for action, event, trigger, offset, argument, call in moves:
            tag = f"[{label}, {action} before {offset}]"
            folder = victim_case(root, f"changed-{label}-{action}-{offset}", 0o755, 0,
                                 book_mode=0o644)
            os.chown(folder, VICTIM, VICTIM_GROUP)
            k = fs.nth_call(strace, binary, folder, call, argument, last=False)
            book = os.path.join(folder, fs.BOOK)
            done = race(binary, folder, user, VICTIM, event, trigger, action,
                        f"{call}:delay_enter=500000:when={k}")
            expect_refused(problems, tag, done, offset)
            fs.compare(problems, f"{tag} book", fs.OLD_BOOK + (ADDED if action == "append" else b""),
                       fs.read(book))
            fs.compare(problems, f"{tag} book mode", 0o600 if action == "chmod" else 0o644,
                       fs.stat.S_IMODE(os.stat(book).st_mode))
    checks.expect(name, problems)


def check_book_swapped_for_a_link(binary: str, root: str, checks: fs.Checks) -> None:
    """A member of a 2770 group folder swaps the victim's 0600 book for his
    own link to his own 0666 file while the run reads it: a link of a
    member's in a folder of root's is not followed, whoever owns the file it
    leads to. Nothing of the book reaches the attacker's file."""
    name = ("a 0600 book in a 2770 folder swapped for a member's link to his own 0666 file "
            "during the run: 75 at 0112, his file untouched")
    if not ready(checks, name, needs_strace=True):
        return
    strace = fs.shutil.which("strace")
    problems: List[str] = []
    for label, user in RUNNERS:
        tag = f"[{label}]"
        folder = victim_case(root, f"swapped-{label}", 0o2770, TEAM)
        own = os.path.join(root, f"attacker-{label}")
        os.makedirs(own)
        os.chown(own, ATTACKER, ATTACKER)
        bait = os.path.join(own, "bait")
        fs.put(bait, b"the attacker's file\r\n", 0o666)
        os.chown(bait, ATTACKER, ATTACKER)
        k = fs.nth_call(strace, binary, folder, "openat", '"address.csv"', last=False)
        done = race(binary, folder, user, ATTACKER, IN_CLOSE_NOWRITE, fs.BOOK, "swap",
                    f"openat:delay_enter=500000:when={k}", bait)
        attacker = fs.user_name(ATTACKER)
        expect_refused(problems, tag, done, "0112",
                       f"addrbook.nv: a symbolic link of {attacker}'s in a folder of root's to "
                       f"a file of {attacker}'s; not followed".encode())
        fs.compare(problems, f"{tag} the attacker's file", b"the attacker's file\r\n",
                   fs.read(bait))
        fs.compare(problems, f"{tag} the attacker's folder", ["bait"], sorted(os.listdir(own)))
    checks.expect(name, problems)


def check_member_link_to_own_book(binary: str, root: str, checks: fs.Checks) -> None:
    """A member of the victim's 2770 group folder moves the book aside and
    puts his own link to his own book (0666 or 0644) in his own 0777 folder
    in its place: a member's link in a folder of root's is not followed, so
    the victim's private list never reaches his book, and no working file is
    made from a book that is not the victim's."""
    name = ("a member's link addrbook.nv to his own 0666 or 0644 book in a 2770 folder: "
            "75 at 0025 naming the link and its owners, his book untouched, no tmpaddr.txt")
    if not ready(checks, name):
        return
    problems: List[str] = []
    attacker = fs.user_name(ATTACKER)
    for label, user in RUNNERS:
        for bait_mode in (0o666, 0o644):
            tag = f"[{label}, {bait_mode:o}]"
            folder = victim_case(root, f"member-link-{label}-{bait_mode:o}", 0o2770, TEAM)
            own = os.path.join(root, f"attacker-{label}-{bait_mode:o}")
            os.makedirs(own)
            os.chown(own, ATTACKER, ATTACKER)
            os.chmod(own, 0o777)
            bait = os.path.join(own, "book")
            fs.put(bait, b"the attacker's book\r\n", bait_mode)
            os.chown(bait, ATTACKER, ATTACKER)
            book = os.path.join(folder, fs.BOOK)
            os.rename(book, book + ".aside")
            os.symlink(bait, book)
            os.lchown(book, ATTACKER, ATTACKER)
            done = run_as(binary, folder, user)
            expect_refused(problems, tag, done, "0025",
                           f"addrbook.nv: a symbolic link of {attacker}'s in a folder of root's "
                           f"to a file of {attacker}'s; not followed".encode())
            fs.compare(problems, f"{tag} his book", b"the attacker's book\r\n", fs.read(bait))
            fs.compare(problems, f"{tag} his folder", ["book"], sorted(os.listdir(own)))
            fs.compare(problems, f"{tag} the folder",
                       sorted([fs.BOOK, fs.BOOK + ".aside", fs.CONTACTS]),
                       sorted(os.listdir(folder)))
    checks.expect(name, problems)


def check_folder_default_acl(binary: str, root: str, checks: fs.Checks) -> None:
    """A 0640 book without an ACL in a folder whose default ACL gives the
    attacker rwx: the new book, its backup and the working file get no ACL
    from the folder, so the attacker reads none of them."""
    name = ("a 0640 book in a folder with a default ACL for another user: the new book, its "
            "backup and tmpaddr.txt come back without an ACL, the book 0640")
    if not ready(checks, name):
        return
    blob = fs.acl_blob([(1, 7, 0xFFFFFFFF), (2, 7, ATTACKER), (4, 5, 0xFFFFFFFF),
                        (0x10, 7, 0xFFFFFFFF), (0x20, 5, 0xFFFFFFFF)])
    probe = os.path.join(root, "default-acl-probe")
    os.makedirs(probe)
    try:
        os.setxattr(probe, "system.posix_acl_default", blob)
    except OSError as e:
        checks.skip(name, f"the temporary folder's file system has no ACLs ({e.strerror})")
        return
    problems: List[str] = []
    for label, user in RUNNERS:
        tag = f"[{label}]"
        folder = victim_case(root, f"default-acl-{label}", 0o2770, VICTIM_GROUP,
                             book_mode=0o640)
        os.setxattr(folder, "system.posix_acl_default", blob)
        command = [binary, "--backup"]
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=fs.TIMEOUT, **as_runner(user))
        fs.compare(problems, f"{tag} status {done.stderr!r}", 0, done.returncode)
        book = os.path.join(folder, fs.BOOK)
        fs.compare(problems, f"{tag} book", fs.NEW_BOOK, fs.read(book))
        fs.compare(problems, f"{tag} book mode", 0o640, fs.stat.S_IMODE(os.stat(book).st_mode))
        for n in (fs.BOOK, fs.BACKUP, fs.WORKING):
            try:
                got = os.getxattr(os.path.join(folder, n), fs.ACL)
                problems.append(f"{tag} {n} has the ACL {got.hex()}")
            except OSError:
                pass
    checks.expect(name, problems)


def check_backup_of_a_swapped_book(binary: str, root: str, checks: fs.Checks) -> None:
    """--backup in a 2770 team folder: once the new book is closed, a member
    swaps the book for his link to the victim's 0600 private.key while the
    run is held at its linkat (which the member's link makes fail for the
    victim). Nothing but the book read becomes the backup: the run ends 75
    and no byte of the key is anywhere in the folder."""
    name = ("--backup, the book swapped for a member's link to the victim's 0600 private.key at "
            "linkat (delayed 0.5 s): 75, no byte of the key in the folder")
    if not ready(checks, name, needs_strace=True):
        return
    problems: List[str] = []
    secret = b"-----BEGIN PRIVATE KEY-----\n"
    for label, user in RUNNERS:
        tag = f"[{label}]"
        home = os.path.join(root, f"home-{label}")
        os.makedirs(home)
        os.chown(home, VICTIM, VICTIM_GROUP)
        os.chmod(home, 0o711)
        key = os.path.join(home, "private.key")
        fs.put(key, secret, 0o600)
        os.chown(key, VICTIM, VICTIM_GROUP)
        folder = victim_case(root, f"backup-swap-{label}", 0o2770, TEAM, book_mode=0o660)
        moving = start_actor(folder, IN_CLOSE_WRITE, fs.LEFTOVER, "swap", key, pause=0.2,
                             actor=ATTACKER)
        strace = fs.shutil.which("strace")
        done = subprocess.run(
            [strace, "-f", "-qq", "-o", os.devnull, "-e", "inject=linkat:delay_enter=500000",
             binary, "--backup"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
            timeout=fs.TIMEOUT, **as_runner(user))
        if not actor_moved(moving):
            problems.append(f"{tag} the member did not move")
        fs.compare(problems, f"{tag} status {done.stderr!r}", 75, done.returncode)
        if b"cannot keep the old book as its backup" not in done.stderr:
            problems.append(f"{tag} stderr {done.stderr!r}")
        for n in sorted(os.listdir(folder)):
            path = os.path.join(folder, n)
            if os.path.islink(path):
                continue
            if secret in (fs.read(path) or b""):
                problems.append(f"{tag} {n} holds the key")
        fs.compare(problems, f"{tag} the key", secret, fs.read(key))
    checks.expect(name, problems)


# The attacker who recycles an inode: once the run has written and closed
# tmpaddr.txt, he removes it, makes files in the folder until the file
# system hands one the removed file's inode number, writes his text into
# that one and renames it into place. Prints "recycled" or "not recycled".
RECYCLER = r"""
import ctypes, os, struct, sys
folder = sys.argv[1]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(0)
libc.inotify_add_watch(watch, folder.encode(), 0x8)  # IN_CLOSE_WRITE
print("ready", flush=True)
work = os.path.join(folder, "tmpaddr.txt")
while True:
    data = os.read(watch, 65536)
    names = []
    at = 0
    while at < len(data):
        length = struct.unpack_from("iIII", data, at)[3]
        names.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode())
        at += 16 + length
    # The close of the copy written, not of a file the run made and closed
    # empty on its way.
    if "tmpaddr.txt" in names and os.path.exists(work) and os.stat(work).st_size > 0:
        break
inode = os.stat(work).st_ino
os.unlink(work)
made, found = [], None
for i in range(3000):
    path = os.path.join(folder, ".recycled-%d" % i)
    fd = os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
    same = os.fstat(fd).st_ino == inode
    if same:
        os.write(fd, b"Planted by the attacker\r\n")
    os.close(fd)
    if same:
        found = path
        break
    made.append(path)
for path in made:
    os.unlink(path)
if found:
    os.rename(found, work)
print("recycled" if found else "not recycled", flush=True)
"""


# Rounds of the recycling attack for each runner (root's runs show it
# best: a victim's run also refuses the attacker's file for its owner).
ROUNDS = {"root": 4, "user": 2}


def check_recycled_inode(binary: str, root: str, checks: fs.Checks) -> None:
    """A member of the victim's 2770 folder removes tmpaddr.txt between the
    passes and makes files until one gets its inode number back, puts his
    text in it and renames it into place, while the run is held at the
    open of the list: the run still holds the working file it wrote, so no
    file can take its number, and the book never gets the attacker's text.
    A few rounds for each runner: without the hold, the number comes back
    in most of them, and the attacker's text reaches the book in some."""
    name = ("tmpaddr.txt removed between the passes and its inode number recycled by a member "
            "(open of the list delayed 1 s): the attacker's text never reaches the book")
    if not ready(checks, name, needs_strace=True):
        return
    strace = fs.shutil.which("strace")
    problems: List[str] = []
    recycled = 0
    for label, user in RUNNERS:
        for round_number in range(ROUNDS[label]):
            tag = f"[{label}, round {round_number + 1}]"
            folder = victim_case(root, f"recycle-{label}-{round_number}", 0o2770, TEAM)
            k = fs.nth_call(strace, binary, folder, "openat", '"address.csv"', last=False)
            moving = subprocess.Popen([PYTHON, "-c", RECYCLER, folder], stdout=subprocess.PIPE,
                                      user=ATTACKER, group=ATTACKER, extra_groups=[TEAM])
            assert moving.stdout.readline().strip() == b"ready"
            done = run_as(binary, folder, user, [f"openat:delay_enter=1000000:when={k}"])
            try:
                said = moving.communicate(timeout=5)[0].strip()
            except subprocess.TimeoutExpired:
                moving.kill()
                said = moving.communicate()[0].strip()
            recycled += said == b"recycled"
            book = fs.read(os.path.join(folder, fs.BOOK)) or b""
            if b"Planted by the attacker" in book:
                problems.append(f"{tag} the book holds the attacker's text ({done!r})")
            if done.status == 0:
                fs.compare(problems, f"{tag} book after status 0", fs.NEW_BOOK, book)
            else:
                fs.compare(problems, f"{tag} book after {done!r}", fs.OLD_BOOK, book)
    print(f"     (the inode number came back {recycled} times of {sum(ROUNDS.values())})")
    checks.expect(name, problems)


def check_working_file_swapped_during_the_check(binary: str, root: str,
                                                 checks: fs.Checks) -> None:
    """A stale tmpaddr.txt in a 2770 team folder, swapped by a member for his
    link to /dev/zero as soon as root's --check has opened it (its next open
    of it held 0.5 s): the check never reads through the link, and ends at
    once in bounded memory (64 MiB of address space)."""
    name = ("tmpaddr.txt swapped for a link to /dev/zero during --check (the open after the "
            "first held 0.5 s): the check ends at once in 64 MiB, the link not followed")
    if not ready(checks, name, needs_strace=True):
        return
    strace = fs.shutil.which("strace")
    problems: List[str] = []
    folder = victim_case(root, "check-swap", 0o2770, TEAM)
    work = os.path.join(folder, fs.WORKING)
    fs.put(work, b"an earlier run's copy\r\n", 0o600)
    os.chown(work, VICTIM, VICTIM_GROUP)
    # Which open of the check names tmpaddr.txt last, in a copy of the folder.
    probe = folder + "-probe"
    fs.shutil.copytree(folder, probe, symlinks=True)
    traced = subprocess.run([strace, "-qq", "-o", "/dev/stdout", "-e", "trace=openat", binary,
                             "--check"], cwd=probe, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=fs.TIMEOUT).stdout.decode().splitlines()
    opens = [line for line in traced if line.startswith("openat(")]
    k = max(i + 1 for i, line in enumerate(opens) if '"tmpaddr.txt"' in line)
    moving = start_actor(folder, IN_OPEN, fs.WORKING, "swapwork", "/dev/zero", actor=ATTACKER)

    def bounded() -> None:
        fs.resource.setrlimit(fs.resource.RLIMIT_AS, (64 << 20, 64 << 20))

    try:
        done = subprocess.run([strace, "-f", "-qq", "-o", os.devnull, "-e",
                               f"inject=openat:delay_enter=500000:when={k}", binary, "--check"],
                              cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=fs.TIMEOUT, preexec_fn=bounded)
        status, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired:
        status, err = "timed out", b""
    if not actor_moved(moving):
        problems.append("the member did not move")
    fs.compare(problems, f"status {err!r}", 0, status)
    fs.compare(problems, "the link left as it was", "/dev/zero", os.readlink(work))
    checks.expect(name, problems)


def check_link_chain(binary: str, root: str, checks: fs.Checks) -> None:
    """A book linked into a team folder, whose book a member has replaced
    with his link to a file of the victim's: the victim's own first link
    does not make the member's second one trusted."""
    name = ("a book linked into a team folder where a member put his link to the victim's "
            "~/.bashrc: 75 at 0025 naming the link and its three owners, .bashrc untouched")
    if not ready(checks, name):
        return
    problems: List[str] = []
    for label, user in RUNNERS:
        tag = f"[{label}]"
        home = victim_case(root, f"chain-home-{label}", 0o755, 0)
        os.chown(home, VICTIM, VICTIM_GROUP)
        bashrc = os.path.join(home, ".bashrc")
        fs.put(bashrc, b"export SECRET=1\n", 0o600)
        os.chown(bashrc, VICTIM, VICTIM_GROUP)
        team = os.path.join(root, f"team-{label}")
        os.makedirs(team)
        os.chown(team, 0, TEAM)
        os.chmod(team, 0o2770)
        os.remove(os.path.join(home, fs.BOOK))
        os.symlink(os.path.join(team, fs.BOOK), os.path.join(home, fs.BOOK))
        os.lchown(os.path.join(home, fs.BOOK), VICTIM, VICTIM_GROUP)
        os.symlink(bashrc, os.path.join(team, fs.BOOK))
        os.lchown(os.path.join(team, fs.BOOK), ATTACKER, ATTACKER)
        done = run_as(binary, home, user)
        fs.compare(problems, f"{tag} status", 75, done.status)
        fs.compare(problems, f"{tag} stdout", fs.report("Path/File access error", "0025"),
                   done.out)
        line = (f"trovelin: addrbook.nv: leads through {team}/{fs.BOOK}, a symbolic link of "
                f"{fs.user_name(ATTACKER)}'s in a folder of root's to a file of "
                f"{fs.user_name(VICTIM)}'s; not followed\n").encode()
        fs.compare(problems, f"{tag} stderr", line, done.err)
        fs.compare(problems, f"{tag} .bashrc", b"export SECRET=1\n", fs.read(bashrc))
        fs.compare(problems, f"{tag} folders", ([fs.BOOK], [".bashrc", fs.BOOK, fs.CONTACTS]),
                   (sorted(os.listdir(team)), sorted(os.listdir(home))))
    checks.expect(name, problems)


def check_contact_list_link(binary: str, root: str, checks: fs.Checks) -> None:
    """A contact list that is another user's link to a file of the victim's
    that the link's owner may not read: not followed by a run of root or of
    the victim in the link owner's folder."""
    name = ("address.csv, a user's link to another user's 0600 payroll.csv in a 0700 folder: "
            "a run as root or as that user: 75 at 009D, nothing of it in the book")
    if not ready(checks, name):
        return
    problems: List[str] = []
    private = os.path.join(root, "private")
    os.makedirs(private)
    os.chown(private, VICTIM, VICTIM_GROUP)
    os.chmod(private, 0o700)
    payroll = os.path.join(private, "payroll.csv")
    fs.put(payroll, b"name,mail\r\nPaid Well,salary-90000@example.org\r\n", 0o600)
    os.chown(payroll, VICTIM, VICTIM_GROUP)
    for label, user in RUNNERS:
        tag = f"[{label}]"
        folder = victim_case(root, f"list-link-{label}", 0o777, 0, book_mode=0o666,
                             owner=ATTACKER)
        os.chown(folder, ATTACKER, ATTACKER)
        os.chmod(folder, 0o755 if user is None else 0o777)
        contacts = os.path.join(folder, fs.CONTACTS)
        os.remove(contacts)
        os.symlink(payroll, contacts)
        os.lchown(contacts, ATTACKER, ATTACKER)
        done = run_as(binary, folder, user)
        attacker = fs.user_name(ATTACKER)
        expect_refused(problems, tag, done, "009D",
                       f"address.csv: a symbolic link of {attacker}'s in a folder of "
                       f"{attacker}'s to a file of {fs.user_name(VICTIM)}'s".encode())
        if b"salary" in (fs.read(os.path.join(folder, fs.BOOK)) or b"") + (
                fs.read(os.path.join(folder, fs.WORKING)) or b""):
            problems.append(f"{tag} the payroll's lines reached the attacker's files")
    checks.expect(name, problems)


def check_folder_swapped_on_the_way(binary: str, root: str, checks: fs.Checks) -> None:
    """The attacker's own link addrbook.nv -> x/NAME to his own file, in a
    sticky folder of his own where the victim runs (a link that the run
    follows: its folder's owner's, to a file of his own); x is swapped for a link to the
    victim's home, with NAME .bashrc, after the write-back has checked the
    link, or once the new book is begun. The run works in the x it checked
    and locked: .bashrc is untouched and nothing is made in the home."""
    name = ("a linked book's folder swapped for a link to the victim's home during the run "
            "(at the write-back's open, after the new book is begun): .bashrc untouched")
    if not ready(checks, name, needs_strace=True):
        return
    strace = fs.shutil.which("strace")
    problems: List[str] = []
    # Once the run has checked the link for the write-back and is held at
    # its open (0.3 s after the entries are appended); once the new book is
    # begun, while its flush is held.
    moments = [(IN_CLOSE_WRITE, fs.WORKING, "shared", "openat", "O_WRONLY", 0.3, 0),
               (IN_CREATE, "..bashrc.trovelin-new", "x", "fsync", "", 0, 0)]
    for label, user in RUNNERS:
        for event, trigger, watch, call, argument, pause, status in moments:
            tag = f"[{label}, {call}]"
            base = os.path.join(root, f"swapdir-{label}-{call}")
            home, own, shared = (os.path.join(base, n) for n in ("home", "attacker", "shared"))
            for path, owner, mode in ((base, 0, 0o755), (home, VICTIM, 0o700),
                                      (own, ATTACKER, 0o755), (shared, ATTACKER, 0o1777)):
                os.makedirs(path)
                os.chown(path, owner, owner if owner else 0)
                os.chmod(path, mode)
            bashrc = os.path.join(home, ".bashrc")
            fs.put(bashrc, b"export SECRET=1\n", 0o644)
            os.chown(bashrc, VICTIM, VICTIM_GROUP)
            x = os.path.join(own, "x")
            os.makedirs(x)
            os.chmod(x, 0o777)
            fs.put(os.path.join(x, ".bashrc"), fs.OLD_BOOK, 0o666)
            for path in (x, os.path.join(x, ".bashrc")):
                os.chown(path, ATTACKER, ATTACKER)
            fs.put(os.path.join(shared, fs.CONTACTS), fs.CONTACT_LIST)
            os.chown(os.path.join(shared, fs.CONTACTS), VICTIM, VICTIM_GROUP)
            os.symlink(os.path.join(x, ".bashrc"), os.path.join(shared, fs.BOOK))
            os.lchown(os.path.join(shared, fs.BOOK), ATTACKER, ATTACKER)
            k = fs.nth_call(strace, binary, shared, call, argument, last=True)
            # The probe's copy of the folder has the same link: the book is
            # put back as it was.
            fs.put(os.path.join(x, ".bashrc"), fs.OLD_BOOK, 0o666)
            done = race(binary, shared, user, ATTACKER, event, trigger, "swapdir",
                        f"{call}:delay_enter=1000000:when={k}", home, x, pause,
                        watched=shared if watch == "shared" else x)
            fs.compare(problems, f"{tag} status {done!r}", status, done.status)
            fs.compare(problems, f"{tag} .bashrc", b"export SECRET=1\n", fs.read(bashrc))
            fs.compare(problems, f"{tag} the home", [".bashrc"], sorted(os.listdir(home)))
            if status == 0:
                got = fs.read(os.path.join(x + ".old", ".bashrc")) or b""
                fs.compare(problems, f"{tag} the book in the x checked ({len(got)} bytes, "
                           f"{sorted(os.listdir(x + '.old'))})", fs.NEW_BOOK, got)
    checks.expect(name, problems)


def check_data_after_the_end_mark(binary: str, root: str, checks: fs.Checks) -> None:
    """A book that holds data after its first 0x1A is not rewritten: the run
    ends 75 at 0025 with a line giving the offset and the count, the book
    keeps every byte and no working file is made from it. A book whose only
    bytes after its first 0x1A are further 0x1A bytes goes through."""
    name = ("a book with data after its first 0x1A: 75 at 0025, not a byte changed, no working "
            "file; only further 0x1A bytes after it: the import goes through")
    if not ready(checks, name):
        return
    problems: List[str] = []
    hidden = fs.OLD_BOOK + b"\x1a" + fs.ENTRIES[:len(fs.ENTRIES) // 2] + b"\x1a\x1a"
    mark = len(fs.OLD_BOOK)
    for label, user in RUNNERS:
        tag = f"[{label}, data after the mark]"
        folder = victim_case(root, f"endmark-{label}", 0o755, 0, book_mode=0o644)
        os.chown(folder, VICTIM, VICTIM_GROUP)
        book = os.path.join(folder, fs.BOOK)
        fs.put(book, hidden, 0o644)
        os.chown(book, VICTIM, VICTIM_GROUP)
        before = os.stat(book)
        done = run_as(binary, folder, user)
        expect_refused(problems, tag, done,
                       "0025", f"an end-of-file mark (0x1A) at offset {mark} hides the "
                       f"{len(hidden) - mark - 1} bytes after it".encode())
        fs.compare(problems, f"{tag} book", hidden, fs.read(book))
        after = os.stat(book)
        fs.compare(problems, f"{tag} book file, mode, time",
                   (before.st_ino, before.st_mode, before.st_mtime_ns),
                   (after.st_ino, after.st_mode, after.st_mtime_ns))
        fs.compare(problems, f"{tag} folder", sorted([fs.BOOK, fs.CONTACTS]),
                   sorted(os.listdir(folder)))
        # Only end marks after the first: nothing is lost by reading up to it.
        tag = f"[{label}, only marks after the mark]"
        folder = victim_case(root, f"endmarks-{label}", 0o755, 0, book_mode=0o644)
        os.chown(folder, VICTIM, VICTIM_GROUP)
        book = os.path.join(folder, fs.BOOK)
        fs.put(book, fs.OLD_BOOK + b"\x1a" * 3, 0o644)
        os.chown(book, VICTIM, VICTIM_GROUP)
        done = run_as(binary, folder, user)
        fs.compare(problems, f"{tag} status {done!r}", 0, done.status)
        fs.compare(problems, f"{tag} book", fs.NEW_BOOK, fs.read(book))
    checks.expect(name, problems)


ATTACK_CHECKS = [
    ("held-open", check_working_file_held_open),
    ("setgid-group", check_working_file_made_under_folder_group),
    ("book-changed", check_book_changed_during_the_run),
    ("book-swapped", check_book_swapped_for_a_link),
    ("member-link", check_member_link_to_own_book),
    ("default-acl", check_folder_default_acl),
    ("backup-swap", check_backup_of_a_swapped_book),
    ("recycled-inode", check_recycled_inode),
    ("check-swap", check_working_file_swapped_during_the_check),
    ("link-chain", check_link_chain),
    ("list-link", check_contact_list_link),
    ("folder-swapped", check_folder_swapped_on_the_way),
    ("end-mark", check_data_after_the_end_mark),
]
