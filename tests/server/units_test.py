#!/usr/bin/env python3
"""The game server's systemd units: systemd-analyze verify finds nothing, and
systemd-analyze security rates the service "OK" or better.

usage: units_test.py <source dir> <korvash>

The units are checked as shipped, except that ExecStart names the korvash
just built (verify wants the program to exist). Exit codes: 0 passed,
1 failed, 77 skipped (no systemd-analyze; under CI=true a failure).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
RATINGS_OK = ("SAFE", "OK")


def main():
    if len(sys.argv) != 3:
        print(__doc__.splitlines()[3], file=sys.stderr)
        return 2
    source, korvash = sys.argv[1], os.path.abspath(sys.argv[2])
    if shutil.which("systemd-analyze") is None:
        msg = "the units test needs systemd-analyze (Debian package systemd)"
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg)
            return 1
        print("SKIPPED: " + msg)
        return SKIP
    units = os.path.join(source, "packaging", "systemd")
    tmp = tempfile.mkdtemp(prefix="korvash-units-")
    for name in ("korvash-server.socket", "korvash-server@.service"):
        with open(os.path.join(units, name)) as f:
            text = f.read()
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text.replace("/usr/games/korvash", korvash))
    r = subprocess.run(["systemd-analyze", "verify", "--man=no", "korvash-server.socket",
                        "korvash-server@.service"], cwd=tmp, capture_output=True, text=True, timeout=120)
    if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
        print("FAILED: systemd-analyze verify (exit %d):\n%s%s" % (r.returncode, r.stdout, r.stderr))
        return 1
    r = subprocess.run(["systemd-analyze", "security", "--offline=yes", "korvash-server@.service"],
                       cwd=tmp, capture_output=True, text=True, timeout=120)
    m = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", r.stdout)
    if not m:
        print("FAILED: systemd-analyze security gave no rating (exit %d):\n%s%s" % (r.returncode, r.stdout, r.stderr))
        return 1
    if m.group(2) not in RATINGS_OK:
        print("FAILED: korvash-server@.service is rated %s %s:\n%s" % (m.group(1), m.group(2), r.stdout))
        return 1
    print("units: verify clean, security %s %s" % (m.group(1), m.group(2)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
