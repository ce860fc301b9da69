"""An independent model of one trovelin run, for the differential test.

Given what the three files hold before a run (None for a missing file), it
computes what the run prints, its exit status and what the three files hold
afterwards.  It is written from the documented behaviour of a run, not from
the program's code, so that the two can check each other.

The string space is modelled only roughly: the model adds up what a run keeps
stored, and says how close that comes to the limit.  Near the limit the exact
point of failure depends on details the model does not try to follow, so the
harness accepts either outcome there.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import List, Optional

CR = 0x0D
LF = 0x0A
NUL = 0x00
END_MARK = 0x1A  # Ctrl-Z: the data of a file end at the first one

BOOK = "addrbook.nv"
CONTACTS = "address.csv"
WORK = "tmpaddr.txt"

# The string space, and what an open file takes of it.
STRING_SPACE = 58090
OPEN_FILE_COST = 550
MOST_OPEN_FILES = 2

# One header line and 100 contacts: the split table has 101 slots.
SPLIT_SLOTS = 101

MESSAGES = {
    5: "Illegal function call",
    9: "Subscript out of range",
    14: "Out of string space",
    53: "File not found",
}

# The call sites (offsets in segment 1C4F) the model reports at, and the
# ones at which the string space can run out, by the pass they belong to.
OPEN_BOOK = 0x0025
OPEN_CONTACTS = 0x009D
SPLIT = 0x00E6
OUT_OF_SPACE_COPY = (0x0049, 0x005E, 0x0071)
OUT_OF_SPACE_LOAD = (0x00C1, 0x00D6, 0x00E6)
OUT_OF_SPACE_WRITE_BACK = (0x0112, 0x0124, 0x0136, 0x014B, 0x015E)


def read_lines(data: bytes) -> List[bytes]:
    """The lines a run reads from a file holding `data`."""
    end = data.find(bytes([END_MARK]))
    n = len(data) if end < 0 else end
    lines: List[bytes] = []
    pos = 0
    while pos < n:  # the end test: is any byte left before the end mark?
        line = bytearray()
        while pos < n:
            b = data[pos]
            pos += 1
            if b == CR:
                # The line ends; an LF right after its CR goes with it.
                if pos < n and data[pos] == LF:
                    pos += 1
                break
            if b == LF:
                # A lone LF is data, and so is the run of LFs after it.  The
                # byte that ends the run is data too if it is a CR; any other
                # byte is taken as usual (a NUL is dropped all the same).
                line.append(LF)
                while pos < n:
                    c = data[pos]
                    pos += 1
                    if c == LF:
                        line.append(LF)
                        continue
                    if c != NUL:
                        line.append(c)
                    break
                continue
            if b != NUL:
                line.append(b)
        lines.append(bytes(line))
    return lines


def write_lines(lines: List[bytes]) -> bytes:
    """What writing `lines` puts in a file: each one followed by CR LF."""
    return b"".join(line + b"\r\n" for line in lines)


def report(number: int, offset: int) -> bytes:
    """The report a failure prints on standard output."""
    message = MESSAGES.get(number, "Unprintable error")
    return ("\r\n%s in module TROVELIN at address 1C4F:%04X\r\n" % (message, offset)).encode()


def stored_cost(length: int) -> int:
    """What a string of `length` bytes takes of the string space."""
    if length == 0:
        return 0
    return (length + 2 + 1) & ~1


def entry_lines(name: bytes, email: bytes) -> List[bytes]:
    """The five lines appended for one contact."""
    return [b"", b"Type:Entry", b"Name:" + name, b"Email:" + email, b"Alias:"]


@dataclass
class Outcome:
    """What a run leaves behind, and how close it came to the string space limit."""

    stdout: bytes = b""
    status: int = 0
    book: Optional[bytes] = None
    contacts: Optional[bytes] = None
    work: Optional[bytes] = None
    # The work file after the copy, and after the entries (None if not reached).
    copy: Optional[bytes] = None
    merged: Optional[bytes] = None
    # The string space: what the run keeps stored, and the longest line read.
    stored: int = 0
    longest_line: int = 0
    passes: List[str] = field(default_factory=list)

    @property
    def space_estimate(self) -> int:
        """The stored strings plus two open files plus a line being assembled."""
        return self.stored + OPEN_FILE_COST * MOST_OPEN_FILES + 2 * self.longest_line


class _Run:
    def __init__(self, book: Optional[bytes], contacts: Optional[bytes], work: Optional[bytes]):
        self.out = Outcome(book=book, contacts=contacts, work=work)

    def keep(self, lines: List[bytes]) -> None:
        for line in lines:
            self.out.stored += stored_cost(len(line))
            self.out.longest_line = max(self.out.longest_line, len(line))

    def fail(self, number: int, offset: int) -> Outcome:
        self.out.stdout = report(number, offset)
        self.out.status = number
        return self.out

    def run(self) -> Outcome:
        out = self.out
        book, contacts = out.book, out.contacts

        if book is None:
            return self.fail(53, OPEN_BOOK)

        # Pass 1: the book is copied into the work file.
        out.passes.append("copy")
        book_lines = read_lines(book)
        self.keep(book_lines)
        out.copy = out.work = write_lines(book_lines)

        if contacts is None:
            return self.fail(53, OPEN_CONTACTS)

        # Pass 2: the contact list is loaded whole, then split from the first
        # line up to the first empty one.
        out.passes.append("load")
        contact_lines = read_lines(contacts)
        self.keep(contact_lines)
        split = []
        for slot, line in enumerate(contact_lines):
            if not line:
                break
            if slot >= SPLIT_SLOTS:
                return self.fail(9, SPLIT)
            comma = line.find(b",")
            if comma < 0:
                return self.fail(5, SPLIT)
            name, email = line[:comma], line[comma + 1:]
            self.keep([name, email])
            split.append((name, email))

        # The first line is the header; a contact without an address is skipped.
        appended = []
        for name, email in split[1:]:
            if email:
                appended += entry_lines(name, email)
        out.merged = out.work = out.copy + write_lines(appended)

        # Pass 3: the work file is read back into the new book.
        out.passes.append("write-back")
        back = read_lines(out.merged)
        self.keep(back)
        out.book = write_lines(back)
        return out


def run(book: Optional[bytes], contacts: Optional[bytes], work: Optional[bytes] = None) -> Outcome:
    """Models a run in a folder where addrbook.nv, address.csv and tmpaddr.txt
    hold `book`, `contacts` and `work` (None: the file does not exist)."""
    return _Run(book, contacts, work).run()
