#!/usr/bin/env python3
"""The manual pages render without a warning and name what the programs read.

usage: man_pages.py <source dir>

Each page in man/ goes through `man --warnings -l` (groff with every warning
on, for an 80-column terminal) and through `groff -ww -man -z`; either must
print nothing. korvash(6) must describe every sysop switch and option the
door compares its first argument with and every KORVASH_ variable the door's
sources name, and
korsetup(6) every KORSETUP_ variable of the installer's, so a new setting
cannot land without its page. The examples run the programs by their
/usr/games paths, since root's PATH lacks /usr/games.

Exit codes: 0 passed, 1 failed, 77 skipped (man or groff missing; under
CI=true that is a failure).
"""
import glob
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
PAGES = ("korvash.6", "korsetup.6", "korvash-newgame.6")
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO")


def names_in(sources, pattern):
    found = set()
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            found.update(re.findall(pattern, f.read()))
    return found


def described(page_text, section):
    """The text of one section (from its .SH to the next)."""
    m = re.search(r'^\.SH "?%s"?\n(.*?)(?=^\.SH |\Z)' % re.escape(section), page_text, re.M | re.S)
    return m.group(1) if m else ""


def main():
    if len(sys.argv) != 2:
        print("usage: man_pages.py <source dir>", file=sys.stderr)
        return 2
    source = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("man", "groff") if shutil.which(tool) is None]
    if missing:
        msg = "this test needs %s (Debian package man-db)" % " and ".join(missing)
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg)
            return 1
        print("SKIPPED: " + msg)
        return SKIP

    failures = []
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", MAN_KEEP_FORMATTING="")
    env.pop("LC_ALL", None)
    pages = {}
    for name in PAGES:
        path = os.path.join(source, "man", name)
        with open(path) as f:
            pages[name] = f.read()
        for argv in (["man", "--warnings", "-E", "UTF-8", "-l", path], ["groff", "-ww", "-man", "-z", path]):
            r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=60)
            if r.returncode != 0 or r.stderr:
                failures.append("%s: exit %d: %s" % (" ".join(argv), r.returncode, r.stderr.strip()))
        for section in SECTIONS:
            if not described(pages[name], section):
                failures.append("%s has no %s section" % (name, section))

    door = glob.glob(os.path.join(source, "door", "**", "*.cpp"), recursive=True)
    installer = glob.glob(os.path.join(source, "installer", "*.cpp"))
    switches = names_in([os.path.join(source, "door", "program", "startup.cpp")], r'"(/[A-Z]+)"')
    options = {o.replace("-", r"\-")
               for o in names_in([os.path.join(source, "door", "program", "main.cpp")], r'"(--[a-z]+)"')}
    checks = [
        ("korvash.6", "OPTIONS", switches | options),
        ("korvash.6", "ENVIRONMENT", names_in(door, r'"(KORVASH_[A-Z_]+)"')),
        ("korsetup.6", "ENVIRONMENT", names_in(installer, r'"(KORSETUP_[A-Z_]+)"')),
        ("korsetup.6", "OPTIONS", {r"\-\-help", r"\-\-version"}),
    ]
    for name, section, words in checks:
        if not words:
            failures.append("found nothing to look for in %s's %s" % (name, section))
        text = described(pages[name], section)
        for word in sorted(words):
            if not re.search(r"^\.(B|BI|BR|TP)\s+%s\b" % re.escape(word), text, re.M):
                failures.append("%s does not describe %s under %s" % (name, word, section))

    # Root's PATH on Debian has no /usr/games: an example command names
    # the program by its full path, as the README does.
    command = re.compile(r"(^|&& |; |\| )(?!/)(\S*?)(korvash\\-newgame|korvash|korsetup)(?=\s|$)")
    for name, text in pages.items():
        for block in re.findall(r"^\.EX\n(.*?)^\.EE", described(text, "EXAMPLES"), re.M | re.S):
            for line in block.splitlines():
                for m in command.finditer(line):
                    failures.append("%s: example %r runs %s without /usr/games/" % (name, line, m.group(3)))

    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    print("manual pages: %d render cleanly and name every switch and setting" % len(PAGES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
