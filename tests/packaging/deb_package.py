#!/usr/bin/env python3
"""The Debian package, built, checked, installed, used and removed.

usage: deb_package.py <build dir> <source dir> <version>

Builds the package from the build tree (cpack -G DEB, what `make deb`
runs) into a scratch folder and checks it: the exact list of files with
their modes and owners, the display files, manual pages, README and
copyright unchanged and granting LICENSE's MIT terms (the compressed ones written by gzip -9n: no name, no
time stamp), the control fields with the shared-library dependencies, the
changelog naming this version, and lintian reporting no error and no
warning. Then, as root, it installs the package with dpkg -i on this
machine (without root: unpacked into a scratch root instead), makes a game
directory with the installed korvash-newgame, plays a short local call
with the installed korvash (enrol, quit), runs the README's korsetup step
for the game server as an ordinary account allowed sudo, and takes the package through
its life three times: install, `systemctl enable` of the game server's
socket, an upgrade whose socket unit changed, remove, purge. After each
step the links to the package's units are checked (none but the one the
sysop's enable made, kept by the upgrade, gone with the remove and the
purge) and so is deb-systemd-helper's record of them. The three roots:
this machine as it is (where its systemd runs, the socket is never failed
and never needs a daemon-reload after a step); a running systemd (in a private mount namespace
/run/systemd/system exists and a stand-in systemctl logs its calls: a
reload after each step, the socket stopped at the remove, nothing ever
started or restarted); and a root without /proc, where the postinst
leaves the game directory for the next boot.

Exit codes: 0 passed, 1 failed, 77 skipped (a Debian tool or pexpect
missing; under CI=true that is a failure).
"""
import fcntl
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT = 20
TOOLS = {"cpack": "cmake", "dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "file": "file",
         "lintian": "lintian", "sudo": "sudo"}
PAGES = ("korvash.6", "korsetup.6", "korvash-newgame.6")
PROGRAMS = ("korvash", "korsetup", "korvash-newgame")


class Failure(Exception):
    pass


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 300)
    kw.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(argv, **kw)


def build_package(build, out):
    r = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
    if r.returncode != 0:
        raise Failure("cpack failed:\n%s%s" % (r.stdout, r.stderr))
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("cpack made %r" % debs)
    return os.path.join(out, debs[0])


def expected_files(source):
    """path -> (mode, content or None); content of .gz files uncompressed."""
    def text(*parts):
        with open(os.path.join(source, *parts), "rb") as f:
            return f.read()
    files = {"usr/games/" + p: ("-rwxr-xr-x", None) for p in PROGRAMS}
    files["usr/games/korvash-newgame"] = ("-rwxr-xr-x", text("tools", "korvash-newgame"))
    for name in sorted(os.listdir(os.path.join(source, "display"))):
        files["usr/share/games/korvash/" + name] = ("-rw-r--r--", text("display", name))
    for page in PAGES:
        files["usr/share/man/man6/%s.gz" % page] = ("-rw-r--r--", text("man", page))
    files["usr/share/doc/korvash/README.md.gz"] = ("-rw-r--r--", text("README.md"))
    files["usr/share/doc/korvash/changelog.gz"] = ("-rw-r--r--", text("packaging", "changelog"))
    files["usr/share/doc/korvash/copyright"] = ("-rw-r--r--", text("packaging", "copyright"))
    files["usr/share/doc/korvash/examples/run-node"] = ("-rwxr-xr-x", text("packaging", "run-node"))
    files["usr/lib/systemd/system/korvash-server.socket"] = (
        "-rw-r--r--", text("packaging", "systemd", "korvash-server.socket"))
    files["usr/lib/systemd/system/korvash-server@.service"] = (
        "-rw-r--r--", text("packaging", "systemd", "korvash-server@.service"))
    for unit in ("korvash-season.service", "korvash-season.timer"):
        files["usr/lib/systemd/system/" + unit] = ("-rw-r--r--", text("packaging", "systemd", unit))
    files["usr/lib/sysusers.d/korvash.conf"] = ("-rw-r--r--", text("packaging", "systemd", "korvash-sysusers.conf"))
    files["usr/lib/tmpfiles.d/korvash.conf"] = ("-rw-r--r--", text("packaging", "systemd", "korvash-tmpfiles.conf"))
    files["usr/share/games/korvash/server/SERVER.KOR"] = ("-rw-r--r--", text("packaging", "systemd", "SERVER.KOR"))
    return files


def check_contents(deb, source, unpacked):
    r = run(["dpkg-deb", "-c", deb])
    if r.returncode != 0:
        raise Failure("dpkg-deb -c: " + r.stderr)
    want = expected_files(source)
    dirs = set()
    for path in want:
        parts = path.split("/")
        dirs.update("/".join(parts[:i]) for i in range(1, len(parts)))
    got = {}
    for line in r.stdout.splitlines():
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        name = name[2:].rstrip("/") if name.startswith("./") else name
        if not name:
            continue
        got[name] = (mode, owner)
    if set(got) != set(want) | dirs:
        raise Failure("package files: extra %r, missing %r"
                      % (sorted(set(got) - set(want) - dirs), sorted(set(want) | dirs - set(got))))
    for name, (mode, owner) in got.items():
        wanted_mode = "drwxr-xr-x" if name in dirs else want[name][0]
        if (mode, owner) != (wanted_mode, "root/root"):
            raise Failure("%s is %s %s, wanted %s root/root" % (name, mode, owner, wanted_mode))

    r = run(["dpkg-deb", "-x", deb, unpacked])
    if r.returncode != 0:
        raise Failure("dpkg-deb -x: " + r.stderr)
    for name, (_mode, content) in want.items():
        if content is None:
            continue
        with open(os.path.join(unpacked, name), "rb") as f:
            data = f.read()
        if name.endswith(".gz"):
            # RFC 1952: flag bit 3 is a stored file name; bytes 4 to 7 the time.
            if data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
                raise Failure("%s is not gzip -9n output (header %r)" % (name, data[:10]))
            data = gzip.decompress(data)
        if data != content:
            raise Failure("%s differs from its source" % name)
    for program in ("korvash", "korsetup"):
        r = run(["file", "-b", os.path.join(unpacked, "usr/games", program)])
        if "stripped" not in r.stdout or "not stripped" in r.stdout:
            raise Failure("usr/games/%s is not stripped: %s" % (program, r.stdout))


def check_licence(source):
    """packaging/copyright grants the MIT licence with LICENSE's own words."""
    with open(os.path.join(source, "LICENSE")) as f:
        licence = f.read()
    with open(os.path.join(source, "packaging", "copyright")) as f:
        paragraphs = f.read().split("\n\n")
    files = [p for p in paragraphs if p.startswith("Files: *\n")]
    if len(files) != 1 or "\nLicense: MIT" not in files[0] or "Copyright: 2026 the Korvash authors" not in files[0]:
        raise Failure("packaging/copyright's Files: * paragraph is %r" % files)
    texts = [p for p in paragraphs if p.startswith("License: MIT\n")]
    if len(texts) != 1:
        raise Failure("packaging/copyright has %d stand-alone License: MIT paragraphs" % len(texts))
    text = "\n".join("" if line == " ." else line[1:] for line in texts[0].rstrip("\n").split("\n")[1:])
    if "Copyright (c) 2026 the Korvash authors\n" not in licence or not licence.rstrip("\n").endswith(text):
        raise Failure("packaging/copyright's MIT text is not LICENSE's")


def check_control(deb, version, unpacked):
    fields = {}
    for field in ("Package", "Version", "Section", "Architecture", "Depends", "Maintainer"):
        r = run(["dpkg-deb", "-f", deb, field])
        fields[field] = r.stdout.strip()
    if (fields["Package"], fields["Version"], fields["Section"]) != ("korvash", version, "games"):
        raise Failure("control fields %r" % fields)
    depends = [d.split()[0] for d in fields["Depends"].split(",") if d.strip()]
    for lib in ("libc6", "libstdc++6"):
        if lib not in depends:
            raise Failure("Depends %r lacks %s (dpkg-shlibdeps)" % (fields["Depends"], lib))
    with gzip.open(os.path.join(unpacked, "usr/share/doc/korvash/changelog.gz"), "rt") as f:
        first = f.readline()
    if not first.startswith("korvash (%s) " % version):
        raise Failure("the changelog's latest entry is %r, the package is %s" % (first, version))


def check_lintian(deb):
    r = run(["lintian", "--tag-display-limit", "0", deb])
    bad = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
    if bad or r.returncode != 0:
        raise Failure("lintian (exit %d):\n%s\n%s" % (r.returncode, "\n".join(bad) or r.stdout, r.stderr))


def dpkg(args, prefix=(), env=None):
    """dpkg as root, waiting for another dpkg or apt to let go of its lock."""
    deadline = time.monotonic() + 180
    while True:
        r = run(list(prefix) + ["dpkg"] + args, env=env)
        if r.returncode == 0 or "lock" not in r.stderr or time.monotonic() > deadline:
            return r
        time.sleep(2)


def version_of(deb):
    return run(["dpkg-deb", "-f", deb, "Version"]).stdout.strip()


def korvash_installed():
    r = run(["dpkg-query", "-W", "-f", "${Status}", "korvash"])
    return r.returncode == 0 and "installed" in r.stdout.split()


def play_short_call(pexpect, korvash, game):
    chain = ["1", "Package Tester", "Package Tester", "", "30", "M", "0.00", "01/01/26", "80", "25",
             "10", "0", "1", "1", "0", "3600.00", "", "", "", "KB", "0", "Package Board", "Sysop"]
    with open(os.path.join(game, "CHAIN.TXT"), "wb") as f:
        f.write("".join(line + "\r\n" for line in chain).encode())
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env.update(TERM="xterm", LANG="C")
    env.pop("LC_ALL", None)
    door = pexpect.spawn(korvash, [], cwd=game, env=env, dimensions=(25, 80), timeout=WAIT)
    try:
        for prompt, keys in (("You got enough guts for this kid? ", "y"),
                             ("Whatcha Gonna call yerself , Punk? ", None), (":", "The Debs\r"),
                             ("Name Your Gang ", None), ("] ?", "y"), ("To Continue:", "\r"),
                             ("View the ANSI Screen? ", "n"), ("-* ", "0"),
                             ("Now Returning You to : ", None), ("Package Board", None)):
            door.expect_exact(prompt)
            if keys:
                door.send(keys)
        door.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF) as e:
        raise Failure("the call on %s stopped (%s): %r" % (korvash, type(e).__name__, (door.before or b"")[-400:]))
    finally:
        door.close(force=True)
    if door.exitstatus != 0:
        raise Failure("the installed korvash exited %r after the caller quit" % door.exitstatus)
    with open(os.path.join(game, "KORVASH.DAT"), "rb") as f:
        gangs = f.read()
    if len(gangs) != 2 * 423 or b"The Debs" not in gangs[423:]:
        raise Failure("KORVASH.DAT after the call: %d bytes" % len(gangs))


def use_installed(pexpect, root, source, work):
    """korvash-newgame and a call, with the programs under root/usr/games."""
    games = os.path.join(root, "usr", "games")
    r = run([os.path.join(games, "korvash-newgame"), "--help"])
    if r.returncode != 0 or not r.stdout.startswith("usage: korvash-newgame"):
        raise Failure("korvash-newgame --help: %d %r" % (r.returncode, r.stdout))
    r = run([os.path.join(games, "korvash-newgame"), "--version"])
    v = run([os.path.join(games, "korvash"), "--version"])
    if r.returncode != 0 or r.stdout != v.stdout.replace("korvash", "korvash-newgame", 1):
        raise Failure("korvash-newgame --version: %d %r (korvash says %r)" % (r.returncode, r.stdout, v.stdout))
    sys.path.insert(0, os.path.join(source, "tests", "e2e"))
    from install_newgame import Failure as NewGameFailure, run_newgame
    game = os.path.join(work, "doors", "korvash")
    try:
        code, _ = run_newgame(pexpect, os.path.join(games, "korvash-newgame"), game, 7, "", "")
    except NewGameFailure as e:
        raise Failure(str(e))
    if code != 0:
        raise Failure("the installed korvash-newgame exited %r" % code)
    for name in os.listdir(os.path.join(source, "display")):
        if not os.path.isfile(os.path.join(game, name)):
            raise Failure("korvash-newgame did not copy %s from the package" % name)
    if os.path.getsize(os.path.join(game, "CONFIG.KOR")) != 676:
        raise Failure("korsetup wrote no CONFIG.KOR")
    play_short_call(pexpect, os.path.join(games, "korvash"), game)


def check_server_directory(source):
    """The game server's account and directory, as the postinst leaves them."""
    import grp
    import pwd
    import stat
    try:
        user = pwd.getpwnam("korvash")
        group = grp.getgrnam("korvash")
    except KeyError:
        raise Failure("the postinst made no korvash account")
    if user.pw_uid >= 1000 or user.pw_dir != "/var/games/korvash":
        raise Failure("the korvash account is %r" % (user,))
    want = {"/var/games/korvash": (0o770, 0, group.gr_gid),
            "/var/games/korvash/SERVER.KOR": (0o640, 0, group.gr_gid)}
    for name in os.listdir(os.path.join(source, "display")):
        want["/var/games/korvash/" + name] = (0o644, 0, 0)
    for path, (mode, uid, gid) in want.items():
        try:
            st = os.stat(path)
        except FileNotFoundError:
            raise Failure("the postinst did not make %s" % path)
        if (stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid) != (mode, uid, gid):
            raise Failure("%s is %o %d:%d, wanted %o %d:%d"
                          % (path, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, mode, uid, gid))


SOCKET = "korvash-server.socket"
TIMER = "korvash-season.timer"
UNIT_DIR = "/usr/lib/systemd/system"
STATE = "/var/lib/systemd/deb-systemd-helper-enabled/%s.dsh-also" % SOCKET
TIMER_STATE = "/var/lib/systemd/deb-systemd-helper-enabled/%s.dsh-also" % TIMER
# Enabled, the socket and the timer have one link each.
ENABLED_LINKS = ("/sockets.target.wants/" + SOCKET, "/timers.target.wants/" + TIMER)
# What a package may ask of a running systemd: a reload, and stopping its
# socket when it goes. Never a start or restart of anything.
FAKE_SYSTEMCTL = """#!/bin/sh
echo "$*" >> "$KORVASH_SYSTEMCTL_LOG"
case "$*" in --version*) echo "systemd 252 (252)";; esac
exit 0
"""


def upgraded_package(deb, work, version):
    """The package again as version+1 with a changed socket unit."""
    tree = os.path.join(work, "upgrade")
    r = run(["dpkg-deb", "-R", deb, tree])
    if r.returncode != 0:
        raise Failure("dpkg-deb -R: " + r.stderr)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        text = f.read()
    with open(control, "w") as f:
        f.write(text.replace("\nVersion: %s\n" % version, "\nVersion: %s+1\n" % version))
    unit = os.path.join(tree, UNIT_DIR.lstrip("/"), SOCKET)
    with open(unit, "a") as f:
        f.write("# changed by an upgrade\n")
    md5sums = os.path.join(tree, "DEBIAN", "md5sums")
    if os.path.exists(md5sums):
        import hashlib
        with open(unit, "rb") as f:
            digest = hashlib.md5(f.read()).hexdigest()
        with open(md5sums) as f:
            lines = [digest + "  " + line.split("  ", 1)[1] if line.endswith("/" + SOCKET + "\n") else line
                     for line in f]
        with open(md5sums, "w") as f:
            f.writelines(lines)
    out = os.path.join(work, "korvash-upgrade.deb")
    r = run(["dpkg-deb", "--root-owner-group", "-b", tree, out])
    if r.returncode != 0:
        raise Failure("dpkg-deb -b: " + r.stderr)
    return out


def unit_links():
    """Every link under /etc/systemd/system to one of the package's units."""
    found = []
    for folder, dirs, files in os.walk("/etc/systemd/system"):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if name.startswith(("korvash-server", "korvash-season")) and os.path.islink(path):
                found.append(path)
    return sorted(found)


class Root:
    """How dpkg runs: as it is, with a running systemd (a stand-in systemctl
    that logs its calls, /run/systemd/system in a private mount namespace),
    or in a root without /proc (likewise private). "this machine" is dpkg
    as it is, with or without a systemd of its own."""

    def __init__(self, name, work):
        self.name = name
        self.log = os.path.join(work, "systemctl-%d.log" % id(self))
        self.env = dict(os.environ)
        self.prefix = []
        if name == "systemd":
            fake = os.path.join(work, "fake-systemd-%d" % id(self))
            os.makedirs(fake)
            with open(os.path.join(fake, "systemctl"), "w") as f:
                f.write(FAKE_SYSTEMCTL)
            os.chmod(os.path.join(fake, "systemctl"), 0o755)
            self.env.update(PATH=fake + ":" + self.env.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
                            KORVASH_SYSTEMCTL_LOG=self.log)
            # A container's policy-rc.d may forbid every action (exit 101);
            # here the policy lets deb-systemd-invoke act.
            allow = os.path.join(fake, "policy-rc.d")
            with open(allow, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(allow, 0o755)
            policy = ('[ ! -e /usr/sbin/policy-rc.d ] || mount --bind "%s" /usr/sbin/policy-rc.d' % allow)
            self.prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           "mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd && "
                           'mkdir /run/systemd/system && %s && exec "$@"' % policy, "sh"]
        elif name == "no /proc":
            self.prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'umount -l /proc && exec "$@"', "sh"]

    def dpkg(self, args):
        r = dpkg(args, self.prefix, self.env)
        if r.returncode != 0:
            raise Failure("%s: dpkg %s: %s%s" % (self.name, " ".join(args), r.stdout, r.stderr))
        return r

    def calls(self):
        """The systemctl calls since the last look."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            lines = f.read().splitlines()
        os.remove(self.log)
        return lines


def check_calls(root, step, wanted):
    calls = root.calls()
    if root.name != "systemd":
        return
    bad = [c for c in calls if c not in ("--system daemon-reload", "daemon-reload", "stop %s" % SOCKET,
                                         "stop %s" % TIMER) and
           not c.startswith("--version")]
    missing = [w for w in wanted if w not in calls]
    if bad or missing:
        raise Failure("%s, %s: systemctl was called %r (missing %r)" % (root.name, step, calls, missing))


def systemd_runs():
    """This machine's own systemd (not the stand-in) is running."""
    return os.path.isdir("/run/systemd/system")


def lifecycle(root, deb, upgrade, use):
    """Install, enable, upgrade with a changed unit, remove, purge; the
    links and the state the package's scripts keep, after each, and where
    this machine runs systemd, what it says of the socket."""
    real = root.name == "this machine" and systemd_runs()

    def expect(step, enabled):
        if real:
            r = run(["systemctl", "show", "-p", "NeedDaemonReload,ActiveState", SOCKET])
            if "NeedDaemonReload=yes" in r.stdout or "ActiveState=failed" in r.stdout:
                raise Failure("%s, %s: systemctl show %s: %r" % (root.name, step, SOCKET, r.stdout))
            r = run(["systemctl", "list-units", "--failed", "--plain", "--no-legend", "korvash-server*"])
            if r.stdout.strip():
                raise Failure("%s, %s: failed units: %r" % (root.name, step, r.stdout))
        links = unit_links()
        if enabled and (len(links) != len(ENABLED_LINKS) or
                        not all(any(link.endswith(e) for link in links) for e in ENABLED_LINKS)):
            raise Failure("%s, %s: the socket's and timer's links are %r, wanted one each, %r"
                          % (root.name, step, links, ENABLED_LINKS))
        if not enabled and links:
            raise Failure("%s, %s: links to the package's units are left: %r" % (root.name, step, links))

    root.dpkg(["-i", deb])
    check_calls(root, "install", ["--system daemon-reload"])
    expect("install", False)
    for state in (STATE, TIMER_STATE):
        if not os.path.exists(state):
            raise Failure("%s, install: the postinst recorded no links for deb-systemd-helper (%s)"
                          % (root.name, state))
    made = os.path.isdir("/var/games/korvash")
    if made != (root.name != "no /proc"):
        raise Failure("%s, install: /var/games/korvash %s" % (root.name, "made" if made else "not made"))
    if use:
        use()
    r = run(["systemctl", "enable", SOCKET, TIMER])
    if r.returncode != 0:
        raise Failure("systemctl enable: " + r.stderr)
    expect("enable", True)

    root.dpkg(["-i", upgrade])
    check_calls(root, "upgrade", ["--system daemon-reload"])
    expect("upgrade", True)
    with open(os.path.join(UNIT_DIR, SOCKET)) as f:
        if not f.read().endswith("# changed by an upgrade\n"):
            raise Failure("%s, upgrade: the socket unit was not replaced" % root.name)

    root.dpkg(["-r", "korvash"])
    check_calls(root, "remove", ["stop %s" % SOCKET, "stop %s" % TIMER, "--system daemon-reload"])
    expect("remove", False)
    if made and not os.path.isdir("/var/games/korvash"):
        raise Failure("%s, remove: the game directory went before the purge" % root.name)

    root.dpkg(["--purge", "korvash"])
    check_calls(root, "purge", ["--system daemon-reload"])
    expect("purge", False)
    left = [p for p in (STATE, TIMER_STATE, "/var/games/korvash", os.path.join(UNIT_DIR, SOCKET),
                        os.path.join(UNIT_DIR, TIMER)) if os.path.exists(p)]
    if left:
        raise Failure("%s, purge: still there: %r" % (root.name, left))


def readme_korsetup_line(source):
    """The README's korsetup step for the game server, as a sysop types it;
    korvash(6) must give the same."""
    with open(os.path.join(source, "README.md")) as f:
        lines = [line.strip() for line in f
                 if line.startswith("    ") and "/usr/games/korsetup" in line and "/var/games/korvash" in line]
    if len(lines) != 1:
        raise Failure("the README has %d korsetup lines for the game server: %r" % (len(lines), lines))
    line = lines[0].split("   #")[0].rstrip()
    with open(os.path.join(source, "man", "korvash.6")) as f:
        page = f.read().replace("\\-", "-").replace("\\(aq", "'")
    if line + "\n" not in page:
        raise Failure("korvash(6) lacks the README's korsetup line %r" % line)
    return line


def korsetup_as_sysop(pexpect, source):
    """The README's korsetup step run by an ordinary account allowed sudo."""
    line = readme_korsetup_line(source)
    sysop = "kvsysop%05d" % (os.getpid() % 100000)
    sudoers = "/etc/sudoers.d/korvash-package-test"
    r = run(["useradd", "--no-create-home", "--shell", "/bin/sh", sysop])
    if r.returncode != 0:
        raise Failure("useradd %s: %s" % (sysop, r.stderr))
    try:
        with open(sudoers, "w") as f:
            f.write('Defaults:%s env_keep += "KORSETUP_FAST"\n%s ALL=(ALL:ALL) NOPASSWD: ALL\n' % (sysop, sysop))
        os.chmod(sudoers, 0o440)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
        env.update(KORSETUP_FAST="1", TERM="xterm", LANG="C")
        child = pexpect.spawn("runuser", ["-u", sysop, "--", "sh", "-c", line], cwd="/", env=env,
                              dimensions=(25, 80), timeout=WAIT)
        try:
            for prompt, keys in (("Please Enter the Maximum Number of Turns Per Game:", "8\r"),
                                 (" [Press A Key]", "x"), ("Enter the FULL Path to the ANSI Score File :", "\r"),
                                 ("Enter the FULL Path to the ASCII Score File:", "\r"), (" [Press A Key]", "x"),
                                 ("DONE!!", None), (" [Press Any Key]", "x")):
                child.expect_exact(prompt)
                if keys:
                    child.send(keys)
            child.expect(pexpect.EOF)
        except (pexpect.TIMEOUT, pexpect.EOF) as e:
            raise Failure("the README's %r, run by a sudo sysop, stopped (%s): %r"
                          % (line, type(e).__name__, (child.before or b"")[-400:]))
        finally:
            child.close(force=True)
    finally:
        if os.path.exists(sudoers):
            os.remove(sudoers)
        run(["userdel", sysop])
    import pwd
    try:
        st = os.stat("/var/games/korvash/CONFIG.KOR")
    except FileNotFoundError:
        raise Failure("the README's korsetup step made no /var/games/korvash/CONFIG.KOR")
    if st.st_size != 676 or st.st_uid != pwd.getpwnam("korvash").pw_uid:
        raise Failure("CONFIG.KOR after the README's korsetup step: %d bytes, uid %d" % (st.st_size, st.st_uid))


def install_and_use(pexpect, deb, source, work, unpacked):
    """What was done, for the last line."""
    if os.geteuid() != 0:
        print("note: not root, so the package is not installed with dpkg; its unpacked tree is used")
        use_installed(pexpect, unpacked, source, work)
        return "unpacked and used"
    # One package test at a time on a machine (parallel checkouts share /usr).
    with open("/tmp/korvash-package-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if korvash_installed():
            print("note: korvash is installed on this machine already; it is left alone and the "
                  "unpacked tree is used")
            use_installed(pexpect, unpacked, source, work)
            return "unpacked and used"
        had_account = run(["getent", "passwd", "korvash"]).returncode == 0
        links_before = unit_links()
        if links_before:
            raise Failure("links to korvash units before the package is installed: %r" % links_before)

        def use():
            for p in PROGRAMS:
                if not os.access("/usr/games/" + p, os.X_OK):
                    raise Failure("/usr/games/%s is not installed" % p)
            m = run(["man", "-w", "korvash"])
            if m.stdout.strip() != "/usr/share/man/man6/korvash.6.gz":
                raise Failure("man -w korvash: %r %r" % (m.stdout, m.stderr))
            check_server_directory(source)
            korsetup_as_sysop(pexpect, source)
            use_installed(pexpect, "/", source, work)
        try:
            upgrade = upgraded_package(deb, work, version_of(deb))
            for name in ("this machine", "systemd", "no /proc"):
                lifecycle(Root(name, work), deb, upgrade, use if name == "this machine" else None)
        finally:
            if run(["dpkg-query", "-W", "korvash"]).returncode == 0:
                r = dpkg(["--purge", "korvash"])
                if r.returncode != 0:
                    raise Failure("dpkg --purge korvash: %s%s" % (r.stdout, r.stderr))
            for link in unit_links():
                os.remove(link)
            # Debian keeps a package's system account; the test leaves the
            # machine as it found it.
            if not had_account:
                run(["userdel", "korvash"])
        left = [p for p in ("/usr/games/korvash", "/usr/share/games/korvash", "/usr/share/doc/korvash",
                            "/usr/share/man/man6/korvash.6.gz", "/var/games/korvash") if os.path.exists(p)]
        if left:
            raise Failure("still there after dpkg --purge: %r" % left)
    return "installed, used, upgraded, removed and purged (this machine%s, a stand-in systemd, no /proc)" % (
        " with its systemd" if systemd_runs() else ", no systemd running")


def main():
    if len(sys.argv) != 4:
        print("usage: deb_package.py <build dir> <source dir> <version>", file=sys.stderr)
        return 2
    build, source, version = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = ["%s (Debian package %s)" % (t, p) for t, p in TOOLS.items() if shutil.which(t) is None]
    try:
        import pexpect
    except ImportError:
        pexpect = None
        missing.append("pexpect (Debian package python3-pexpect)")
    if missing:
        msg = "the package test needs " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg + " (CI installs them; see tools/deps)")
            return 1
        print("SKIPPED: " + msg)
        return SKIP

    work = tempfile.mkdtemp(prefix="korvash-deb-")
    os.chmod(work, 0o755)
    ok = False
    try:
        deb = build_package(build, os.path.join(work, "out"))
        unpacked = os.path.join(work, "root")
        check_licence(source)
        check_contents(deb, source, unpacked)
        check_control(deb, version, unpacked)
        check_lintian(deb)
        done = install_and_use(pexpect, deb, source, work, unpacked)
        ok = True
    except Failure as e:
        print("FAILED: %s" % e)
    finally:
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work)
    if ok:
        print("Debian package %s: built, checked, lintian-clean, %s: passed" % (os.path.basename(deb), done))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
