"""The files that a run puts in place of a name (the new book, its backup,
the contact list of --prepare): a name taken while the list is renamed
into place is kept, and a request to end the process at each step leaves
no temporary file and says what was not made. Runs as the running user;
strace holds a run at one call, a slow pipe holds --prepare at its reading.

Imported by run_file_safety.py, whose helpers it uses.
"""

import os
import signal
import subprocess
import time
from typing import List, Optional

import run_file_safety as fs

LIST = "list.csv"
LIST_LEFTOVER = ".list.csv.trovelin-new"
BACKUP_LEFTOVER = ".addrbook.nv~.trovelin-new"
EXPORT = "export.csv"
EXPORT_TEXT = b"Name,Email\r\nAnn Lee,ann@home.example\r\nBob Roe,bob@work.example\r\n"
PLANTED = b"planted by another program\n"
LIST_STOPPED = (": the run stopped before the contact list was complete; list.csv was not "
                "made\n")
BOOK_STOPPED = (": the run stopped before the new address book was in place; addrbook.nv is as "
                "it was\n")
BOOK_DONE = " once the new address book was in place: the run went on to its end, and the " \
            "import is done\n"


def prepare_case(root: str, name: str) -> str:
    folder = os.path.join(root, name)
    os.makedirs(folder)
    fs.put(os.path.join(folder, EXPORT), EXPORT_TEXT)
    return folder


def expected_list(binary: str, root: str) -> fs.Run:
    """The list and the lines of an undisturbed --prepare of EXPORT."""
    folder = prepare_case(root, "undisturbed")
    done = fs.run(binary, folder, options=["--prepare", EXPORT, "-o", LIST])
    done.out = fs.read(os.path.join(folder, LIST))
    return done


def wait_for(condition, seconds: float = fs.TIMEOUT) -> bool:
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def traced(strace: str, binary: str, folder: str, injection: str, options: List[str],
           stdin=subprocess.DEVNULL) -> subprocess.Popen:
    # Several injections are separated by ";".
    injected = [option for one in injection.split(";") for option in ("-e", f"inject={one}")]
    return subprocess.Popen([strace, "-qq", "-o", os.devnull, *injected,
                             binary, *options], cwd=folder, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def traced_child(process: subprocess.Popen) -> Optional[int]:
    children = open(f"/proc/{process.pid}/task/{process.pid}/children").read().split()
    return int(children[0]) if len(children) == 1 else None


def check_list_name_taken_at_the_rename(binary: str, root: str, checks: fs.Checks) -> None:
    """--prepare held at the rename of its list (strace's delay) while
    another program makes list.csv: that file is kept, the step ends with
    status 1 and says so, and no temporary file stays."""
    name = "a list name taken at the rename is kept: status 1, a line, no leftover"
    strace = fs.strace_injects(checks, name)
    if strace is None:
        return
    undisturbed = expected_list(binary, root)
    folder = prepare_case(root, "taken")
    leftover = os.path.join(folder, LIST_LEFTOVER)
    # Both spellings of the rename, so that a program that replaces is held
    # as long as one that does not.
    running = traced(strace, binary, folder, "rename,renameat,renameat2:delay_enter=3000000",
                     ["--prepare", EXPORT, "-o", LIST])
    problems: List[str] = []
    complete = lambda: fs.read(leftover) == undisturbed.out
    if not wait_for(complete):
        problems.append("the run was not held with its list complete")
    time.sleep(1.0)
    fs.put(os.path.join(folder, LIST), PLANTED)
    ended = fs.finish(running)
    fs.compare(problems, "status", 1, ended.status)
    fs.compare(problems, "stderr",
               b"trovelin: list.csv: made by another program meanwhile; nothing written\n",
               ended.err)
    fs.compare(problems, "the planted list", PLANTED, fs.read(os.path.join(folder, LIST)))
    fs.compare(problems, "files", sorted([EXPORT, LIST]), sorted(os.listdir(folder)))
    checks.expect(name, problems)


def check_list_rename_without_the_flag(binary: str, root: str, checks: fs.Checks) -> None:
    """Where the file system refuses renameat2's RENAME_NOREPLACE (EINVAL,
    injected), the list is put in place as a second name and its temporary
    name removed: the list complete, no leftover; a name taken meanwhile is
    kept all the same."""
    name = "a list put in place without RENAME_NOREPLACE: complete, or the name taken kept"
    strace = fs.strace_injects(checks, name)
    if strace is None:
        return
    undisturbed = expected_list(binary, root)
    problems: List[str] = []
    for planted in (False, True):
        label = "a name taken" if planted else "a free name"
        folder = prepare_case(root, f"no-flag-{int(planted)}")
        injection = "renameat2:error=EINVAL"
        if planted:
            # The name is taken by the time the second name is made.
            injection = "renameat2:error=EINVAL:delay_exit=1500000"
        running = traced(strace, binary, folder, injection, ["--prepare", EXPORT, "-o", LIST])
        if planted:
            leftover = os.path.join(folder, LIST_LEFTOVER)
            wait_for(lambda: fs.read(leftover) == undisturbed.out)
            time.sleep(0.5)
            fs.put(os.path.join(folder, LIST), PLANTED)
        ended = fs.finish(running)
        fs.compare(problems, f"{label}: status", 1 if planted else 0, ended.status)
        fs.compare(problems, f"{label}: list", PLANTED if planted else undisturbed.out,
                   fs.read(os.path.join(folder, LIST)))
        fs.compare(problems, f"{label}: files", sorted([EXPORT, LIST]),
                   sorted(os.listdir(folder)))
    checks.expect(name, problems)


def check_list_under_a_signal(binary: str, root: str, checks: fs.Checks) -> None:
    """--prepare sent SIGTERM or SIGHUP at each step: while it reads a slow
    pipe before and after its list's temporary file is made, held at the
    list's flush, and once the list is in place. Before the rename the
    process ends by the signal, says that the list was not made, and leaves
    no file; after it, the list is complete and the step ends as usual."""
    name = "--prepare under a signal at each step: no leftover, the list not made or complete"
    strace = fs.strace_injects(checks, name)
    if strace is None:
        return
    undisturbed = expected_list(binary, root)
    # More than the first block that the step looks at before it makes the
    # list, so that the list's temporary file is made while the pipe is
    # still open.
    many = EXPORT_TEXT + b"".join(b"P %05d,p%05d@example.org\r\n" % (i, i) for i in range(4000))
    cases = [
        # label, signal, what goes into the pipe first (None: the export
        # file), strace's injection, what shows the step is held
        ("pipe before the list", "SIGTERM", b"Name,Email\r\n", None, None),
        ("pipe with the list made", "SIGHUP", many, None, LIST_LEFTOVER),
        ("held at the flush", "SIGTERM", None, "fsync:delay_enter=2000000:when=1",
         LIST_LEFTOVER),
        ("in place", "SIGTERM", None, "rename,renameat,renameat2:delay_exit=2000000", LIST),
        # Where RENAME_NOREPLACE is refused: the list's second name made, its
        # temporary name not yet removed.
        ("in place by a second name", "SIGTERM", None,
         "renameat2:error=EINVAL;linkat:delay_exit=2000000", LIST),
    ]
    problems: List[str] = []
    for number, (label, sent, piped, injection, held_by) in enumerate(cases):
        folder = prepare_case(root, f"list-signal{number}")
        source = "-" if piped is not None else EXPORT
        options = ["--prepare", source, "-o", LIST]
        stdin = subprocess.PIPE if piped is not None else subprocess.DEVNULL
        if injection is None:
            running = subprocess.Popen([binary, *options], cwd=folder, stdin=stdin,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            target = running.pid
        else:
            running = traced(strace, binary, folder, injection, options, stdin)
        if piped is not None:
            running.stdin.write(piped)
            running.stdin.flush()
        if held_by is not None:
            wait_for(lambda: os.path.exists(os.path.join(folder, held_by)))
        time.sleep(0.3)
        if injection is not None:
            target = traced_child(running)
        if target is None or (held_by is not None and
                              not os.path.exists(os.path.join(folder, held_by))):
            problems.append(f"{label}: the step was not held")
            running.kill()
            running.communicate()
            continue
        os.kill(target, getattr(signal, sent))
        out, err = running.communicate(timeout=fs.TIMEOUT)
        if held_by == LIST:
            fs.compare(problems, f"{label}: status", 0, running.returncode)
            fs.compare(problems, f"{label}: stderr", undisturbed.err, err)
            fs.compare(problems, f"{label}: list", undisturbed.out,
                       fs.read(os.path.join(folder, LIST)))
            fs.compare(problems, f"{label}: files", sorted([EXPORT, LIST]),
                       sorted(os.listdir(folder)))
            continue
        fs.compare(problems, f"{label}: status", -getattr(signal, sent), running.returncode)
        fs.compare(problems, f"{label}: stderr", ("trovelin: " + sent + LIST_STOPPED).encode(),
                   err)
        fs.compare(problems, f"{label}: files", [EXPORT], sorted(os.listdir(folder)))
    checks.expect(name, problems)


def check_backup_under_a_signal(binary: str, root: str, checks: fs.Checks) -> None:
    """A run with --backup held before anything is made (its folder's
    lock), with the backup's temporary name made, at the backup's rename and
    once the new book is in place, sent SIGTERM: before the book's rename
    the new book and the backup's temporary name are gone, the book as it
    was, and the older backup as it was or replaced by a complete one; after
    it, the backup holds the old book."""
    name = "--backup under a signal at each step: no leftover, book and backup old or complete"
    strace = fs.strace_injects(checks, name)
    if strace is None:
        return
    older = b"an older backup\r\n"
    # The renames of a run: the working file made new, the backup, the book.
    every = sorted(fs.THREE + [fs.BACKUP])
    cases = [
        ("before anything is made", "flock:delay_enter=2000000:when=1", None, -signal.SIGTERM,
         fs.OLD_BOOK, older, "SIGTERM" + BOOK_STOPPED, sorted([fs.BOOK, fs.CONTACTS, fs.BACKUP])),
        ("the backup's temporary name made", "linkat:delay_exit=2000000:when=1",
         BACKUP_LEFTOVER, -signal.SIGTERM, fs.OLD_BOOK, older, "SIGTERM" + BOOK_STOPPED, every),
        # A signal is taken when the call it meets is over: the backup is
        # in place, complete, and the book as it was.
        ("at the backup's rename", "rename,renameat,renameat2:delay_enter=2000000:when=2",
         BACKUP_LEFTOVER, -signal.SIGTERM, fs.OLD_BOOK, fs.OLD_BOOK, "SIGTERM" + BOOK_STOPPED,
         every),
        ("the book in place", "rename,renameat,renameat2:delay_exit=2000000:when=3", None, 0,
         fs.NEW_BOOK, fs.OLD_BOOK, "SIGTERM" + BOOK_DONE, every),
    ]
    problems: List[str] = []
    for number, (label, injection, held_by, status, book, backup, line,
                 files) in enumerate(cases):
        folder = fs.new_case(root, f"backup-signal{number}")
        fs.put(os.path.join(folder, fs.BACKUP), older)
        running = traced(strace, binary, folder, injection, ["--backup"])
        if held_by is not None:
            wait_for(lambda: os.path.exists(os.path.join(folder, held_by)))
        elif status == 0:
            wait_for(lambda: fs.read(os.path.join(folder, fs.BOOK)) == fs.NEW_BOOK)
        time.sleep(0.3)
        target = traced_child(running)
        if target is None:
            problems.append(f"{label}: the run was not held")
            running.kill()
            running.communicate()
            continue
        os.kill(target, signal.SIGTERM)
        ended = fs.finish(running)
        fs.compare(problems, f"{label}: status", status, ended.status)
        fs.compare(problems, f"{label}: stderr", ("trovelin: " + line).encode(), ended.err)
        fs.compare(problems, f"{label}: book", book, fs.read(os.path.join(folder, fs.BOOK)))
        fs.compare(problems, f"{label}: backup", backup,
                   fs.read(os.path.join(folder, fs.BACKUP)))
        fs.compare(problems, f"{label}: files", files, sorted(os.listdir(folder)))
    checks.expect(name, problems)


REPLACED_FILE_CHECKS = [
    ("list-name-taken", check_list_name_taken_at_the_rename),
    ("list-no-flag", check_list_rename_without_the_flag),
    ("list-signals", check_list_under_a_signal),
    ("backup-signals", check_backup_under_a_signal),
]
