#!/usr/bin/env python3
"""display/ is what tools/make-display-files.py writes, byte for byte.

usage: display_files_test.py <source dir>

The generator is run into an empty temporary folder and every file it writes
is compared with the one in display/; a file in display/ that it does not
write fails too, so a hand edit of a shipped screen, or a change to the
generator without the files it makes, is caught.

Exit codes: 0 passed, 1 failed.
"""
import os
import subprocess
import sys
import tempfile


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: display_files_test.py <source dir>")
    source = sys.argv[1]
    shipped = os.path.join(source, "display")
    failures = []
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([sys.executable, os.path.join(source, "tools", "make-display-files.py"), out],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print(f"make-display-files.py exited {run.returncode}: {run.stderr.strip()}")
            return 1
        made = set(os.listdir(out))
        have = set(os.listdir(shipped))
        if not made:
            failures.append("the generator wrote no file")
        for name in sorted(have - made):
            failures.append(f"display/{name}: not written by the generator")
        for name in sorted(made - have):
            failures.append(f"display/{name}: written by the generator, missing from display/")
        for name in sorted(made & have):
            with open(os.path.join(out, name), "rb") as f:
                new = f.read()
            with open(os.path.join(shipped, name), "rb") as f:
                old = f.read()
            if new != old:
                at = first_difference(new, old)
                failures.append(f"display/{name}: differs from the generator's output at byte {at} "
                                f"({len(old)} bytes shipped, {len(new)} generated)")
    for failure in failures:
        print(failure)
    if failures:
        print("regenerate with: python3 tools/make-display-files.py")
        return 1
    print(f"{len(made)} display files match the generator")
    return 0


if __name__ == "__main__":
    sys.exit(main())
