#!/usr/bin/env python3
"""korvash and korsetup with --help and --version, and with arguments that only
look like them.

usage: help_version.py <korvash> <korsetup> <version>

--help and --version, exactly so and as the first argument, print to stdout
and exit 0 without reading or writing any file: run in an empty read-only
directory it stays empty, nothing goes to stderr, and under strace (when it
is installed) the only files touched are the program and its shared
libraries. Every other first argument behaves as before: the door in an
empty directory reports the missing configuration and exits 1, and korsetup
draws its first screen.

Exit codes: 0 passed, 1 failed, 77 skipped (pexpect missing; under CI=true
that is a failure).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
WAIT = 15

# What the loader (the shared libraries) and, in the sanitizer build, the
# sanitizer runtime (the process's own /proc entries) open before main().
LOADER_PATHS = re.compile(r"^(/etc/ld\.so\.(cache|preload)|/(usr/)?lib(32|64|x32)?/|/proc/self/)")
TRACED_PATH = re.compile(r'^(?:\d+\s+)?(\w+)\((?:AT_FDCWD, |\d+, )?"([^"]*)"')


class Failure(Exception):
    pass


def clean_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env.update(KORSETUP_FAST="1", TERM="xterm", LANG="C")
    env.pop("LC_ALL", None)
    return env


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, env=clean_env(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=WAIT)


def check_answers(program, name, version, work):
    empty = os.path.join(work, name + "-readonly")
    os.mkdir(empty)
    os.chmod(empty, 0o555)
    try:
        for arg in ("--help", "--version"):
            r = run([program, arg], empty)
            what = "%s %s" % (name, arg)
            if r.returncode != 0 or r.stderr:
                raise Failure("%s: exit %d, stderr %r" % (what, r.returncode, r.stderr))
            out = r.stdout.decode()
            if arg == "--version" and out != "%s %s\n" % (name, version):
                raise Failure("%s printed %r, not the version %s" % (what, out, version))
            if arg == "--help" and not out.startswith("Usage: " + name):
                raise Failure("%s printed %r" % (what, out))
            if os.listdir(empty):
                raise Failure("%s left %r in the directory" % (what, os.listdir(empty)))
            check_no_files_touched(program, arg, empty, work)
        if name == "korvash":
            out = run([program, "--help"], empty).stdout.decode()
            for switch in ("/MENU", "/RESET", "/SCORE", "/STAT", "/EDIT", "/PURGE", "/SEASON"):
                if switch not in out:
                    raise Failure("korvash --help does not name %s" % switch)
    finally:
        os.chmod(empty, 0o755)


def check_no_files_touched(program, arg, cwd, work):
    strace = shutil.which("strace")
    if strace is None:
        return
    log = os.path.join(work, "strace.log")
    r = subprocess.run([strace, "-f", "-qq", "-e", "trace=%file", "-o", log, program, arg],
                       cwd=cwd, env=clean_env(), stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=WAIT)
    if r.returncode != 0:
        raise Failure("%s %s under strace exited %d: %r" % (program, arg, r.returncode, r.stderr))
    with open(log) as f:
        for line in f:
            m = TRACED_PATH.match(line)
            if not m:
                continue
            call, path = m.groups()
            if not path or call == "execve" and path == program:
                continue
            if not LOADER_PATHS.match(path):
                raise Failure("%s %s touched a file: %s" % (program, arg, line.strip()))


def check_door_lookalikes(korvash, work):
    # Each in an empty directory the door may write its lock file in.
    for args in (["--HELP"], ["-h"], ["--help=1"], ["help"], ["--versions"], ["-version"],
                 ["/STAT", "--help"], [""]):
        game = tempfile.mkdtemp(dir=work)
        r = run([korvash] + args, game)
        if r.returncode != 1 or b"The Configuration File Is Missing!" not in r.stdout + r.stderr:
            raise Failure("korvash %r did not start as a call: exit %d, %r %r"
                          % (args, r.returncode, r.stdout, r.stderr))


def check_setup_lookalikes(pexpect, korsetup, work):
    for args in (["--HELP"], ["-h"], ["--version=1"]):
        game = tempfile.mkdtemp(dir=work)
        child = pexpect.spawn(korsetup, args, cwd=game, env=clean_env(), dimensions=(25, 80),
                              timeout=WAIT)
        try:
            child.expect_exact("Please Enter the Maximum Number of Turns Per Game:")
        except (pexpect.TIMEOUT, pexpect.EOF):
            raise Failure("korsetup %r did not start its questions: %r" % (args, child.before))
        finally:
            child.close(force=True)


def main():
    if len(sys.argv) != 4:
        print("usage: help_version.py <korvash> <korsetup> <version>", file=sys.stderr)
        return 2
    korvash, korsetup, version = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    try:
        import pexpect
    except ImportError:
        msg = "this test needs pexpect (Debian package python3-pexpect)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg + " (CI installs it; see tools/deps)")
            return 1
        print("SKIPPED: " + msg)
        return SKIP
    work = tempfile.mkdtemp(prefix="korvash-help-")
    try:
        check_answers(korvash, "korvash", version, work)
        check_answers(korsetup, "korsetup", version, work)
        check_door_lookalikes(korvash, work)
        check_setup_lookalikes(pexpect, korsetup, work)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("--help and --version: passed" + ("" if shutil.which("strace") else " (strace not installed: file check skipped)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
