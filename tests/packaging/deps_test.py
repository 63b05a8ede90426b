#!/usr/bin/env python3
"""tools/deps on made-up machines.

usage: deps_test.py <source dir>

The script is copied beside a deps.list of its own and run with a PATH that
holds only stubs: id (root or not), sudo, apt-get and apt-cache record how
they were called, and apt-get "installs" a package by creating what its row
looks for. Each case checks the exit code, what was run and what was said.
Last, the real list: on a machine that builds the project, `tools/deps
check build` finds everything and says nothing.

Exit codes: 0 passed, 1 failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

LIST = """\
# package     | targets    | there when              | what for
have-tool     | build test | cmd kvdeps-have         | a tool that is there
need-tool     | test       | cmd kvdeps-missing      | a tool that is not
need-file     | test       | file {box}/nowhere.h {box}/missing.h | a header
need-module   | test       | py kvdeps_missing_module | a Python module
nice-tool?    | test play  | cmd kvdeps-nice         | an optional tool
"""

STUBS = {
    "kvdeps-have": "exit 0\n",
    "id": 'echo "$KVDEPS_UID"\n',
    "sudo": 'echo "<sudo>"\necho "sudo $*" >>"$KVDEPS_LOG"\nexec "$@"\n',
    "apt-cache": 'case " $* " in *" nice-tool "*) exit "$KVDEPS_OFFERED" ;; esac\nexit 100\n',
    "apt-get": """\
echo "apt-get $*" >>"$KVDEPS_LOG"
[ "$1" = update ] && exit "$KVDEPS_UPDATE_RC"
[ "$KVDEPS_PROVIDE" = yes ] || exit "$KVDEPS_APT_RC"
for p in "$@"; do
    case $p in
        need-tool) printf 'exit 0\\n' >"$KVDEPS_BOX/bin/kvdeps-missing"; /bin/chmod +x "$KVDEPS_BOX/bin/kvdeps-missing" ;;
        need-file) : >"$KVDEPS_BOX/missing.h" ;;
        need-module) : >"$KVDEPS_BOX/kvdeps_missing_module.py" ;;
        nice-tool) printf 'exit 0\\n' >"$KVDEPS_BOX/bin/kvdeps-nice"; /bin/chmod +x "$KVDEPS_BOX/bin/kvdeps-nice" ;;
    esac
done
exit "$KVDEPS_APT_RC"
""",
}

INSTALL_ALL = "apt-get install -q --no-install-recommends -y need-tool need-file need-module nice-tool"

# name, arguments, settings, exit code, commands run, texts in stdout, texts in stderr
CASES = [
    ("all there: check is silent", ["check", "build"], {}, 0, [], [], []),
    ("all there: install is silent, no sudo", ["install", "build"], {"uid": "1000"}, 0, [], [], []),
    ("check names each missing one and installs nothing", ["check", "test"], {}, 1, [], [],
     ["need-tool", "no command kvdeps-missing", "need-file", "need-module",
      "no Python module kvdeps_missing_module", "nice-tool", "optional"]),
    ("root: apt-get directly", ["install", "test"], {"uid": "0"}, 0,
     ["apt-get update -q", INSTALL_ALL], ["Installing them with apt-get.", "a Python module"], []),
    ("not root: says so, then sudo", ["install", "test"], {"uid": "1000"}, 0,
     ["sudo apt-get update -q", "apt-get update -q", "sudo " + INSTALL_ALL, INSTALL_ALL],
     ["needs these Debian packages", "need-file", "sudo may ask for your password"], []),
    ("an optional package apt does not offer is left out", ["install", "test"],
     {"uid": "0", "offered": "1"}, 0,
     ["apt-get update -q", "apt-get install -q --no-install-recommends -y need-tool need-file need-module"],
     ["apt does not offer nice-tool"], []),
    ("only an optional one missing, not offered: no apt-get, no sudo", ["install", "play"],
     {"uid": "1000", "offered": "1"}, 0, [], [], ["not offered by apt: nice-tool"]),
    ("only an optional one missing, offered: installed", ["install", "play"], {"uid": "0"}, 0,
     ["apt-get update -q", "apt-get install -q --no-install-recommends -y nice-tool"], [], []),
    ("not root, no sudo: says how, stops", ["install", "test"], {"uid": "1000", "stubs": "-sudo"}, 1,
     [], [], ["There is no sudo here", "apt-get install need-tool need-file need-module nice-tool"]),
    ("not root, no sudo, only an optional one missing: a note, go on", ["install", "play"],
     {"uid": "1000", "stubs": "-sudo"}, 0, [], [], ["There is no sudo here", "skipped"]),
    ("an optional package turned down at apt-get: a note, go on", ["install", "play"],
     {"uid": "0", "apt_rc": "1", "provide": "no"}, 0,
     ["apt-get update -q", "apt-get install -q --no-install-recommends -y nice-tool"], [], ["not installed: nice-tool"]),
    ("no apt-get: names the missing tools, stops", ["install", "test"], {"stubs": "-apt-get"}, 1,
     [], [], ["no apt-get here", "no command kvdeps-missing", "missing.h", "package manager"]),
    ("no apt-get, only optional missing: a note, go on", ["install", "play"], {"stubs": "-apt-get"}, 0,
     [], [], ["kvdeps-nice", "skipped"]),
    ("apt-get update fails: so does the target", ["install", "test"], {"uid": "0", "update_rc": "100"}, 100,
     ["apt-get update -q"], [], []),
    ("apt-get install fails: so does the target", ["install", "test"],
     {"uid": "0", "apt_rc": "1", "provide": "no"}, 1, ["apt-get update -q", INSTALL_ALL], [], []),
    ("installed but still not found: stops", ["install", "test"], {"uid": "0", "provide": "no"}, 1,
     ["apt-get update -q", INSTALL_ALL], [], ["still missing", "need-tool"]),
    ("a target it does not know", ["install", "all"], {}, 2, [], [], ["usage: tools/deps"]),
]


def run_case(source, args, settings):
    box = tempfile.mkdtemp(prefix="korvash-deps-")
    try:
        os.makedirs(os.path.join(box, "tools"))
        os.makedirs(os.path.join(box, "bin"))
        shutil.copy(os.path.join(source, "tools", "deps"), os.path.join(box, "tools", "deps"))
        with open(os.path.join(box, "tools", "deps.list"), "w") as f:
            f.write(LIST.format(box=box))
        left_out = settings.get("stubs", "").lstrip("-")
        for name, body in STUBS.items():
            if name == left_out:
                continue
            path = os.path.join(box, "bin", name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        log = os.path.join(box, "log")
        open(log, "w").close()
        env = {
            "PATH": os.path.join(box, "bin"),
            "PYTHONPATH": box,
            "KVDEPS_BOX": box,
            "KVDEPS_LOG": log,
            "KVDEPS_UID": settings.get("uid", "0"),
            "KVDEPS_OFFERED": settings.get("offered", "0"),
            "KVDEPS_APT_RC": settings.get("apt_rc", "0"),
            "KVDEPS_UPDATE_RC": settings.get("update_rc", "0"),
            "KVDEPS_PROVIDE": settings.get("provide", "yes"),
        }
        r = subprocess.run([os.path.join(box, "tools", "deps")] + args, env=env, cwd=box,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        with open(log) as f:
            ran = f.read().splitlines()
        return r.returncode, ran, r.stdout, r.stderr
    finally:
        shutil.rmtree(box, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print("usage: deps_test.py <source dir>", file=sys.stderr)
        return 2
    source = os.path.abspath(sys.argv[1])
    failures = []
    for name, args, settings, code, ran, out_texts, err_texts in CASES:
        got_code, got_ran, out, err = run_case(source, args, settings)
        problems = []
        if got_code != code:
            problems.append("exit %d, wanted %d" % (got_code, code))
        if got_ran != ran:
            problems.append("ran %r, wanted %r" % (got_ran, ran))
        problems += ["no %r on stdout" % t for t in out_texts if t not in out]
        problems += ["no %r on stderr" % t for t in err_texts if t not in err]
        if not out_texts and not ran and out:
            problems.append("said %r on stdout" % out)
        if not err_texts and err:
            problems.append("said %r on stderr" % err)
        if "sudo may ask for your password" in out and out.index("sudo may ask") > out.index("<sudo>"):
            problems.append("sudo ran before the script said it would")
        if problems:
            failures.append("%s (tools/deps %s):\n    %s\n    stdout: %r\n    stderr: %r"
                            % (name, " ".join(args), "\n    ".join(problems), out, err))

    real = subprocess.run([os.path.join(source, "tools", "deps"), "check", "build"],
                          capture_output=True, text=True, timeout=30)
    if real.returncode != 0 or real.stdout or real.stderr:
        failures.append("the real list: tools/deps check build on this build machine: exit %d %r %r"
                        % (real.returncode, real.stdout, real.stderr))

    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    print("tools/deps: %d cases passed" % (len(CASES) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
