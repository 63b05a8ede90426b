#!/usr/bin/env python3
"""tools/check-commits on made-up histories.

usage: check_commits_test.py <source dir>

Each case makes a repository holding the script and a commit-base file,
commits the messages of the case after the base, and checks the exit code
and the commits named. Last, a shallow clone, whose history lacks the base.

Exit codes: 0 passed, 1 failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

OK = "Append mail after the last whole record\n\nA body saying why.\n"

# name, messages committed after the base ("MERGE:" makes a real merge),
# exit code, the messages' indexes named in the output
CASES = [
    ("good commits pass", [OK, "Subject only\n", "x" * 72 + "\n"], 0, []),
    ("73 characters are too many", [OK, "y" * 73 + "\n\nbody\n"], 1, [1]),
    ("no blank line before the body", ["Subject\nbody straight after\n"], 1, [0]),
    ("an ordinary commit titled Merge", [OK, "Merge the data layer\n\nbody\n"], 1, [1]),
    ("a real merge may say Merge", ["MERGE:Merge branch 'side'\n"], 0, []),
    ("a real merge keeps the length rule", ["MERGE:Merge " + "z" * 70 + "\n"], 1, [0]),
]


def own_environment():
    """The environment without what points git at a repository: a run under
    "git rebase --exec" exports GIT_DIR, which would send every command here
    to the project's own repository."""
    return {k: v for k, v in os.environ.items() if k not in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE")}


def git(repo, *args, check=True):
    env = dict(own_environment(), GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=repo)
    r = subprocess.run(["git", "-C", repo] + list(args), capture_output=True, text=True, env=env, timeout=60,
                       stdin=subprocess.DEVNULL)
    if check and r.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def commit(repo, message, n):
    with open(os.path.join(repo, "f%d" % n), "w") as f:
        f.write(message)
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "--cleanup=verbatim", "-m", message)
    return git(repo, "rev-parse", "--short", "HEAD")


def make_repo(source, box):
    repo = os.path.join(box, "repo")
    os.makedirs(os.path.join(repo, "tools"))
    shutil.copy(os.path.join(source, "tools", "check-commits"), os.path.join(repo, "tools"))
    git(repo, "init", "-q", "-b", "main")
    commit(repo, "Merge an old commit the check does not judge " + "o" * 40 + "\n", 0)
    with open(os.path.join(repo, "tools", "commit-base"), "w") as f:
        f.write("# the commit after which messages are checked\n" + git(repo, "rev-parse", "HEAD") + "\n")
    commit(repo, "Set the commit base\n", 1)
    return repo


def run_check(repo):
    return subprocess.run([os.path.join(repo, "tools", "check-commits")], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL, env=own_environment())


def run_case(source, case):
    name, messages, code, named = case
    failures = []
    with tempfile.TemporaryDirectory() as box:
        repo = make_repo(source, box)
        shorts = []
        for i, message in enumerate(messages):
            if message.startswith("MERGE:"):
                git(repo, "checkout", "-q", "-b", "side")
                commit(repo, "A side change\n", 100 + i)
                git(repo, "checkout", "-q", "main")
                commit(repo, "A main change\n", 200 + i)
                git(repo, "merge", "-q", "--no-ff", "side", "-m", message[len("MERGE:"):].rstrip("\n"))
                shorts.append(git(repo, "rev-parse", "--short", "HEAD"))
            else:
                shorts.append(commit(repo, message, 2 + i))
        r = run_check(repo)
        if r.returncode != code:
            failures.append("%s: exit %d, expected %d\n%s%s" % (name, r.returncode, code, r.stdout, r.stderr))
        for i, short in enumerate(shorts):
            if (i in named) != (short in r.stdout):
                failures.append("%s: commit %d (%s) %s\n%s" %
                                (name, i, short, "not named" if i in named else "named", r.stdout))
    return failures


def shallow_case(source):
    failures = []
    with tempfile.TemporaryDirectory() as box:
        repo = make_repo(source, box)
        commit(repo, "y" * 80 + "\n", 2)
        clone = os.path.join(box, "clone")
        git(box, "clone", "-q", "--depth", "1", "file://" + repo, clone)
        r = run_check(clone)
        if r.returncode != 0 or "not in this clone's history" not in r.stdout:
            failures.append("shallow clone: exit %d\n%s%s" % (r.returncode, r.stdout, r.stderr))
        full = os.path.join(box, "full")
        git(box, "clone", "-q", "file://" + repo, full)
        r = run_check(full)
        if r.returncode != 1:
            failures.append("full clone: exit %d, expected 1\n%s%s" % (r.returncode, r.stdout, r.stderr))
    return failures


def main():
    if len(sys.argv) != 2:
        print("usage: check_commits_test.py <source dir>", file=sys.stderr)
        return 2
    source = os.path.abspath(sys.argv[1])
    failures = []
    for case in CASES:
        failures += run_case(source, case)
    failures += shallow_case(source)
    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    print("check-commits: %d cases passed" % (len(CASES) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
