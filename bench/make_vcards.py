#!/usr/bin/env python3
"""Writes a vCard 3.0 file of at least SIZE bytes to standard output.

Usage: make_vcards.py SIZE

Invented people, made the same way on every call: names with letters beyond
ASCII, one to three addresses (one marked preferred), telephone numbers,
postal addresses, notes folded over several lines, lines ending in CR LF.
"""

import random
import sys

GIVEN = ["Zoë", "Jiří", "Ingrid", "Paulo", "Aiko", "Léa", "Hamid", "Renée", "Jürgen", "Olga",
         "Kwame", "Sven", "Maja", "Nuno", "Eva", "Priya", "Chen", "Helga", "Rafael", "Omar"]
FAMILY = ["Halvorsby", "Vondrášek", "Solbakken", "Ferreira", "Tanaka", "Moreau", "Karimi",
          "Dufour", "Weiß", "Petrova", "Mensah", "Lindqvist", "Horvat", "Costa", "Novák"]
ORGS = ["Nordlicht Verlag", "Fjordlys AS", "Example Labs", "Berg\\, Berg & Co"]


def card(rng, number):
    given = rng.choice(GIVEN)
    family = rng.choice(FAMILY)
    lines = ["BEGIN:VCARD", "VERSION:3.0",
             "N:%s;%s;;;" % (family, given),
             "FN:%s %s" % (given, family),
             "ORG:%s" % rng.choice(ORGS)]
    mail = "%s.%s.%d@example.org" % (given.lower(), family.lower(), number)
    lines.append("EMAIL;TYPE=INTERNET,pref:" + mail)
    for extra in range(rng.randint(0, 2)):
        lines.append("EMAIL;TYPE=INTERNET:other%d.%d@example.net" % (extra, number))
    lines.append("TEL;TYPE=CELL:+47 555 %04d" % (number % 10000))
    lines.append("ADR;TYPE=HOME:;;Storgata %d;Oslo;;%04d;Norway" % (number % 200, number % 9000))
    if rng.random() < 0.3:
        # A note folded at 75 bytes, as the exports write them.
        note = "NOTE:Met at the fair %d\\nlikes tea\\, coffee and long walks by the fjord " \
               "in the early morning before work" % number
        lines.append(note[:75])
        rest = note[75:]
        while rest:
            lines.append(" " + rest[:74])
            rest = rest[74:]
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def main():
    size = int(sys.argv[1])
    rng = random.Random(22)
    out = sys.stdout.buffer
    written = 0
    number = 0
    chunk = []
    while written < size:
        text = card(rng, number).encode()
        chunk.append(text)
        written += len(text)
        number += 1
        if len(chunk) == 4096:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))


if __name__ == "__main__":
    main()
