#!/usr/bin/env python3
"""The options that `trovelin --help` names and those that the manual page
names are the same set: every --word and -X in the help text, and in the
manual's SYNOPSIS and the heads of the items of its OPTIONS section (the
line after each .TP). The prose and the examples of the page also show the
options of other commands (iconv -t, sed -i, od -c), which trovelin does
not have. Both are read as they stand when the test runs: the built
program's help and the source's trovelin.1.

    help_manual_options_test.py PATH-TO-TROVELIN PATH-TO-TROVELIN.1
    help_manual_options_test.py --self-test
"""
import re
import subprocess
import sys

# An option: a dash or two at the start of a word, then a letter or digit
# (a lone "--" or "-" names none); "e-mail" and "five-line" name none.
OPTION = re.compile(r"(?<![\w-])(--[A-Za-z0-9][A-Za-z0-9-]*|-[A-Za-z0-9](?![\w-]))")


def options_in_text(text):
    return set(OPTION.findall(text))


def manual_text(source):
    """The SYNOPSIS of a man(7) page and the heads of the items of its
    OPTIONS, without their font and escape markup."""
    kept, section, head_next = [], None, False
    for line in source.splitlines():
        heading = re.match(r'\.SH\s+"?([^"]*)"?\s*$', line)
        if heading:
            section = heading.group(1).strip()
            continue
        if re.match(r"\.TP\b", line):
            head_next = True
            continue
        is_head, head_next = head_next, False
        if not (section == "SYNOPSIS" or (section == "OPTIONS" and is_head)):
            continue
        line = re.sub(r"^\.[A-Za-z]+\s*", "", line)  # the request name
        line = line.replace("\\-", "-").replace("\\(en", "-")
        line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)  # font changes
        line = re.sub(r"\\(\[[^]]*\]|\(..|[&|^ e])", " ", line)  # other escapes
        kept.append(line.replace('"', " "))
    return "\n".join(kept)


def differences(help_options, manual_options):
    lines = []
    for where, only in (("--help", help_options - manual_options),
                        ("the manual", manual_options - help_options)):
        for option in sorted(only):
            lines.append(f"  {option}: named only by {where}")
    return lines


def self_test():
    page = "\n".join([
        ".SH SYNOPSIS", ".B trovelin", ".RB [ \\-\\-check ]", ".RB [ \\-C", ".IR DIR ]",
        ".RB [ \\-\\- ]",
        ".SH OPTIONS", ".TP", ".BI \\-\\-name\\-column= H \", \\-\\-email\\-column=\" H",
        "an e\\-mail part, a five\\-line entry; with", ".B iconv \\-t CP1252", ".TP 5",
        "\\fB\\-o\\fR FILE", ".SH EXAMPLES", ".TP", ".B sed \\-i",
    ])
    got = options_in_text(manual_text(page))
    want = {"--check", "-C", "--name-column", "--email-column", "-o"}
    assert got == want, got
    assert options_in_text("  -h, --help     show\n  --output=FILE ('-': out)") == \
        {"-h", "--help", "--output"}
    assert differences({"-h", "--x"}, {"-h", "-y"}) == [
        "  --x: named only by --help", "  -y: named only by the manual"]
    print("help and manual options: self-test passed")


def main(argv):
    if argv[1:] == ["--self-test"]:
        self_test()
        return 0
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    program, page = argv[1], argv[2]
    run = subprocess.run([program, "--help"], capture_output=True, check=False)
    if run.returncode != 0:
        print(f"FAIL: {program} --help: status {run.returncode}", file=sys.stderr)
        return 1
    help_options = options_in_text(run.stdout.decode("utf-8", "replace"))
    with open(page, encoding="utf-8") as source:
        manual_options = options_in_text(manual_text(source.read()))
    if not help_options or not manual_options:
        print(f"FAIL: no options found (--help: {sorted(help_options)}, "
              f"the manual: {sorted(manual_options)})", file=sys.stderr)
        return 1
    lines = differences(help_options, manual_options)
    if lines:
        print("FAIL: --help and the manual name different options:", file=sys.stderr)
        print("\n".join(lines), file=sys.stderr)
        return 1
    print(f"help and manual options: the same {len(help_options)}: "
          + " ".join(sorted(help_options)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
