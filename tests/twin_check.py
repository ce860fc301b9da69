#!/usr/bin/env python3
"""The twin hosts of platform/ hold the files that the table of "The twin
hosts" in docs/DEVELOPING.md names, no more and no fewer.

    python3 twin_check.py SOURCE-DIR

Prints each difference and exits 1; exits 0 when both folders match.
"""

import os
import re
import sys
from typing import Dict, List, Set


def table_files(developing: str) -> Dict[str, Set[str]]:
    """The files of each side, as the table's rows name them."""
    sides: Dict[str, Set[str]] = {"posix": set(), "win32": set()}
    with open(developing, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## The twin hosts", 1)[1].split("\n## ", 1)[0]
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] in ("concern", "---") or cells[0].startswith("---"):
            continue
        for side, cell in zip(("posix", "win32"), cells[1:]):
            sides[side].update(re.findall(r"`([^`]+)`", cell))
    return sides


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    listed = table_files(os.path.join(root, "docs", "DEVELOPING.md"))
    problems: List[str] = []
    for side, names in listed.items():
        folder = os.path.join(root, "platform", side)
        present = {name for name in os.listdir(folder) if name.endswith((".h", ".cc"))}
        for name in sorted(present - names):
            problems.append(f"platform/{side}/{name}: not in the table of docs/DEVELOPING.md")
        for name in sorted(names - present):
            problems.append(f"platform/{side}/{name}: in the table, but no such file")
    for problem in problems:
        print(problem)
    print(f"twin check: {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
