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
from typing import List, Optional, Tuple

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
    75: "Path/File access error",
}

# The conversion of a UTF-16 list, which converts only a file that begins as
# UTF-16 (safe to run twice).
UTF16_HINT = ("od -An -tx1 -N2 address.csv | grep -qE 'ff fe|fe ff' && iconv -f UTF-16 -t "
              "CP1252 address.csv > address.csv.new && mv address.csv.new address.csv")

# Where a line names the run's folder, which the model does not know.
FOLDER = "<folder>"
HOW_TO_START_A_BOOK = ("; to start a first book, make an empty one: touch addrbook.nv (in a "
                       "Windows command prompt: if not exist addrbook.nv type nul > addrbook.nv)")

# The call sites (offsets in segment 1C4F) the model reports at, and the
# ones at which the string space can run out, by the pass they belong to.
OPEN_BOOK = 0x0025
OPEN_CONTACTS = 0x009D
SPLIT = 0x00E6
OUT_OF_SPACE_COPY = (0x0049, 0x005E, 0x0071)
OUT_OF_SPACE_LOAD = (0x00C1, 0x00D6)
OUT_OF_SPACE_SPLIT = (0x00E6,)
OUT_OF_SPACE_WRITE_BACK = (0x0112, 0x0124, 0x0136, 0x014B, 0x015E)


def has_unix_line_ends(data: bytes) -> bool:
    """Whether a book or a contact list holding `data` is read with LF as its
    line end: its data (up to the first end mark) hold an LF and no CR."""
    end = data.find(bytes([END_MARK]))
    text = data if end < 0 else data[:end]
    return LF in text and CR not in text


def after_end_mark(data: bytes) -> Optional[Tuple[int, int]]:
    """The offset of the first end mark and the count of the bytes after it,
    when one of those bytes is not an end mark: data no line ever holds."""
    end = data.find(bytes([END_MARK]))
    if end < 0 or data[end:].strip(bytes([END_MARK])) == b"":
        return None
    return end, len(data) - end - 1


def counted(count: int, what: str) -> str:
    return "%d %s%s" % (count, what, "" if count == 1 else "s")


def read_unix_lines(data: bytes) -> List[bytes]:
    """The lines of a file read with LF as the line end: split at each LF, NULs
    dropped, no empty line after a last LF."""
    end = data.find(bytes([END_MARK]))
    text = (data if end < 0 else data[:end])
    parts = text.split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return [part.replace(b"\0", b"") for part in parts]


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
    # The lines on standard error, each without "trovelin: " and the LF.
    notes: List[str] = field(default_factory=list)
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

    def fail(self, number: int, offset: int, why: str) -> Outcome:
        self.out.stdout = report(number, offset)
        self.out.status = number
        self.out.notes.append(why)
        return self.out


    def run(self) -> Outcome:
        out = self.out
        book, contacts = out.book, out.contacts

        if book is None:
            return self.fail(53, OPEN_BOOK,
                             "addrbook.nv: cannot open for reading in " + FOLDER +
                             ": No such file or directory" + HOW_TO_START_A_BOOK)

        # The book is looked through at its opening: data after an end mark
        # would be lost, so such a book is refused before anything is
        # written; LF line ends and no CR: read by LF.
        hidden = after_end_mark(book)
        if hidden:
            return self.fail(75, OPEN_BOOK,
                             "addrbook.nv: an end-of-file mark (0x1A) at offset %d hides the %s "
                             "after it, which the write-back would lose; the book is left as it "
                             "is. Remove the mark: tr -d '\\032' < addrbook.nv > addrbook.new && "
                             "cat addrbook.new > addrbook.nv && rm addrbook.new"
                             % (hidden[0], counted(hidden[1], "byte")))
        book_unix = has_unix_line_ends(book)
        if book_unix:
            out.notes.append("addrbook.nv: LF line ends (a Unix text file); read with LF as the "
                             "line end and written back with CR LF")

        # Pass 1: the book is copied into the work file.
        out.passes.append("copy")
        book_lines = read_unix_lines(book) if book_unix else read_lines(book)
        self.keep(book_lines)
        out.copy = out.work = write_lines(book_lines)

        if contacts is None:
            return self.fail(53, OPEN_CONTACTS,
                             "address.csv: cannot open for reading: No such file or directory")

        # Pass 2: the contact list is loaded whole (by LF when it has LF line
        # ends and no CR), then split from the first line up to the first
        # empty one.
        out.passes.append("load")
        unix = has_unix_line_ends(contacts)
        contact_lines = read_unix_lines(contacts) if unix else read_lines(contacts)
        self.keep(contact_lines)
        hidden = after_end_mark(contacts)
        if hidden:
            out.notes.append("address.csv: an end-of-file mark (0x1A) at offset %d; the %s after "
                             "it %s not read" % (hidden[0], counted(hidden[1], "byte"),
                                                 "is" if hidden[1] == 1 else "are"))
        if contact_lines and contact_lines[0][:2] in (b"\xff\xfe", b"\xfe\xff"):
            return self.fail(5, SPLIT, "address.csv: the file is UTF-16; convert it first (only "
                             "a file that begins as UTF-16 does), for example with " + UTF16_HINT)
        if unix:
            out.notes.append("address.csv: LF line ends (a Unix text file); "
                             "read with LF as the line end")
        before_empty = next((i for i, line in enumerate(contact_lines) if not line),
                            len(contact_lines))
        split = []
        for slot, line in enumerate(contact_lines[:before_empty]):
            if slot >= SPLIT_SLOTS:
                return self.fail(9, SPLIT, "address.csv: %d contacts; one run takes 100: import it in "
                                 "parts under another name (mv -n address.csv all-contacts.csv "
                                 "&& trovelin-import-in-parts all-contacts.csv)"
                                 % (before_empty - 1))
            comma = line.find(b",")
            if comma < 0:
                hint = ("; its separator is ';' (a semicolon list): make a two-column list of it "
                        "with mv -n address.csv export.csv && trovelin --prepare export.csv and "
                        "run again (or convert it in place with sed -i '/,/!s/;/,/' address.csv)"
                        if b";" in line else "")
                return self.fail(5, SPLIT, "address.csv:%d: no comma in the line%s" % (slot + 1,
                                                                                      hint))
            name, email = line[:comma], line[comma + 1:]
            self.keep([name, email])
            split.append((name, email))

        # The first line is the header; a contact without an address is skipped.
        appended = []
        skipped = []
        for number, (name, email) in enumerate(split[1:], start=2):
            if email:
                appended += entry_lines(name, email)
            else:
                skipped.append(number)
        out.merged = out.work = out.copy + write_lines(appended)
        if skipped:
            out.notes.append("address.csv: %d %s without an e-mail part skipped (%s %s)" % (
                len(skipped), "contact" if len(skipped) == 1 else "contacts",
                "line" if len(skipped) == 1 else "lines", ", ".join(map(str, skipped))))
        after = contact_lines[before_empty + 1:]
        if any(after):
            out.notes.append("address.csv: %d %s after the empty line %d not read (an empty "
                             "line ends the list)" % (len(after), "line" if len(after) == 1
                                                      else "lines", before_empty + 1))
        if split and b"@" in split[0][1]:
            out.notes.append('address.csv:1: the header line\'s e-mail part holds "@"; it is '
                             "probably a contact, and the first line is never imported")
        # A whole export rather than a two-column list: a header of more than
        # two columns (commas outside double quotes) with commas in the e-mail
        # part of most imported contacts; and each name whose opening quote
        # the first comma cut off from its closing one.
        if split:
            header = split[0][0] + b"," + split[0][1]
            columns = 1 + sum(part.count(b",") for part in header.split(b'"')[::2])
            imported = [email for _, email in split[1:] if email]
            if columns > 2 and 2 * sum(1 for email in imported if b"," in email) > len(imported):
                out.notes.append("address.csv: the header has %d columns, so each entry's address "
                                 "is the rest of its line; make a two-column list with trovelin "
                                 "--prepare" % columns)
            for number, (name, email) in enumerate(split[1:], start=2):
                if email and name.startswith(b'"') and name.count(b'"') % 2 == 1:
                    out.notes.append("address.csv:%d: the name %s was cut at the comma inside its "
                                     "quotes; make a two-column list with trovelin --prepare" % (
                                         number, name.decode("utf-8", "surrogateescape")))

        # The names of the list in UTF-8 and those of the book's contacts
        # not, or the other way round (either in a code page that the model
        # does not name).
        known_pairs = {(first[5:], second[6:]) for first, second in zip(book_lines, book_lines[1:])
                       if first.startswith(b"Name:") and second.startswith(b"Email:")}
        book_kind = text_kind(b"".join(n + b"\n" + e + b"\n" for n, e in known_pairs))
        list_kind = text_kind(b"".join(n + b"\n" + e + b"\n" for n, e in split))
        if known_pairs and book_kind and list_kind and (book_kind == "UTF-8") != (list_kind == "UTF-8"):
            out.notes.append("address.csv is %s, addrbook.nv is %s: the names appended do not read "
                             "as the book's own; make the list again beside the book with "
                             "trovelin --prepare, which writes it as the book is" % (
                                 list_kind, book_kind))

        # Pass 3: the work file is read back into the new book.
        out.passes.append("write-back")
        back = read_lines(out.merged)
        self.keep(back)
        out.book = write_lines(back)
        # A list read by CR whose line holds an LF outside double quotes.
        if not unix:
            for number, line in enumerate(contact_lines[:before_empty], start=1):
                outside = line.split(b'"')[::2]
                if any(b"\n" in part for part in outside):
                    out.notes.append("address.csv:%d: mixed line ends (LF and CR); an LF inside "
                                     "a line is read as data" % number)
                    break
        # The imported contacts that the book held already: a "Name:" line
        # with the name right before an "Email:" line with the address.
        known = {(first[5:], second[6:]) for first, second in zip(book_lines, book_lines[1:])
                 if first.startswith(b"Name:") and second.startswith(b"Email:")}
        imported = [(number, pair) for number, pair in enumerate(split[1:], start=2) if pair[1]]
        again = [number for number, pair in imported if pair in known]
        if again:
            named = ", ".join(map(str, again[:10]))
            if len(again) > 10:
                named += " and %d more" % (len(again) - 10)
            out.notes.append("address.csv: %d of %d %s %s already in the book (imported "
                             "before?): %s %s" % (
                                 len(again), len(imported),
                                 "contact" if len(imported) == 1 else "contacts",
                                 "was" if len(again) == 1 else "were",
                                 "line" if len(again) == 1 else "lines", named))
        return out


# Where a line names a code page, which the model does not guess.
CODE_PAGE = "<code page>"


def text_kind(text: bytes) -> Optional[str]:
    """None for ASCII only, "UTF-8" for UTF-8 to its end, else CODE_PAGE."""
    if all(byte < 0x80 for byte in text):
        return None
    try:
        text.decode("utf-8")
        return "UTF-8"
    except UnicodeDecodeError:
        return CODE_PAGE


def run(book: Optional[bytes], contacts: Optional[bytes], work: Optional[bytes] = None) -> Outcome:
    """Models a run in a folder where addrbook.nv, address.csv and tmpaddr.txt
    hold `book`, `contacts` and `work` (None: the file does not exist)."""
    return _Run(book, contacts, work).run()


def stderr_of(outcome: Outcome) -> bytes:
    """The bytes on standard error for the lines of `outcome`."""
    return b"".join(b"trovelin: " + n.encode("utf-8", "surrogateescape") + b"\n"
                    for n in outcome.notes)


# The line on standard error of a run out of string space, by the pass.
OUT_OF_SPACE_LINES = {
    OUT_OF_SPACE_COPY: "out of string space while copying addrbook.nv into tmpaddr.txt; "
                       "the book is unchanged",
    OUT_OF_SPACE_LOAD: "out of string space while reading address.csv; the book is unchanged",
    OUT_OF_SPACE_SPLIT: "out of string space while splitting the contact lines of address.csv; "
                        "the book is unchanged",
    OUT_OF_SPACE_WRITE_BACK: "out of string space while copying addrbook.nv back; "
                             "the book is unchanged",
}
