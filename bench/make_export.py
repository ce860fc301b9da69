#!/usr/bin/env python3
"""Writes a contact export of 40 columns, in the layout of a web mail
service's CSV, of at least SIZE bytes, to standard output.

Usage: make_export.py SIZE

Invented people, made the same way on every call: names with letters beyond
ASCII, quoted fields with commas and with line breaks (notes of several
lines), empty columns, and two addresses joined by " ::: " in some fields.
"""

import random
import sys

HEADER = [
    "Name", "Given Name", "Additional Name", "Family Name", "Yomi Name", "Given Name Yomi",
    "Additional Name Yomi", "Family Name Yomi", "Name Prefix", "Name Suffix", "Initials",
    "Nickname", "Short Name", "Maiden Name", "Birthday", "Gender", "Location",
    "Billing Information", "Directory Server", "Mileage", "Occupation", "Hobby", "Sensitivity",
    "Priority", "Subject", "Notes", "Language", "Photo", "Group Membership", "E-mail 1 - Type",
    "E-mail 1 - Value", "E-mail 2 - Type", "E-mail 2 - Value", "Phone 1 - Type",
    "Phone 1 - Value", "Organization 1 - Type", "Organization 1 - Name",
    "Organization 1 - Title", "Website 1 - Type", "Website 1 - Value",
]
GIVEN = ["Zoë", "Jiří", "Ingrid", "Paulo", "Aiko", "Léa", "Hamid", "Renée", "Jürgen", "Olga",
         "Kwame", "Sven", "Maja", "Nuno", "Eva", "Priya", "Chen", "Helga", "Rafael", "Omar"]
FAMILY = ["Halvorsby", "Vondrášek", "Solbakken", "Ferreira", "Tanaka", "Moreau", "Karimi",
          "Dufour", "Weiß", "Petrova", "Mensah", "Lindqvist", "Horvat", "Costa", "Novák"]
ORGS = ["Nordlicht Verlag", "Fjordlys AS", "Example Labs", "\"Berg, Berg & Co\"", ""]


def row(rng, number):
    given = rng.choice(GIVEN)
    family = rng.choice(FAMILY)
    mail = "%s.%s.%d@example.org" % (given.lower(), family.lower(), number)
    fields = [""] * len(HEADER)
    fields[0] = "%s %s" % (given, family)
    fields[1] = given
    fields[3] = family
    fields[14] = "1980-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28))
    if rng.random() < 0.2:
        fields[25] = "\"Met at the fair, %d\nlikes tea\"" % number
    fields[28] = "* myContacts ::: Work"
    fields[29] = "* Work"
    fields[30] = mail + (" ::: second.%d@example.net" % number if rng.random() < 0.3 else "")
    fields[33] = "Mobile"
    fields[34] = "+47 555 %04d" % (number % 10000)
    fields[36] = rng.choice(ORGS)
    fields[37] = "Lektorin" if rng.random() < 0.5 else ""
    return ",".join(fields) + "\r\n"


def main():
    size = int(sys.argv[1])
    rng = random.Random(22)
    out = sys.stdout.buffer
    written = 0
    header = (",".join(HEADER) + "\r\n").encode()
    out.write(header)
    written += len(header)
    number = 0
    chunk = []
    while written < size:
        line = row(rng, number).encode()
        chunk.append(line)
        written += len(line)
        number += 1
        if len(chunk) == 4096:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))


if __name__ == "__main__":
    main()
