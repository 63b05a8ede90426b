#!/usr/bin/env python3
"""The README's logrotate file rotates the node logs.

usage: logrotate_test.py <source dir>

Takes the block that starts "/srv/bbs/doors/korvash/korvash-node*.log {"
out of the README, points it at a scratch game directory and at the
account running the test (its `su` line), and runs logrotate on it twice
with a state file of its own: the first forced run moves each node's log
aside and leaves the log in place, empty and the same file (copytruncate:
a node that is playing keeps writing to it); the second compresses the
first rotation.

Exit codes: 0 passed, 1 failed, 77 skipped (logrotate missing; under
CI=true that is a failure).
"""
import grp
import gzip
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
FIRST = "    /srv/bbs/doors/korvash/korvash-node*.log {\n"


def readme_block(source):
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    start = readme.find("\n" + FIRST)
    if start < 0:
        return None
    lines = []
    for line in readme[start + 1:].split("\n"):
        if not line.startswith("    "):
            break
        lines.append(line[4:])
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        print("usage: logrotate_test.py <source dir>", file=sys.stderr)
        return 2
    logrotate = shutil.which("logrotate", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if logrotate is None:
        msg = "this test needs logrotate (Debian package logrotate)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg)
            return 1
        print("SKIPPED: " + msg)
        return SKIP
    block = readme_block(os.path.abspath(sys.argv[1]))
    if block is None:
        print("FAILED: the README has no logrotate block starting %r" % FIRST.strip())
        return 1
    work = tempfile.mkdtemp(prefix="korvash-logrotate-")
    try:
        game = os.path.join(work, "game")
        os.mkdir(game)
        user, group = pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name
        conf = block.replace("/srv/bbs/doors/korvash", game).replace("su bbs bbs", "su %s %s" % (user, group))
        if conf == block or "su %s %s" % (user, group) not in conf:
            print("FAILED: the block names neither the game directory nor an su line:\n" + block)
            return 1
        conf_path = os.path.join(work, "korvash")
        with open(conf_path, "w") as f:
            f.write(conf)
        os.chmod(conf_path, 0o644)
        logs = {}
        for node in (1, 2):
            path = os.path.join(game, "korvash-node%d.log" % node)
            with open(path, "w") as f:
                f.write("korvash: the caller hung up on node %d\n" % node)
            logs[path] = os.stat(path).st_ino
        state = os.path.join(work, "state")
        for run in (1, 2):
            r = subprocess.run([logrotate, "-f", "-s", state, conf_path], capture_output=True, text=True,
                               timeout=60, stdin=subprocess.DEVNULL)
            if r.returncode != 0 or r.stderr.strip():
                print("FAILED: logrotate run %d: exit %d %s%s" % (run, r.returncode, r.stdout, r.stderr))
                return 1
            if run == 1:
                for path, inode in logs.items():
                    if os.stat(path).st_ino != inode or os.path.getsize(path) != 0:
                        print("FAILED: %s was replaced or not emptied (copytruncate)" % path)
                        return 1
                    with open(path + ".1") as f:
                        if "hung up" not in f.read():
                            print("FAILED: %s.1 does not hold the old log" % path)
                            return 1
                    with open(path, "a") as f:
                        f.write("korvash: a later line\n")
        for path in logs:
            with gzip.open(path + ".2.gz", "rt") as f:
                if "hung up" not in f.read():
                    print("FAILED: %s.2.gz does not hold the first rotation" % path)
                    return 1
    except OSError as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the README's logrotate file: rotates and compresses the node logs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
