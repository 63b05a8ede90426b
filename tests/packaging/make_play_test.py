#!/usr/bin/env python3
"""`make play` builds the two programs it runs and nothing else.

usage: make_play_test.py <source dir>

Runs `make -n play` (print, do not run) and checks every build command it
would run: each `cmake --build` names its targets, and they are korvash and
korsetup only, so a newcomer's first build leaves the test binaries out.
The demo it then starts must be the door built there.

Exit codes: 0 passed, 1 failed.
"""
import os
import shlex
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        print("usage: make_play_test.py <source dir>", file=sys.stderr)
        return 2
    source = os.path.abspath(sys.argv[1])
    r = subprocess.run(["make", "-n", "-C", source, "play", "DEPS=no", "BUILD=kv-play-build"],
                       capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        print("FAILED: make -n play: exit %d %s" % (r.returncode, r.stderr))
        return 1
    builds = []
    for line in r.stdout.splitlines():
        words = shlex.split(line)
        if words[:2] == ["cmake", "--build"]:
            builds.append(words)
    failures = []
    if not builds:
        failures.append("make play runs no cmake --build:\n" + r.stdout)
    for words in builds:
        targets, taking = [], False
        for w in words[2:]:
            if w in ("--target", "-t"):
                taking = True
            elif w.startswith("-"):
                taking = False
            elif taking:
                targets.append(w)
        if sorted(targets) != ["korsetup", "korvash"]:
            failures.append("%r builds %s" % (" ".join(words), targets or "every target"))
    if "cd kv-play-build/demo && ../korvash" not in r.stdout:
        failures.append("make play does not start the door it built:\n" + r.stdout)
    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    print("make play: builds korvash and korsetup only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
