#!/usr/bin/env python3
"""A book exported, prepared and imported again is the same book.

A book of 300 entries is made by plain runs from an empty book, three
lists of 100 contacts (names in many scripts, and the letters that the
formats escape: quotes, semicolons, backslashes, a leading "#" or ":",
long names that vCard folds, and one entry without a name). For each format, `trovelin --export`
writes it, `trovelin --prepare` makes the list from that export, and the
list is imported into an empty book in three runs: that book must be the
first one, byte for byte. The same again for a book in CP850 (its names in
letters that CP850 has), prepared with --encoding=CP850.

    export_round_trip_test.py PATH-TO-TROVELIN
"""
import os
import shutil
import subprocess
import sys
import tempfile

FORMATS = ("vcard", "csv", "list", "ldif")
PER_RUN = 100

# Given and family names by script; each name is one of each, so that the
# names are many and distinct.
UTF8_GIVEN = [
    "Zoë", "Józef", "Đặng", "Ευαγγελία", "Дмитрий", "Оксана", "محمد", "דנה", "अनिता",
    "美咲", "ゆうこ", "지훈", "สมชาย", "ნინო", "Արամ", "Ngozi", "Łucja", "Øystein",
    "O'Brien \"Bo\"", "A;B", "Back\\slash", "#Hash", ":Colon", "x=y+z", "<Angle>",
    "Émoji 🙂", "Şule", "Ǆemal", "Þóra", "Ñusta",
]
UTF8_FAMILY = [
    "Lee", "Zielińska-Kowalczyk-Wiśniewska-Wójcik-Kamińska-Lewandowska", "Wąsowicz", "Nguyễn", "Παπαδοπούλου", "Иванов", "Шевченко", "العلي", "כהן",
    "शर्मा", "佐藤", "たなか", "김", "ใจดี", "ბერიძე", "Պետրոսյան", "Okafor",
]
CP850_GIVEN = ["Jürgen", "Åsa", "Çelik", "Ñuño", "Øyvind", "Ève", "Íñigo", "Þór", "Ågot", "Zoë"]
CP850_FAMILY = ["Müller", "Ångström", "Gonçalves", "Muñoz", "Ærø", "Lefèvre", "Dupré", "Bøe",
                "Núñez", "Straße"]


def names(given, family, count):
    out = []
    for i in range(count):
        g = given[i % len(given)]
        f = family[(i // len(given)) % len(family)]
        numbered = i % 7 == 0 or i >= len(given) * len(family)
        out.append(f"{g} {f} {i}" if numbered else f"{g} {f}")
    assert len(set(out)) == count, "names repeat"
    return out


def run(program, folder, *words):
    done = subprocess.run([program, *words], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"trovelin {' '.join(words)} in {folder} ended with "
                             f"{done.returncode}: {done.stdout!r} {done.stderr.decode(errors='replace')}")
    return done


def import_in_runs(program, folder, header, lines):
    """Imports `lines` (bytes, without line ends) into the folder's book,
    PER_RUN a run, each list with `header` first."""
    for start in range(0, len(lines), PER_RUN):
        part = [header, *lines[start:start + PER_RUN]]
        with open(os.path.join(folder, "address.csv"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in part))
        run(program, folder)
        os.remove(os.path.join(folder, "address.csv"))


def list_lines(data):
    """The lines of a prepared list, its header apart."""
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", "the list ends with CR LF"
    return lines[0], lines[1:-1]


def round_trip(program, scratch, label, book_names, encoding, prepare_words):
    first = os.path.join(scratch, label + "-first")
    os.mkdir(first)
    open(os.path.join(first, "addrbook.nv"), "wb").close()
    contacts = [f"{name},p{i}@ex{i % 10}.org".encode(encoding)
                for i, name in enumerate(book_names)]
    import_in_runs(program, first, b"Name,E-mail", contacts)
    with open(os.path.join(first, "addrbook.nv"), "rb") as f:
        book = f.read()
    assert book.count(b"Type:Entry\r\n") == len(book_names)
    failures = []
    for fmt in FORMATS:
        folder = os.path.join(scratch, f"{label}-{fmt}")
        os.mkdir(folder)
        shutil.copy(os.path.join(first, "addrbook.nv"), os.path.join(folder, "addrbook.nv"))
        run(program, folder, f"--export={fmt}", "-o", "export")
        os.remove(os.path.join(folder, "addrbook.nv"))
        run(program, folder, "--prepare", "export", "-o", "all.csv", *prepare_words)
        with open(os.path.join(folder, "all.csv"), "rb") as f:
            header, lines = list_lines(f.read())
        open(os.path.join(folder, "addrbook.nv"), "wb").close()
        import_in_runs(program, folder, header, lines)
        with open(os.path.join(folder, "addrbook.nv"), "rb") as f:
            again = f.read()
        if again != book:
            old, new = book.split(b"\r\n"), again.split(b"\r\n")
            at = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b),
                      min(len(old), len(new)))
            failures.append(f"{label}, {fmt}: the book differs from line {at + 1}: "
                            f"{old[at:at + 1]!r} became {new[at:at + 1]!r}")
    return failures


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: export_round_trip_test.py PATH-TO-TROVELIN")
    program = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="trovelin-round-trip.") as scratch:
        utf8_names = names(UTF8_GIVEN, UTF8_FAMILY, 300)
        utf8_names[5] = ""  # a run writes an entry without a name too
        failures += round_trip(program, scratch, "utf8", utf8_names, "utf-8", [])
        failures += round_trip(program, scratch, "cp850", names(CP850_GIVEN, CP850_FAMILY, 300),
                               "cp850", ["--encoding=CP850"])
    for failure in failures:
        print("FAIL", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"export round trip: 2 books of 300 entries, {len(FORMATS)} formats each")


if __name__ == "__main__":
    main()
