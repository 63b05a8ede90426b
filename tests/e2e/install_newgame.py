#!/usr/bin/env python3
"""make install, then a new game directory made the way the README says.

usage: install_newgame.py <build dir> <display files dir>

Installs the build into a fresh PREFIX (cmake --install, what `make install`
runs), checks that bin/ holds korvash, korsetup and korvash-newgame, that
share/korvash holds the display files unchanged and share/man/man6 the
manual pages, then runs the installed
korvash-newgame on an 80 x 25 pty: it copies the display files and runs
korsetup, which is answered like a sysop would. CONFIG.KOR and KORVASH.BAT
must be there afterwards, a second run must keep everything, and the
installed door must start in the new directory. korvash-newgame answers
--help and --version (the door's version) and refuses any other option
with exit code 2, making nothing; it finds the korsetup beside it with a
PATH that lacks it, from an install and from a source tree (build/), and
without any korsetup it makes nothing.

Exit codes: 0 passed, 1 failed, 77 skipped (pexpect missing; under CI=true
that is a failure).
"""
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
WAIT = 15


class Failure(Exception):
    pass


def run_newgame(pexpect, newgame, game, turns, ansi_path, ascii_path, path=None):
    """Runs korvash-newgame GAME on an 80 x 25 pty and answers korsetup."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env.update(KORSETUP_FAST="1", TERM="xterm", LANG="C")
    if path is not None:
        env["PATH"] = path
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    child = pexpect.spawn(newgame, [game],
                          dimensions=(25, 80), env=env, timeout=WAIT)
    try:
        child.expect_exact("Please Enter the Maximum Number of Turns Per Game:")
        child.send(str(turns) + "\r")
        child.expect_exact(" [Press A Key]")
        child.send("x")
        child.expect_exact("Enter the FULL Path to the ANSI Score File :")
        child.send(ansi_path + "\r")
        child.expect_exact("Enter the FULL Path to the ASCII Score File:")
        child.send(ascii_path + "\r")
        child.expect_exact(" [Press A Key]")
        child.send("x")
        child.expect_exact("DONE!!")
        child.expect_exact(" [Press Any Key]")
        child.send("x")
        child.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF) as e:
        raise Failure("korvash-newgame / korsetup did not go as expected: %s\nlast output: %r"
                      % (type(e).__name__, child.before[-400:] if child.before else b""))
    finally:
        child.close(force=True)
    return child.exitstatus, child.before


def check_options(newgame, korvash, work):
    """--help and --version answer; any other option is refused, making nothing."""
    version = subprocess.run([korvash, "--version"], capture_output=True, text=True, timeout=WAIT).stdout
    r = subprocess.run([newgame, "--version"], capture_output=True, text=True, timeout=WAIT, cwd=work)
    if (r.returncode, r.stdout, r.stderr) != (0, version.replace("korvash", "korvash-newgame", 1), ""):
        raise Failure("korvash-newgame --version: %d %r %r (korvash says %r)"
                      % (r.returncode, r.stdout, r.stderr, version))
    r = subprocess.run([newgame, "--help"], capture_output=True, text=True, timeout=WAIT, cwd=work)
    if r.returncode != 0 or not r.stdout.startswith("usage: korvash-newgame"):
        raise Failure("korvash-newgame --help: %d %r" % (r.returncode, r.stdout))
    before = sorted(os.listdir(work))
    for args in (["--bogus", "game"], ["-x"], ["--version=1"], ["--no-setup", "--help"], ["-"], [],
                 ["a", "b"]):
        r = subprocess.run([newgame] + args, capture_output=True, text=True, timeout=WAIT, cwd=work,
                           stdin=subprocess.DEVNULL)
        if r.returncode != 2 or "usage: korvash-newgame" not in r.stderr or r.stdout:
            raise Failure("korvash-newgame %r: exit %d, %r %r" % (args, r.returncode, r.stdout, r.stderr))
    if sorted(os.listdir(work)) != before:
        raise Failure("a refused korvash-newgame made %r" % sorted(set(os.listdir(work)) - set(before)))


def check_source_tree(pexpect, source, build, work):
    """From a source tree (tools/, display/, build/korsetup), with no korsetup
    on PATH; and with no korsetup anywhere, nothing is made."""
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "tools"))
    os.makedirs(os.path.join(tree, "build"))
    shutil.copy2(os.path.join(source, "tools", "korvash-newgame"), os.path.join(tree, "tools"))
    shutil.copytree(os.path.join(source, "display"), os.path.join(tree, "display"))
    newgame = os.path.join(tree, "tools", "korvash-newgame")
    r = subprocess.run([newgame, os.path.join(work, "nothing")], capture_output=True, text=True,
                       timeout=WAIT, stdin=subprocess.DEVNULL, env=dict(os.environ, PATH="/usr/bin:/bin"))
    if r.returncode != 1 or "no korsetup" not in r.stderr or os.path.exists(os.path.join(work, "nothing")):
        raise Failure("korvash-newgame without a korsetup: %d %r %r" % (r.returncode, r.stdout, r.stderr))
    shutil.copy2(os.path.join(build, "korsetup"), os.path.join(tree, "build"))
    game = os.path.join(work, "from-tree")
    code, _ = run_newgame(pexpect, newgame, game, 9, "", "", path="/usr/bin:/bin")
    if code != 0 or os.path.getsize(os.path.join(game, "CONFIG.KOR")) != 676:
        raise Failure("korvash-newgame from the source tree exited %r" % code)


def main():
    if len(sys.argv) != 3:
        print("usage: install_newgame.py <build dir> <display files dir>", file=sys.stderr)
        return 2
    build, display = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        import pexpect
    except ImportError:
        msg = "the install test needs pexpect (Debian package python3-pexpect)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg + " (CI installs it; see .ci/run)")
            return 1
        print("SKIPPED: " + msg)
        return SKIP

    work = tempfile.mkdtemp(prefix="korvash-install-")
    ok = False
    try:
        prefix = os.path.join(work, "prefix with space")
        r = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise Failure("cmake --install failed: %s%s" % (r.stdout, r.stderr))

        for program in ("korvash", "korsetup", "korvash-newgame"):
            path = os.path.join(prefix, "bin", program)
            if not os.access(path, os.X_OK):
                raise Failure("%s is not installed as a program" % path)
        share = os.path.join(prefix, "share", "korvash")
        shipped = sorted(n for n in os.listdir(display) if os.path.isfile(os.path.join(display, n)))
        if sorted(os.listdir(share)) != shipped:
            raise Failure("share/korvash holds %r, the source ships %r" % (sorted(os.listdir(share)), shipped))
        _, mismatch, errors = filecmp.cmpfiles(display, share, shipped, shallow=False)
        if mismatch or errors:
            raise Failure("installed display files differ: %r %r" % (mismatch, errors))
        man6 = os.path.join(prefix, "share", "man", "man6")
        pages = ["korsetup.6", "korvash-newgame.6", "korvash.6"]
        if sorted(os.listdir(man6)) != pages:
            raise Failure("share/man/man6 holds %r, not %r" % (sorted(os.listdir(man6)), pages))

        check_options(os.path.join(prefix, "bin", "korvash-newgame"), os.path.join(prefix, "bin", "korvash"),
                      work)
        check_source_tree(pexpect, os.path.dirname(display), build, work)

        # Installed, korsetup is the one beside it, whatever PATH says.
        game = os.path.join(work, "bbs", "doors", "korvash")
        code, _ = run_newgame(pexpect, os.path.join(prefix, "bin", "korvash-newgame"), game, 12,
                              "/srv/bbs/text/KORSCORE.ANS", "", path="/usr/bin:/bin")
        if code != 0:
            raise Failure("korvash-newgame exited %r" % code)
        for name in shipped:
            if not filecmp.cmp(os.path.join(display, name), os.path.join(game, name), shallow=False):
                raise Failure("%s was not copied into the game directory" % name)
        with open(os.path.join(game, "CONFIG.KOR"), "rb") as f:
            config = f.read()
        if len(config) != 676 or struct.unpack_from("<h", config, 338)[0] != 12:
            raise Failure("CONFIG.KOR is %d bytes with %r turns a day"
                          % (len(config), struct.unpack_from("<h", config, 338) if len(config) >= 340 else None))
        with open(os.path.join(game, "KORVASH.BAT"), "rb") as f:
            batch = f.read()
        if b"korvash" not in batch.lower() or b"/srv/bbs/text/KORSCORE.ANS" not in batch:
            raise Failure("KORVASH.BAT is %r" % batch)

        # A sysop's own title screen and the configuration survive a second run.
        with open(os.path.join(game, "KORVASH.ANS"), "wb") as f:
            f.write(b"our own art\r\n")
        r = subprocess.run([os.path.join(prefix, "bin", "korvash-newgame"), game],
                           capture_output=True, text=True, timeout=WAIT, stdin=subprocess.DEVNULL)
        if r.returncode != 0 or "kept" not in r.stdout:
            raise Failure("second korvash-newgame run: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        with open(os.path.join(game, "KORVASH.ANS"), "rb") as f:
            if f.read() != b"our own art\r\n":
                raise Failure("a second run overwrote the sysop's KORVASH.ANS")
        with open(os.path.join(game, "CONFIG.KOR"), "rb") as f:
            if f.read() != config:
                raise Failure("a second run changed CONFIG.KOR")

        # The installed door starts on what korsetup wrote: a local /STAT.
        chain = ["1", "Sysop", "Sysop", "", "30", "M", "0.00", "01/01/26", "80", "25", "255",
                 "0", "1", "1", "0", "3600.00", "", "", "", "KB", "0", "New Board", "Sysop"]
        with open(os.path.join(game, "CHAIN.TXT"), "wb") as f:
            f.write("".join(line + "\r\n" for line in chain).encode())
        door = pexpect.spawn(os.path.join(prefix, "bin", "korvash"), ["/STAT"], cwd=game,
                             dimensions=(25, 80), timeout=WAIT,
                             env={k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")})
        try:
            door.expect_exact("To Continue:")
            door.send("\r")
            door.expect(pexpect.EOF)
        except (pexpect.TIMEOUT, pexpect.EOF):
            raise Failure("the installed korvash /STAT did not run: %r" % (door.before or b"")[-400:])
        finally:
            door.close(force=True)
        if door.exitstatus != 1:
            raise Failure("korvash /STAT exited %r (sysop switches end with 1)" % door.exitstatus)
        ok = True
    except Failure as e:
        print("FAILED: %s" % e)
    finally:
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work)
    if ok:
        print("make install, korvash-newgame and korsetup: passed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
