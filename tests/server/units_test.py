#!/usr/bin/env python3
"""The game server's systemd units: systemd-analyze verify finds nothing,
systemd-analyze security rates the call's service "OK" or better and the
season's "SAFE", the call's service's SuccessExitStatus= holds the exit
code of every way a call ends (a refusal, a peer gone during the
handshake, a hang-up, a reset line, a stop) and not that of a fault of the
server (a game file it cannot read, a SERVER.KOR that does not parse, no
CONFIG.KOR, no socket on standard input), so that such a call's instance
ends failed, the season's timer is monthly and catches up a missed run,
and the season's service, run as its unit runs it, ends a season with its
one line.

usage: units_test.py <source dir> <korvash>

The units are checked as shipped, except that ExecStart names the korvash
just built (verify wants the program to exist). The endings are played by
that korvash --rlogin on an accepted loopback connection, as the socket
hands it over. Exit codes: 0 passed, 1 failed, 77 skipped (no
systemd-analyze; under CI=true a failure).
"""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import telnet_call  # noqa: E402  (CONFIG.KOR's bytes)

SKIP = 77
RATINGS_OK = ("SAFE", "OK")
UNITS = ("korvash-server.socket", "korvash-server@.service", "korvash-season.service", "korvash-season.timer")
WAIT = 15


def success_codes(service):
    """The exit codes the service's SuccessExitStatus= lines list (besides 0)."""
    codes = set()
    for line in service.splitlines():
        if line.startswith("SuccessExitStatus="):
            codes.update(int(word) for word in line.split("=", 1)[1].split())
    return codes


def handshake(server_user):
    return b"\0bbs\0" + server_user + b"\0ansi\0"


def read_until(sock, text):
    got = b""
    end = time.monotonic() + WAIT
    while text not in got:
        sock.settimeout(max(0.01, end - time.monotonic()))
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError("the line closed before %r came: %r" % (text, got[-200:]))
        got += chunk
    return got


def hang_up(sock, door):
    read_until(sock, b"You got enough guts for this kid? ")
    sock.close()


def reset(sock, door):
    read_until(sock, b"You got enough guts for this kid? ")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def stop(sock, door):
    read_until(sock, b"You got enough guts for this kid? ")
    door.send_signal(signal.SIGTERM)


def refused(sock, door):
    read_until(sock, b"\0korvash: ")


def not_set_up(sock, door):
    read_until(sock, b"\0korvash: this game server is not set up right")


def gang_file_a_folder(game):
    os.mkdir(os.path.join(game, "KORVASH.DAT"))


def server_kor_broken(game):
    with open(os.path.join(game, "SERVER.KOR"), "w") as f:
        f.write('tag=XA name="Xanadu BBS port=1\n')


def config_kor_missing(game):
    os.remove(os.path.join(game, "CONFIG.KOR"))


# The server's own faults: sysexits.h's EX_CONFIG, apart from a refusal's 1.
NOT_SET_UP = 78

# name, what the caller sends first (None: no connection, the door's
# standard input is no socket), then does, what breaks the game directory
# first, whether the unit should end clean, and the exit code wanted when
# one is.
ENDINGS = (
    ("a refused call (an unknown tag)", handshake(b"[ZZ]Ace"), refused, None, True, 1),
    ("a peer gone during the handshake", b"\0bb", lambda sock, door: sock.close(), None, True, None),
    ("no handshake in time", b"", lambda sock, door: None, None, True, None),
    ("a hang-up at the first prompt", handshake(b"[XA]Ace"), hang_up, None, True, None),
    ("a reset line at the first prompt", handshake(b"[XA]Ace"), reset, None, True, None),
    ("a stop (SIGTERM) in a call", handshake(b"[XA]Ace"), stop, None, True, None),
    ("a gang file the server cannot read", handshake(b"[XA]Ace"), lambda sock, door: None, gang_file_a_folder,
     False, None),
    ("a SERVER.KOR that does not parse", handshake(b"[XA]Ace"), not_set_up, server_kor_broken, False, NOT_SET_UP),
    ("no CONFIG.KOR", handshake(b"[XA]Ace"), not_set_up, config_kor_missing, False, NOT_SET_UP),
    ("no socket on standard input", None, None, None, False, NOT_SET_UP),
)


def make_game(source, port):
    game = tempfile.mkdtemp(prefix="korvash-endings-")
    with open(os.path.join(game, "CONFIG.KOR"), "wb") as f:
        f.write(telnet_call.config_file())
    with open(os.path.join(game, "SERVER.KOR"), "w") as f:
        f.write('tag=XA name="Xanadu BBS" port=%d\n' % port)
    for display in os.listdir(os.path.join(source, "display")):
        shutil.copyfile(os.path.join(source, "display", display), os.path.join(game, display))
    return game


def check_endings(korvash, source, codes):
    """Each ending's exit code, against the unit's list; failures as text."""
    failures = []
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env["KORVASH_RLOGIN_TIMEOUT_MS"] = "500"
    for name, first, then, breaks, clean, want in ENDINGS:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        game = make_game(source, port)
        if breaks:
            breaks(game)
        client = None
        try:
            if first is None:
                listener.close()
                door = subprocess.Popen([korvash, "--rlogin"], cwd=game, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            else:
                client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
                line, _ = listener.accept()
                listener.close()
                door = subprocess.Popen([korvash, "--rlogin"], cwd=game, env=env, stdin=line, stdout=line,
                                        stderr=subprocess.PIPE)
                line.close()
            try:
                if client is not None:
                    client.sendall(first)
                    then(client, door)
                _, err = door.communicate(timeout=WAIT)
            except (AssertionError, OSError, subprocess.TimeoutExpired) as e:
                door.kill()
                _, err = door.communicate()
                failures.append("%s: %s" % (name, e))
                continue
        finally:
            if client is not None:
                client.close()
            shutil.rmtree(game, ignore_errors=True)
        code = door.returncode
        if code < 0 or code == 0 or (code in codes) != clean:
            failures.append("%s: exit code %d, which %s the unit (stderr %r)"
                            % (name, code, "fails" if clean else "does not fail", err.decode()[-300:]))
        elif want is not None and code != want:
            failures.append("%s: exit code %d, not %d (stderr %r)" % (name, code, want, err.decode()[-300:]))
    return failures


def security_rating(tmp, service):
    """(exposure, word, the whole report) of systemd-analyze security."""
    r = subprocess.run(["systemd-analyze", "security", "--offline=yes", service],
                       cwd=tmp, capture_output=True, text=True, timeout=120)
    m = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", r.stdout)
    if not m:
        return ("?", "none", "exit %d:\n%s%s" % (r.returncode, r.stdout, r.stderr))
    return (m.group(1), m.group(2), r.stdout)


def unit_lines(text, key):
    return [line.split("=", 1)[1] for line in text.splitlines() if line.startswith(key + "=")]


def sysop_chain_file():
    """The game's sysop CHAIN.TXT: a local call (line 15 is 0)."""
    lines = telnet_call.chain_file().decode("cp437").split("\r\n")
    lines[14] = "0"
    return "\r\n".join(lines).encode("cp437")


def check_season_units(korvash, units):
    """The timer's calendar, and the service's command run as its unit runs
    it (its environment, no standard input) in a game directory."""
    failures = []
    with open(os.path.join(units, "korvash-season.timer")) as f:
        timer = f.read()
    if unit_lines(timer, "OnCalendar") != ["monthly"] or unit_lines(timer, "Persistent") != ["yes"]:
        failures.append("the timer is not monthly and persistent: %r" % timer)
    with open(os.path.join(units, "korvash-season.service")) as f:
        service = f.read()
    command = unit_lines(service, "ExecStart")
    if command != ["/usr/games/korvash /SEASON"]:
        return failures + ["the service runs %r" % command]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    for assignment in " ".join(unit_lines(service, "Environment")).split():
        name, value = assignment.split("=", 1)
        env[name] = value
    game = tempfile.mkdtemp(prefix="korvash-season-")
    try:
        with open(os.path.join(game, "CONFIG.KOR"), "wb") as f:
            f.write(telnet_call.config_file())
        with open(os.path.join(game, "CHAIN.TXT"), "wb") as f:
            f.write(sysop_chain_file())
        r = subprocess.run([korvash, "/SEASON"], cwd=game, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=WAIT)
        err = r.stderr.decode(errors="replace")
        seasons = os.listdir(os.path.join(game, "SEASONS")) if os.path.isdir(os.path.join(game, "SEASONS")) else []
        name = (seasons or ["?"])[0]
        line = "korvash: season %s ended; archived in SEASONS/%s, the game starts anew\n" % (name, name)
        if r.returncode != 0 or r.stdout or err != line or len(seasons) != 1:
            failures.append("the service's run: exit %d, stdout %r, stderr %r, SEASONS %r"
                            % (r.returncode, r.stdout[-200:], err[-300:], seasons))
        for left in ("HALLFAME.TXT", "HALLFAME.HTM", "KORSCORE.TXT", "SEASONS/%s/KORSCORE.HTM" % name):
            if not os.path.isfile(os.path.join(game, left)):
                failures.append("the service's run left no %s" % left)
    finally:
        shutil.rmtree(game, ignore_errors=True)
    return failures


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
    for name in UNITS:
        with open(os.path.join(units, name)) as f:
            text = f.read()
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text.replace("/usr/games/korvash", korvash))
    r = subprocess.run(["systemd-analyze", "verify", "--man=no"] + list(UNITS), cwd=tmp, capture_output=True,
                       text=True, timeout=120)
    if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
        print("FAILED: systemd-analyze verify (exit %d):\n%s%s" % (r.returncode, r.stdout, r.stderr))
        return 1
    ratings = {}
    for service, accepted in (("korvash-server@.service", RATINGS_OK), ("korvash-season.service", ("SAFE",))):
        rating = security_rating(tmp, service)
        if rating[1] not in accepted:
            print("FAILED: %s is rated %s %s:\n%s" % (service, rating[0], rating[1], rating[2]))
            return 1
        ratings[service] = rating
    failures = check_season_units(korvash, units)
    if failures:
        print("FAILED: the season's units:\n" + "\n".join(failures))
        return 1
    m = ratings["korvash-server@.service"]
    with open(os.path.join(units, "korvash-server@.service")) as f:
        codes = success_codes(f.read())
    failures = check_endings(korvash, source, codes)
    if failures:
        print("FAILED: how calls end, against SuccessExitStatus=%s:\n%s" % (sorted(codes), "\n".join(failures)))
        return 1
    print("units: verify clean, security %s %s (the season's %s %s), %d endings of a call, a season ended"
          % (m[0], m[1], ratings["korvash-season.service"][0], ratings["korvash-season.service"][1], len(ENDINGS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
