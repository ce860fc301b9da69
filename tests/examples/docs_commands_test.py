#!/usr/bin/env python3
"""The commands and links of README.md and docs/*.md, as they stand.

Every fenced `sh` block is run twice in a scratch folder, with `trovelin`
and `trovelin-import-in-parts` on the PATH: the first time it must end with
status 0, the second time with the status its comment names (0 when it names
none). The comment before each such block says what the folder starts with:

    <!-- run: in=addrbook.nv,contacts.csv second=1 -->

or that the block holds build commands, which must be those CI runs:

    <!-- run: ci -->

Every fenced block names its kind (sh, text or bat); a command line of the
program or the build outside an `sh` block (bar the Quick start) fails.
Every relative link must name an existing file, and a heading of it when it
names an anchor; every page of docs/ must be linked from the README. The
failures of ERRORS.md's table of standard error lines are made and compared
with it (not under an emulator, whose host says other words).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))
FENCE = re.compile(r'^```(\S*)\s*$')
RUN = re.compile(r'^<!-- run: (.*) -->$')
LINK = re.compile(r'\]\(([^)\s]+)\)')
# A line of an indented block that shows a command: these must be run.
COMMAND = re.compile(r'^ {4,}(trovelin|touch|mv|cmake|cpack|bash|apt-get|man|MANPATH=\S*)( |$)')
QUICK_START = {'cmake --workflow --preset example', 'cmake --workflow --preset test'}
CI_SCRIPTS = ['.ci/run', '.ci/install-check', 'tests/packaging/deb_package_test.sh']

failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message, file=sys.stderr)


def pages():
    docs = sorted(os.path.join('docs', name) for name in os.listdir(os.path.join(SOURCE, 'docs'))
                  if name.endswith('.md'))
    return ['README.md'] + docs


def blocks(page):
    """The fenced blocks of a page: (line number, kind, run comment, lines)."""
    lines = open(os.path.join(SOURCE, page), encoding='utf-8').read().split('\n')
    found, inside = [], None
    for number, line in enumerate(lines, 1):
        match = FENCE.match(line)
        if inside is None and match:
            before = next((l for l in reversed(lines[:number - 1]) if l.strip()), '')
            run = RUN.match(before)
            inside = (number, match.group(1), run.group(1) if run else None, [])
        elif inside is not None and line.startswith('```'):
            found.append(inside)
            inside = None
        elif inside is not None:
            inside[3].append(line)
        elif COMMAND.match(line) and line.strip() not in QUICK_START:
            fail(f'{page}:{number}: a command outside an sh block is never run: {line.strip()}')
    if inside is not None:
        fail(f'{page}:{inside[0]}: the block is not closed')
    return found


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, blanks as -."""
    text = re.sub(r'[`*_]', '', heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    seen, result, fenced = {}, set(), False
    for line in open(path, encoding='utf-8'):
        if line.startswith('```'):
            fenced = not fenced
        match = None if fenced else re.match(r'^#+ (.*)$', line)
        if match:
            base = slug(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            result.add(base if count == 0 else f'{base}-{count}')
    return result


def check_links(page):
    text = open(os.path.join(SOURCE, page), encoding='utf-8').read()
    text = re.sub(r'```.*?```', '', text, flags=re.S)
    targets = set()
    for target in LINK.findall(text):
        if re.match(r'^[a-z]+:', target):
            continue
        path, _, anchor = target.partition('#')
        full = os.path.normpath(os.path.join(SOURCE, os.path.dirname(page), path or os.path.basename(page)))
        targets.add(os.path.relpath(full, SOURCE))
        if not os.path.exists(full):
            fail(f'{page}: the link {target} names no file')
        elif anchor and full.endswith('.md') and anchor not in anchors(full):
            fail(f'{page}: the link {target} names no heading of {os.path.relpath(full, SOURCE)}')
    return targets


def fill(folder, names, examples):
    """The files a block's folder starts with, by the names of its comment."""
    for name in filter(None, names.split(',')):
        if name in ('addrbook.nv', 'address.csv'):
            shutil.copy(os.path.join(examples, name), folder)
        elif name == 'address.csv-150':
            with open(os.path.join(folder, 'address.csv'), 'wb') as f:
                f.write(b'Name,E-mail\r\n' +
                        b''.join(b'P%d,p%d@example.org\r\n' % (i, i) for i in range(1, 151)))
        elif name == 'address.csv-semicolons':
            with open(os.path.join(folder, 'address.csv'), 'wb') as f:
                f.write(b'Name;E-mail\r\nAnn;ann@example.org\r\nBob;bob@example.org\r\n')
        elif name == 'contacts.csv':
            shutil.copy(os.path.join(SOURCE, 'tests/exports/fixtures/webmail-new-layout.csv'),
                        os.path.join(folder, 'contacts.csv'))
        elif name == 'clients':
            for client in ('ann', 'bob', 'eve'):
                os.makedirs(os.path.join(folder, 'clients', client))
                fill(os.path.join(folder, 'clients', client), 'addrbook.nv,address.csv', examples)
        else:
            fail(f'no scratch file is known as {name}')


def run_block(where, comment, lines, scratch):
    words = dict(word.partition('=')[::2] for word in comment.split())
    folder = tempfile.mkdtemp(dir=scratch)
    fill(folder, words.get('in', ''), os.path.join(SOURCE, 'examples'))
    script = '\n'.join(lines) + '\n'
    env = dict(os.environ, PATH=os.path.join(scratch, 'bin') + os.pathsep + os.environ['PATH'])
    for time, wanted in (('once', '0'), ('twice', words.get('second', '0'))):
        done = subprocess.run(['bash', '-e', '-o', 'pipefail', '-c', script], cwd=folder, env=env,
                              capture_output=True)
        if str(done.returncode) != wanted:
            fail(f'{where} run {time}: status {done.returncode}, not {wanted}:\n{script}'
                 f'{done.stderr.decode(errors="replace")}')


def check_ci(where, lines):
    ci = ''.join(open(os.path.join(SOURCE, s), encoding='utf-8').read() for s in CI_SCRIPTS)
    for line in filter(None, (l.strip() for l in lines)):
        if line.startswith('apt-get install '):
            for package in line.split()[2:]:
                if f'missing+=({package})' not in ci:
                    fail(f'{where}: {package} is not installed by .ci/run')
        elif line.startswith('sudo dpkg '):
            # The package test installs and removes into a scratch root.
            if f'dpkg' not in ci or f' {line.split()[2]} ' not in ci:
                fail(f'{where}: the package test does not run {line}')
        elif line.endswith('cpack -G DEB'):
            if '-G DEB' not in ci:
                fail(f'{where}: the package test does not run {line}')
        elif line.startswith('bash '):
            if line.split()[1] not in ci:
                fail(f'{where}: CI does not run {line}')
        elif line.replace('~/.local', '"$prefix"') not in ci:
            fail(f'{where}: CI does not run {line}')


# The failures of the table in ERRORS.md, each made in a folder of its own:
# the run's status, address and first line on standard error must be the
# table's (a line the table ends with "..." is compared up to there).
LIST = "printf 'h,e\\r\\nA,a\\r\\n' > address.csv"
FAILURES = [
    ('53', '0025', LIST),
    ('53', '009D', 'touch addrbook.nv'),
    ('5', '00E6', "touch addrbook.nv; printf 'h,e\\r\\nA\\r\\n' > address.csv"),
    ('5', '00E6', 'touch addrbook.nv; ' + LIST + '; iconv -t UTF-16 address.csv > l && mv l address.csv'),
    ('9', '00E6', "touch addrbook.nv; { echo h,e; seq 101 | sed s/$/,x/; } | sed 's/$/\\r/' > address.csv"),
    ('14', '014B', "head -c 30000 /dev/zero | tr '\\0' x | fold -w 60 | sed 's/$/\\r/' > addrbook.nv; "
                   + LIST),
    ('14', '00D6', "touch addrbook.nv; { echo h,e; printf A,; head -c 33000 /dev/zero | tr '\\0' x; echo; }"
                   ' > address.csv'),
    ('70', '0000', 'touch addrbook.nv; ' + LIST + '; exec 9<.; flock 9'),
    ('75', '0112', 'touch addrbook.nv; chmod 444 addrbook.nv; ' + LIST),
    ('75', '0025', "printf 'a\\r\\n\\032b\\r\\n' > addrbook.nv; " + LIST),
    ('75', '0025', 'mkdir addrbook.nv; ' + LIST),
    ('55', '0037', 'touch addrbook.nv; ln -s addrbook.nv tmpaddr.txt; ' + LIST),
    ('68', '009D', 'touch addrbook.nv; mkfifo address.csv'),
    ('76', '0025', 'ln -s nodir/x addrbook.nv; ' + LIST),
]


def check_failure_table(program, scratch):
    rows = [(m.group(1), m.group(2), re.findall(r'`([^`]*)`', m.group(3))) for m in re.finditer(
        r'^\| (\d+) at ([0-9A-F]{4})[^|]*\| (`[^|]*)\|', open(
            os.path.join(SOURCE, 'docs', 'ERRORS.md'), encoding='utf-8').read(), re.M)]

    def shows(lines, said):  # each quoted line is the line said there, or its start
        return len(lines) <= len(said) and all(
            line.startswith(quoted.removesuffix(' ...')) for quoted, line in zip(lines, said))

    for status, address, setup in FAILURES:
        folder = tempfile.mkdtemp(dir=scratch)
        done = subprocess.run(['bash', '-c', setup + ' && "$0" 2>&1 >out', program], cwd=folder,
                              capture_output=True)
        said = done.stdout.decode(errors='replace').replace(folder, '/home/ann/contacts').split('\n')
        report = open(os.path.join(folder, 'out'), 'rb').read()
        where = f'the failure {status} at {address} ({setup})'
        if str(done.returncode) != status or f'1C4F:{address}'.encode() not in report:
            fail(f'{where}: status {done.returncode}, report {report!r}')
        elif not any(s == status and a == address and shows(lines, said) for s, a, lines in rows):
            fail(f'{where}: ERRORS.md has no row for what it said: {said}')
    return len(FAILURES)


def main():
    program = os.path.realpath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix='trovelin-docs-test.')
    try:
        os.mkdir(os.path.join(scratch, 'bin'))
        os.symlink(program, os.path.join(scratch, 'bin', 'trovelin'))
        os.symlink(os.path.join(SOURCE, 'examples', 'import-in-parts.sh'),
                   os.path.join(scratch, 'bin', 'trovelin-import-in-parts'))
        ran = linked = failed = 0
        reached = set()
        for page in pages():
            reached |= check_links(page)
            linked += 1
            for number, kind, comment, lines in blocks(page):
                where = f'{page}:{number}'
                if kind not in ('sh', 'text', 'bat'):
                    fail(f'{where}: a block of no known kind ({kind or "none"}): sh, text or bat')
                elif kind == 'sh' and comment is None:
                    fail(f'{where}: an sh block without its <!-- run: ... --> comment')
                elif kind == 'sh' and comment == 'ci':
                    check_ci(where, lines)
                elif kind == 'sh':
                    run_block(where, comment, lines, scratch)
                    ran += 1
        if not os.path.basename(program).endswith('-under-emulator'):
            failed = check_failure_table(program, scratch)
        for page in pages()[1:]:
            if page not in check_links('README.md'):
                fail(f'README.md does not link to {page}')
    finally:
        shutil.rmtree(scratch)
    if failures:
        sys.exit(1)
    print(f'docs: {ran} blocks of commands run twice, the links of {linked} pages resolved, '
          f'{failed} failures as ERRORS.md shows them')


main()
