#!/usr/bin/env python3
"""The game server end to end: korvash --rlogin under real socket activation.

usage: server_test.py <korvash> <display files dir> <scenario>

Every scenario runs `systemd-socket-activate --inetd --accept` on loopback
ports in a fresh game directory, the way korvash-server.socket starts the
door, and talks to it the way BBSes do:

  rlogin     Debian's rlogin (rsh-redone-client) on a pty: enrol, a turn,
             a resize at the main menu (a window size, never keys), quit; a
             second call finds the gang, stored as [XA]name.
  doorparty  a scripted client sending a DoorParty-style handshake
             (\\0user\\0[XA]user\\0xterm-256color\\0 with the first key in the same
             segment, never waiting for the NUL): UTF-8 screens, a turn.
  twobbs     players of two BBSes (XA by port, XB by secret) with one alias
             get two gangs and play at once, both on the scoreboard with
             their tags; the same player twice is told the gang is busy.
             The scoreboard offers the league table, and KORLEAGUE.TXT,
             KORLEAGUE.ANS and KORSCORE.HTM's league section rank the
             BBSes byte for byte as the gang file says, after a turn too.
  hostile    a table of bad handshakes and bad SERVER.KOR files: each is
             refused with its line to the peer and to standard error, and
             the game directory stays byte for byte as it was.
  ssh        an OpenSSH server on a loopback port with one key per BBS,
             each restricted to a port forward to its own port: XA's tunnel
             plays, XA's key cannot reach XB's port, a handshake claiming
             XB on XA's port is refused by the door.
  slots      BBS XA's port filled with idle and slowloris connections (and
             reopened as they close): XA's calls past its slots are refused
             at once, none holds the line past the handshake's limit, and
             XB's callers play throughout; then XA plays again.
  many       32 rlogin callers at once playing turns for a while (a few
             seconds; KORVASH_SERVER_LONG=1 in the test runner's
             environment: a minute), with no failure, every gang stored and
             every bulletin whole.
  cleanup    the clean-up every scenario ends with: a process that ignores
             SIGTERM is killed within its bound, and one failing step
             leaves the others run before the failure is reported.

Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing; under
CI=true that is a failure).
"""
import hashlib
import html
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import telnet_call  # noqa: E402  (the game directory's files, the gang file reader)

SKIP = 77
WAIT = 15.0
OVERTIME = 240   # the whole scenario's limit, in seconds
TIMEOUT_MS = 1500     # the handshake limit the door is given here
ANSI = telnet_call.ANSI_SEQUENCE
# The gang file reader's own, so a torn KORVASH.DAT is reported as a failure.
Failure = telnet_call.Failure


class Skip(Exception):
    pass


def need(cmd, package):
    if shutil.which(cmd) is None:
        raise Skip("%s (Debian package %s)" % (cmd, package))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def owns_listener(pid, port):
    """Whether process pid holds the socket listening on 127.0.0.1:port. A
    connect alone cannot tell: free_port's port may have gone to another
    test's listener before this process bound it."""
    inodes = set()
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            inodes.add(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass  # closed since the listing
    with open("/proc/net/tcp") as f:
        for row in f.read().splitlines()[1:]:
            local, state, inode = row.split()[1], row.split()[3], row.split()[9]
            if local == "0100007F:%04X" % port and state == "0A" and "socket:[%s]" % inode in inodes:
                return True
    return False


def stop_process(proc, what):
    """SIGTERM, then SIGKILL; each wait is bounded so a stuck process is
    reported by name instead of holding the test to its time-out."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            raise Failure("%s (pid %d) outlived SIGTERM and SIGKILL" % (what, proc.pid))


def stop_all(steps):
    """Runs every clean-up step even when one fails, then raises the first failure."""
    first = None
    for step in steps:
        try:
            step()
        except Exception as e:  # noqa: BLE001  (each step is still run)
            first = first or e
    if first is not None:
        raise first


def make_game(display, server_kor, turns_per_day=10):
    game = tempfile.mkdtemp(prefix="korvash-server-")
    config = bytearray(telnet_call.config_file())
    struct.pack_into("<h", config, telnet_call.CONFIG_RECORD, turns_per_day)
    with open(os.path.join(game, "CONFIG.KOR"), "wb") as f:
        f.write(config)
    with open(os.path.join(game, "SERVER.KOR"), "w") as f:
        f.write(server_kor)
    for name in os.listdir(display):
        shutil.copyfile(os.path.join(display, name), os.path.join(game, name))
    return game


SLOT_LOCK = "KORSLOT.LCK"


def snapshot(game):
    """Every file's name, mode and bytes; the slot lock file, which any call
    may make and none writes, only where it is not empty."""
    out = {}
    for name in sorted(os.listdir(game)):
        if name == SLOT_LOCK and os.path.getsize(os.path.join(game, name)) == 0:
            continue
        path = os.path.join(game, name)
        with open(path, "rb") as f:
            out[name] = (os.stat(path).st_mode, hashlib.sha256(f.read()).hexdigest())
    return out


class Server:
    """systemd-socket-activate running korvash --rlogin per connection."""

    def __init__(self, korvash, game, ports, timeout_ms=TIMEOUT_MS):
        self.log_path = os.path.join(tempfile.mkdtemp(prefix="korvash-server-log-"), "journal")
        self.log = open(self.log_path, "wb")
        argv = ["systemd-socket-activate", "--inetd", "--accept"]
        for p in ports:
            argv += ["-l", "127.0.0.1:%d" % p]
        argv += ["-E", "KORVASH_RLOGIN_TIMEOUT_MS=%d" % timeout_ms, korvash, "--rlogin"]
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
        self.proc = subprocess.Popen(argv, cwd=game, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        end = time.monotonic() + WAIT
        while self.journal().count("Listening on") < len(ports):
            if time.monotonic() > end or self.proc.poll() is not None:
                raise Failure("systemd-socket-activate did not listen:\n" + self.journal())
            time.sleep(0.05)

    def journal(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def door_lines(self):
        return [l for l in self.journal().splitlines() if l.startswith("korvash: ")]

    def wait_for_log(self, text, timeout=WAIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in self.door_lines():
                if text in line:
                    return line
            time.sleep(0.05)
        raise Failure("no journal line with %r:\n%s" % (text, self.journal()))

    def children_done(self, count, timeout=WAIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if len(re.findall(r"Child \d+ died with code", self.journal())) >= count:
                return re.findall(r"Child \d+ died with code (\d+)", self.journal())
            time.sleep(0.05)
        raise Failure("only %d of %d calls ended:\n%s"
                      % (len(re.findall(r"died with code", self.journal())), count, self.journal()))

    def stop(self):
        try:
            stop_process(self.proc, "systemd-socket-activate")
        finally:
            self.log.close()


class Line:
    """The caller's side: bytes in, text waited for (escape sequences left out)."""

    encoding = "cp437"

    def __init__(self):
        self.raw = b""
        self.mark = 0
        self.closed = False

    def plain(self):
        return ANSI.sub(b"", self.raw)

    def wait_for(self, text, timeout=WAIT):
        want = text.encode(self.encoding) if isinstance(text, str) else text
        end = time.monotonic() + timeout
        while True:
            at = self.plain().find(want, self.mark)
            if at >= 0:
                self.mark = at + len(want)
                return
            if self.closed or time.monotonic() >= end:
                raise Failure("waiting for %r: %s\nlast bytes: %r"
                              % (want, "the line closed" if self.closed else "timed out", self.raw[-300:]))
            self.pump(0.1)


class Scripted(Line):
    """A BBS's own rlogin code on a socket: it sends its handshake and keys at once."""

    def __init__(self, port, handshake, utf8=False, wait_for_nul=False):
        super().__init__()
        self.encoding = "utf-8" if utf8 else "cp437"
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.sock.sendall(handshake)
        if wait_for_nul:
            self.wait_for(b"\0")

    def pump(self, seconds):
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(65536)
            if not data:
                self.closed = True
            self.raw += data
        except socket.timeout:
            pass
        except ConnectionResetError:
            self.closed = True

    def type(self, keys):
        self.sock.sendall(keys.encode(self.encoding) if isinstance(keys, str) else keys)

    def close(self):
        self.sock.close()


def rlogin_handshake(client, server, terminal):
    return b"\0" + client + b"\0" + server + b"\0" + terminal + b"\0"


def enrol(c, gang, first_key_sent=False):
    c.wait_for("You got enough guts for this kid? ")
    if not first_key_sent:
        c.type("y")
    c.wait_for("Whatcha Gonna call yerself , Punk? ")
    c.wait_for(":")
    c.type(gang + "\r")
    c.wait_for("Name Your Gang [")
    c.type("y")
    c.wait_for("Welcome to the Streets Kid!")
    c.wait_for("To Continue:")
    c.type("\r")


def to_menu(c):
    c.wait_for("View the ANSI Screen? ")
    c.type("n")
    c.wait_for("-* ")


def one_turn(c):
    c.type("1")
    c.wait_for("Gang Statistics:")
    c.wait_for("To Continue:")
    c.type("\r")
    c.wait_for("Food Supplied From Vendors")
    c.wait_for("To Continue:")
    c.type("\r")
    c.wait_for("uit Food Alley")
    c.type("Q")
    c.wait_for("How Much to Give [")
    c.wait_for("] ")
    c.type("\r")
    c.wait_for("Pay How Much ? [")
    c.wait_for("] ")
    c.type("\r")
    c.wait_for("Q]Exit Bank  ] ")
    c.type("Q")
    c.wait_for("[Purchase Menu](0-9,?*CSQ) -")
    c.type("Q")
    c.wait_for("[Attack Phase] {")
    c.wait_for(",Q}")
    c.type("Q")
    c.wait_for("Continue Playing? ")
    c.type("n")
    c.wait_for("spare cash in the bank?")
    c.type("n")
    c.wait_for("Would you like to send mail? ")
    c.type("n")
    c.wait_for("To Continue:")
    c.type("\r")
    c.wait_for("-* ")


def quit_call(c, board):
    c.type("0")
    c.wait_for("Now Returning You to : ")
    c.wait_for(board)
    # The farewell stays until a key, and says so: a BBS redraws its screen
    # at the close.
    c.wait_for(KEY_NOTE_START)
    time.sleep(0.3)
    if c.closed:
        raise Failure("the door closed the line before the caller could read the farewell")
    c.type("\r")


# A fault of the server's own (SERVER.KOR, CONFIG.KOR): sysexits.h's
# EX_CONFIG, which fails the call's service unit where a refusal's 1 does not.
NOT_SET_UP = 78

KEY_NOTE_START = "Press a key to go back (the line closes by itself in "
KEY_NOTE = KEY_NOTE_START + "%d s)." % ((TIMEOUT_MS + 999) // 1000)


def expect_refusal(c, reason, whole):
    """A refusal as every client shows it: the NUL, then the line as plain
    text. After a whole handshake it says it waits for a key and does; after
    anything less the line closes at once."""
    start = time.monotonic()
    c.wait_for(reason)
    if not c.raw.startswith(b"\0korvash: ") or b"\x01" in c.raw:
        raise Failure("the refusal is not the NUL and a plain line: %r" % c.raw)
    if not whole:
        while not c.closed:
            if time.monotonic() - start > 2.0:
                raise Failure("a refusal of a handshake that never came whole kept the line: %r" % c.raw)
            c.pump(0.1)
        if KEY_NOTE.encode() in c.raw:
            raise Failure("the refusal offered a key it does not wait for: %r" % c.raw)
        return
    c.wait_for(KEY_NOTE + "\r\n")
    c.pump(0.3)
    if c.closed:
        raise Failure("the refusal closed the line before a key")
    c.type("\r")
    end = time.monotonic() + 2.0
    while not c.closed:
        if time.monotonic() > end:
            raise Failure("the line stayed after the key")
        c.pump(0.1)


def gangs(game):
    return telnet_call.read_gangs(game)


def leaders(game):
    return sorted(g["leaderName"] for g in gangs(game))


SERVED = ('title="The Korvash League"\n'
          'tag=XA name="Xanadu BBS" port={xa}\n'
          'tag=XB name="Bits and Bytes" secret=hunter2 from=127.0.0.0/8\n')


LEAGUE_RULE = b"<" + b"\xcd" * 29 + b"The BBS Standings" + b"\xcd" * 32 + b">"
LEAGUE_TAG = re.compile(r"^\[([A-Z0-9]{1,8})\]")


def league_expected(game, bbses, own_name):
    """KORLEAGUE.TXT as the gang file says it must read: the BBSes (tag,
    name) and the game's own gangs ranked by total score, ties by tag."""
    rows = {tag: {"tag": tag, "name": name, "gangs": 0, "total": 0, "best": None} for tag, name in bbses}
    for g in gangs(game):
        m = LEAGUE_TAG.match(g["leaderName"])
        tag = m.group(1) if m else ""
        row = rows.setdefault(tag, {"tag": tag, "name": own_name if not tag else "", "gangs": 0, "total": 0,
                                    "best": None})
        if row["best"] is None or g["score"] > row["best"][1]:
            row["best"] = (g["gangName"], g["score"])
        row["gangs"] += 1
        row["total"] += g["score"]
    ordered = sorted(rows.values(), key=lambda r: (-r["total"], r["tag"]))
    text = b"\r\n" + LEAGUE_RULE + b"\r\n\r\n" + b" Rank    Tag       BBS Name\r\n"
    text += b"         Gangs                   Total Score  Best Gang\r\n\r\n"
    rank = 0
    for i, r in enumerate(ordered):
        if i == 0 or r["total"] != ordered[i - 1]["total"]:
            rank = i + 1
        n = str(rank)
        pad = " " * max(0, 3 - len(n))
        cell = "[" + pad + n + pad + (" " if len(n) >= 2 else "") + "]"
        text += (cell + "  " + r["tag"].ljust(10) + r["name"]).rstrip(" ").encode("cp437") + b"\r\n"
        gangs_text, total = "{%d}" % r["gangs"], "[%d]" % r["total"]
        line = " " * 9 + gangs_text.ljust(13) + total.rjust(22)
        if r["best"]:
            line += "  " + r["best"][0]
        text += line.encode("cp437") + b"\r\n"
    return text + b"\r\n\r\n" + LEAGUE_RULE + b"\r\n"


def check_league(game, bbses, own_name):
    """The three forms of the league table, byte for byte."""
    def read(name):
        with open(os.path.join(game, name), "rb") as f:
            return f.read()
    want = league_expected(game, bbses, own_name)
    text, ansi, page = read("KORLEAGUE.TXT"), read("KORLEAGUE.ANS"), read("KORSCORE.HTM")
    if text != want:
        raise Failure("KORLEAGUE.TXT:\n%r\nnot\n%r" % (text, want))
    if ANSI.sub(b"", ansi) != want:
        raise Failure("KORLEAGUE.ANS without its colours is not KORLEAGUE.TXT: %r" % ansi)
    head = b"</pre>\n<h2>BBS Standings</h2>\n<pre>\n"
    at = page.find(head)
    if at < 0 or at < page.find(b"The Crime Bosses"):
        raise Failure("KORSCORE.HTM has no league section under the gang table")
    section = page[at + len(head):page.index(b"</pre>", at + len(head))].decode("utf-8")
    shown = html.unescape(re.sub(r"<[^>]*>", "", section))
    if shown != want.decode("cp437").replace("\r\n", "\n"):
        raise Failure("KORSCORE.HTM's league section: %r" % shown)


# --- scenarios ------------------------------------------------------------

def scenario_doorparty(korvash, display):
    xa = free_port()
    game = make_game(display, SERVED.format(xa=xa))
    srv = Server(korvash, game, [xa])
    try:
        c = Scripted(xa, rlogin_handshake(b"sysopace", b"[XA]sysopace", b"xterm-256color") + b"y", utf8=True)
        enrol(c, "Night Owls", first_key_sent=True)
        to_menu(c)
        if b"\xe2\x95\x90" not in c.raw:   # the menu's rules, as UTF-8
            raise Failure("xterm-256color did not get UTF-8: %r" % c.raw[-300:])
        if b"\x0c" in c.raw:
            raise Failure("a UTF-8 caller got a form feed for a clear")
        one_turn(c)
        quit_call(c, "Xanadu BBS")
        codes = srv.children_done(1)
        if codes != ["0"]:
            raise Failure("the call exited %r" % codes)
        if leaders(game) != ["[XA]sysopace"]:
            raise Failure("gangs: %r" % gangs(game))
        if gangs(game)[0]["turnsLeft"] != 9:
            raise Failure("the turn was not stored: %r" % gangs(game))
        # A second call finds the gang.
        c = Scripted(xa, rlogin_handshake(b"sysopace", b"[XA]sysopace", b"xterm-256color"), utf8=True)
        to_menu(c)
        quit_call(c, "Xanadu BBS")
        srv.children_done(2)
        if len(gangs(game)) != 1:
            raise Failure("the second call enrolled again: %r" % gangs(game))
    finally:
        srv.stop()


def scenario_twobbs(korvash, display):
    xa = free_port()
    other = free_port()
    game = make_game(display, SERVED.format(xa=xa))
    srv = Server(korvash, game, [xa, other])
    try:
        a = Scripted(xa, rlogin_handshake(b"ace", b"Ace", b"ansi"), wait_for_nul=True)
        enrol(a, "Red Dogs")
        to_menu(a)
        # While XA's Ace plays: XA's Ace again is told the gang is busy, and
        # the line stays until a key; XB's Ace is another player.
        again = Scripted(xa, rlogin_handshake(b"ace", b"[XA]Ace", b"ansi"))
        again.wait_for("Your gang is already being played on another node - try again later.")
        again.pump(0.5)
        if again.closed:
            raise Failure("the refusal closed the line before a key")
        again.type("\r")
        b = Scripted(other, rlogin_handshake(b"hunter2", b"[XB]Ace", b"ansi/38400"), wait_for_nul=True)
        enrol(b, "Blue Cats")
        to_menu(b)
        quit_call(a, "Xanadu BBS")
        b.type("2")
        b.wait_for("Korvash Scores")
        # A server's scoreboard offers the BBSes' table after the gangs.
        b.wait_for("View the BBS Standings? ")
        shown = b.plain()
        for want in (b"[XA]Red Dogs", b"[XB]Blue Cats"):
            if want not in shown:
                raise Failure("the scoreboard lacks %r: %r" % (want, shown[-600:]))
        b.type("y")
        b.wait_for("BBS Standings...........")
        b.wait_for("To Continue:")
        table = b.plain()
        table = table[table.rfind(b"BBS Standings..........."):]
        for want in (b"XA        Xanadu BBS", b"XB        Bits and Bytes", b"Red Dogs", b"Blue Cats"):
            if want not in table:
                raise Failure("the league table lacks %r: %r" % (want, table[-600:]))
        b.type("\r")
        b.wait_for("-* ")
        bbses = [("XA", "Xanadu BBS"), ("XB", "Bits and Bytes")]
        check_league(game, bbses, "The Korvash League")
        # Each turn's rewrite brings the table up to date.
        before = gangs(game)
        one_turn(b)
        if gangs(game) == before:
            raise Failure("the turn changed no gang")
        check_league(game, bbses, "The Korvash League")
        quit_call(b, "Bits and Bytes")
        codes = sorted(srv.children_done(3))
        if codes != ["0", "0", "1"]:
            raise Failure("exit codes %r" % codes)
        if leaders(game) != ["[XA]Ace", "[XB]Ace"]:
            raise Failure("gangs: %r" % gangs(game))
        with open(os.path.join(game, "KORSCORE.HTM"), "rb") as f:
            page = f.read()
        if b"[XA]Red Dogs" not in page or b"[XB]Blue Cats" not in page:
            raise Failure("KORSCORE.HTM lacks the tags")
        # The page is the game's, whichever BBS's caller wrote it last.
        # (The BBSes' names are in its league section only.)
        head = page[:page.find(b"<pre>")]
        if page.count(b"Korvash Scores - The Korvash League</") != 2 or b"Bits and Bytes" in head:
            raise Failure("KORSCORE.HTM's title: %r" % page[:400])
    finally:
        srv.stop()


def scenario_hostile(korvash, display):
    xa = free_port()
    other = free_port()
    good = SERVED.format(xa=xa)
    game = make_game(display, good)
    before = snapshot(game)
    srv = Server(korvash, game, [xa, other])
    calls = 0
    try:
        long_name = b"x" * 65
        handshakes = [
            (other, b"\0root\0[XB]Ace\0ans", "no whole handshake within 2 s", "no rlogin handshake within 2 s"),
            (xa, b"root\0doorguy\0ansi\0", "the handshake does not start with a NUL", None),
            (xa, b"\0" + long_name + b"\0doorguy\0ansi\0", "the client user is longer than 64 bytes", None),
            (xa, b"\0root\0door\x1bguy\0ansi\0", "a control byte in the server user", None),
            (other, rlogin_handshake(b"hunter2", b"[XZ]Ace", b"ansi"), "unknown BBS tag XZ", None),
            (other, rlogin_handshake(b"hunter3", b"[XB]Ace", b"ansi"), "wrong secret", None),
            (xa, rlogin_handshake(b"hunter2", b"[XB]Ace", b"ansi"), "tag XB on port %d, which is XA's" % xa, None),
            (other, rlogin_handshake(b"", b"[XA]Ace", b"ansi"),
             "tag XA on port %d, but XA connects on port %d" % (other, xa), None),
            (other, rlogin_handshake(b"hunter2", b"Ace", b"ansi"), "no BBS tag, and port %d is no BBS's" % other,
             None),
            (xa, rlogin_handshake(b"", b"[XA]" + b"n" * 37, b"ansi"), "is longer than the 40 characters", None),
            (xa, rlogin_handshake(b"", b"[XA] Ace", b"ansi"), "the player name starts with a blank", None),
            (xa, rlogin_handshake(b"", b"[XA][XB]Ace", b"ansi"), "the player name starts with a second bracketed tag",
             None),
        ]
        # The first four never come whole: cut off, or broken as they come.
        for i, (port, wire, reason, told) in enumerate(handshakes):
            c = Scripted(port, wire)
            expect_refusal(c, told or reason, whole=i >= 4)
            c.close()
            calls += 1
            line = srv.wait_for_log(reason)
            if "127.0.0.1 port " not in line or "hunter" in line or "refused: " not in line:
                raise Failure("journal line %r" % line)
            codes = srv.children_done(calls)
            if codes[-1] != "1":
                raise Failure("the refused %r exited %s, not 1" % (wire, codes[-1]))
            if snapshot(game) != before:
                raise Failure("the refused %r changed the game directory" % wire)
        # A peer that leaves in the middle of its handshake.
        s = socket.create_connection(("127.0.0.1", xa))
        s.sendall(b"\0root\0")
        s.close()
        calls += 1
        srv.wait_for_log("the peer left during the handshake")

        bad_files = [
            ('tag=XA name="Xanadu BBS" port=%d\ntag=XB name=B port=99999\n' % xa,
             "SERVER.KOR line 2: port 99999 is not a port (1 to 65535)"),
            ('tag=XA name="Xanadu BBS port=%d\n' % xa, "SERVER.KOR line 1: the quote after name= is not closed"),
            ("# only comments\n", "SERVER.KOR: no BBS is named"),
            ('tag=XA name="Xanadu BBS" port=%d from=127.0.0.300\n' % xa,
             'SERVER.KOR line 1: "127.0.0.300" is not an address'),
        ]
        for text, fault in bad_files:
            with open(os.path.join(game, "SERVER.KOR"), "w") as f:
                f.write(text)
            before = snapshot(game)
            c = Scripted(xa, rlogin_handshake(b"root", b"[XA]Ace", b"ansi"))
            expect_refusal(c, "this game server is not set up right; its sysop is told why", whole=True)
            c.close()
            calls += 1
            srv.wait_for_log(fault)
            codes = srv.children_done(calls)
            if codes[-1] != str(NOT_SET_UP):
                raise Failure("a call refused for %r exited %s, not %d" % (fault, codes[-1], NOT_SET_UP))
            if snapshot(game) != before:
                raise Failure("a refused call changed the game directory")
        # A game whose sysop has not run korsetup yet.
        with open(os.path.join(game, "SERVER.KOR"), "w") as f:
            f.write(good)
        os.rename(os.path.join(game, "CONFIG.KOR"), os.path.join(game, "CONFIG.OLD"))
        before = snapshot(game)
        c = Scripted(xa, rlogin_handshake(b"root", b"[XA]Ace", b"ansi"))
        expect_refusal(c, "this game server is not set up right; its sysop is told why", whole=True)
        c.close()
        calls += 1
        srv.wait_for_log("CONFIG.KOR is missing (run korsetup in the game directory)")
        codes = srv.children_done(calls)
        if codes[-1] != str(NOT_SET_UP):
            raise Failure("a call without CONFIG.KOR exited %s, not %d" % (codes[-1], NOT_SET_UP))
        if snapshot(game) != before:
            raise Failure("a call without CONFIG.KOR changed the game directory")
        os.rename(os.path.join(game, "CONFIG.OLD"), os.path.join(game, "CONFIG.KOR"))
        if "KORVASH.DAT" in snapshot(game) or any(n.endswith(".LCK") for n in snapshot(game)):
            raise Failure("refused calls made files: %r" % sorted(snapshot(game)))
    finally:
        srv.stop()


def scenario_rlogin(korvash, display):
    need("rlogin", "rsh-redone-client")
    import pexpect
    xa = free_port()
    game = make_game(display, SERVED.format(xa=xa))
    srv = Server(korvash, game, [xa])

    class Pty(Line):
        def __init__(self, user="doorguy"):
            super().__init__()
            env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
            env["TERM"] = "ansi"
            self.child = pexpect.spawn("rlogin", ["-p", str(xa), "-l", user, "127.0.0.1"],
                                       dimensions=(25, 80), env=env)

        def pump(self, seconds):
            try:
                self.raw += self.child.read_nonblocking(65536, timeout=seconds)
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                self.closed = True

        def type(self, keys):
            self.child.send(keys.encode("cp437"))

    try:
        c = Pty()
        try:
            enrol(c, "Red Dogs")
        except Failure as e:
            if "Permission denied" in c.raw.decode("latin-1") or "reserved port" in c.raw.decode("latin-1"):
                raise Skip("rlogin cannot bind its reserved port here: %r" % c.raw)
            raise
        to_menu(c)
        # A resize: the client sends its window size in the data. It must not
        # reach the menu as keys (any key there redraws it).
        mark = len(c.raw)
        c.child.setwinsize(40, 100)
        c.pump(1.0)
        if b"Play Korvash" in c.raw[mark:]:
            raise Failure("the window size reached the menu as keys: %r" % c.raw[mark:])
        one_turn(c)
        quit_call(c, "Xanadu BBS")
        c.child.expect(pexpect.EOF, timeout=WAIT)
        if srv.children_done(1) != ["0"]:
            raise Failure("the call did not exit 0:\n" + srv.journal())
        srv.wait_for_log("[XA]doorguy left (exit code 0, window 100 x 40)")
        if leaders(game) != ["[XA]doorguy"]:
            raise Failure("gangs: %r" % gangs(game))
        c = Pty()
        to_menu(c)
        quit_call(c, "Xanadu BBS")
        srv.children_done(2)
        if len(gangs(game)) != 1 or gangs(game)[0]["turnsLeft"] != 9:
            raise Failure("the second call did not find the gang: %r" % gangs(game))
        # A refusal reaches Debian's rlogin as words, not as its own "no
        # NUL" note, and says that a key ends it.
        c = Pty("[XZ]Ace")
        c.wait_for("korvash: tag XZ on port %d, which is XA's" % xa)
        c.wait_for(KEY_NOTE)
        if b"NULL byte" in c.raw:
            raise Failure("rlogin took the refusal for a broken server: %r" % c.raw)
        c.type("\r")
        c.child.expect(pexpect.EOF, timeout=WAIT)
        srv.wait_for_log("refused: tag XZ on port %d" % xa)
    finally:
        srv.stop()


def scenario_slots(korvash, display):
    xa, xb = free_port(), free_port()
    slots = 3
    served = ('tag=XA name="Xanadu BBS" port=%d slots=%d\n'
              'tag=XB name="Bits and Bytes" port=%d\n' % (xa, slots, xb))
    game = make_game(display, served)
    srv = Server(korvash, game, [xa, xb])
    limit = TIMEOUT_MS / 1000.0
    stop = threading.Event()
    held_too_long = []
    errors = []

    def hog(slowloris):
        """One of XA's hogs after another: each opens, never finishes a
        handshake (a slowloris sends a byte of it now and then) and is
        reopened the moment the door drops it."""
        while not stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", xa), timeout=WAIT)
            except OSError as e:
                errors.append("hog connect: %s" % e)
                return
            opened = time.monotonic()
            s.settimeout(0.2)
            try:
                if slowloris:
                    s.sendall(b"\0")
                while not stop.is_set() and time.monotonic() - opened < WAIT:
                    try:
                        if not s.recv(4096):
                            break
                    except socket.timeout:
                        if slowloris:
                            s.sendall(b"r")
            except OSError:
                pass
            if time.monotonic() - opened > limit + 1.5 and not stop.is_set():
                held_too_long.append(round(time.monotonic() - opened, 2))
            s.close()

    hogs = [threading.Thread(target=hog, args=(i % 2 == 1,)) for i in range(2 * slots)]
    try:
        for t in hogs:
            t.start()
        srv.wait_for_log("refused: XA's slots are full (%d calls at once)" % slots)
        # A real XA caller while the hogs hold every slot: told why at once.
        c = Scripted(xa, rlogin_handshake(b"ace", b"Ace", b"ansi"))
        expect_refusal(c, "XA's slots are full (%d calls at once); try again later" % slots, whole=False)
        c.close()
        # XB's callers play, two at once, one pair after another, while the
        # hogs keep at it for a few times the handshake's limit.
        started = time.monotonic()
        rounds = 0
        while rounds < 2 or time.monotonic() - started < 3 * limit:
            i = rounds
            rounds += 1
            pair = [Scripted(xb, rlogin_handshake(b"bbs", b"Player %d%s" % (i, n), b"ansi")) for n in (b"a", b"b")]
            for n, p in enumerate(pair):
                enrol(p, "Gang %d%d" % (i, n))
                to_menu(p)
            for p in pair:
                one_turn(p)
                quit_call(p, "Bits and Bytes")
                p.close()
        stop.set()
        for t in hogs:
            t.join(WAIT)
        if errors or held_too_long:
            raise Failure("hogs: %r, held past the limit: %r" % (errors, held_too_long))
        # The hogs' slots are free once their doors have ended.
        end = time.monotonic() + limit + 3
        while True:
            c = Scripted(xa, rlogin_handshake(b"ace", b"Ace", b"ansi"))
            c.pump(0.5)
            if b"slots are full" not in c.raw:
                break
            c.close()
            if time.monotonic() > end:
                raise Failure("XA's slots stayed full after the hogs left")
            time.sleep(0.2)
        enrol(c, "Back Again")
        to_menu(c)
        quit_call(c, "Xanadu BBS")
        want = sorted(["[XB]Player %d%s" % (i, n) for i in range(rounds) for n in "ab"] + ["[XA]Ace"])
        if leaders(game) != want:
            raise Failure("gangs: %r" % leaders(game))
        # With no title= the score page is titled with the server's name.
        with open(os.path.join(game, "KORSCORE.HTM"), "rb") as f:
            page = f.read()
        if b"<title>Korvash Scores - %s</title>" % socket.gethostname().encode() not in page:
            raise Failure("KORSCORE.HTM's title: %r" % page[:400])
        for line in srv.door_lines():
            if "rlogin from 127.0.0.1 port " not in line:
                raise Failure("a journal line without its peer: %r" % line)
    finally:
        stop.set()
        srv.stop()


def scenario_many(korvash, display):
    xa = free_port()
    day = 30000
    seconds = 60 if os.environ.get("KORVASH_SERVER_LONG") == "1" else 4
    callers = 32
    served = SERVED.format(xa=xa).replace("port=%d\n" % xa, "port=%d slots=%d\n" % (xa, callers))
    game = make_game(display, served, turns_per_day=day)
    srv = Server(korvash, game, [xa], timeout_ms=10000)
    errors = []
    turns = [0] * callers

    def caller(i):
        try:
            c = Scripted(xa, rlogin_handshake(b"bbs", b"[XA]player%02d" % i, b"ansi"))
            enrol(c, "Gang %02d" % i)
            to_menu(c)
            end = time.monotonic() + seconds
            while True:
                one_turn(c)
                turns[i] += 1
                if time.monotonic() >= end:
                    break
            quit_call(c, "Xanadu BBS")
            c.pump(0.5)
        except Exception as e:  # noqa: BLE001
            errors.append("caller %d: %s" % (i, e))

    try:
        threads = [threading.Thread(target=caller, args=(i,)) for i in range(callers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(seconds + 120)
        if errors:
            raise Failure("\n".join(errors[:5]))
        codes = srv.children_done(callers, timeout=30)
        if codes != ["0"] * callers:
            raise Failure("exit codes %r" % codes)
        stored = {g["leaderName"]: g for g in gangs(game)}
        if sorted(stored) != ["[XA]player%02d" % i for i in range(callers)]:
            raise Failure("gangs stored: %r" % sorted(stored))
        for i in range(callers):
            g = stored["[XA]player%02d" % i]
            if g["turnsLeft"] != day - turns[i]:
                raise Failure("player %d played %d turns, has %d left" % (i, turns[i], g["turnsLeft"]))
        with open(os.path.join(game, "KORSCORE.ANS"), "rb") as f:
            bulletin = ANSI.sub(b"", f.read()).split(b"\r\n")
        lines = [l for l in bulletin if l.startswith(b"[")]
        if len(lines) != callers or not all(l.endswith(b"}") for l in lines):
            raise Failure("the bulletin is not whole: %r" % bulletin)
        print("%d callers played %d turns in all" % (callers, sum(turns)))
    finally:
        srv.stop()


def scenario_ssh(korvash, display):
    need("sshd", "openssh-server")
    need("ssh", "openssh-client")
    need("ssh-keygen", "openssh-client")
    if os.geteuid() != 0:
        raise Skip("sshd's test needs root (it logs in as this account with its own config)")
    xa, xb, sshd_port = free_port(), free_port(), free_port()
    game = make_game(display, SERVED.format(xa=xa).replace("secret=hunter2", "port=%d" % xb))
    srv = Server(korvash, game, [xa, xb])
    tmp = tempfile.mkdtemp(prefix="korvash-sshd-")
    sshd = None
    forwards = []
    try:
        def keygen(name):
            path = os.path.join(tmp, name)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True, timeout=WAIT)
            with open(path + ".pub") as f:
                return path, f.read().strip()
        host_key, _ = keygen("host")
        xa_key, xa_pub = keygen("xa")
        xb_key, xb_pub = keygen("xb")
        auth = os.path.join(tmp, "authorized_keys")
        with open(auth, "w") as f:
            f.write('restrict,port-forwarding,permitopen="127.0.0.1:%d" %s\n' % (xa, xa_pub))
            f.write('restrict,port-forwarding,permitopen="127.0.0.1:%d" %s\n' % (xb, xb_pub))
        os.chmod(auth, 0o600)
        os.chmod(tmp, 0o700)
        os.makedirs("/run/sshd", exist_ok=True)

        def listen(proc, port, log, what):
            """Waits until proc itself listens on port; False when the port
            was taken first, so the caller can try another."""
            end = time.monotonic() + WAIT
            while not owns_listener(proc.pid, port):
                if proc.poll() is not None or time.monotonic() > end:
                    stop_process(proc, what)
                    with open(log, "rb") as f:
                        said = f.read().decode("utf-8", "replace")
                    if "Address already in use" in said:
                        return False
                    raise Failure("%s did not listen on port %d within %gs: %s" % (what, port, WAIT, said))
                time.sleep(0.05)
            return True

        for attempt in range(3):
            config = os.path.join(tmp, "sshd_config")
            with open(config, "w") as f:
                f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                        "PidFile %s\nStrictModes no\nPermitRootLogin prohibit-password\n"
                        % (sshd_port, host_key, auth, os.path.join(tmp, "sshd.pid")))
            log = os.path.join(tmp, "sshd-%d.log" % attempt)
            with open(log, "wb") as err:
                sshd = subprocess.Popen([shutil.which("sshd"), "-D", "-e", "-f", config],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            if listen(sshd, sshd_port, log, "sshd"):
                break
            sshd_port = free_port()
        else:
            raise Failure("sshd found its port taken three times")
        user = os.environ.get("USER") or "root"

        def forward(key, remote):
            """ssh -L from a fresh local port to remote; its port, process
            and a reader of its messages, kept in a file: a pipe nobody
            reads while ssh runs could fill and stall it."""
            for _ in range(3):
                local = free_port()
                log = os.path.join(tmp, "ssh-%d.log" % local)
                with open(log, "wb") as err:
                    p = subprocess.Popen(["ssh", "-N", "-i", key, "-p", str(sshd_port), "-o", "BatchMode=yes",
                                          "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                          "-o", "ConnectTimeout=%d" % WAIT, "-o", "ExitOnForwardFailure=yes",
                                          "-L", "127.0.0.1:%d:127.0.0.1:%d" % (local, remote),
                                          "%s@127.0.0.1" % user],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
                forwards.append(p)
                if listen(p, local, log, "ssh -L to port %d" % remote):
                    def said(log=log):
                        with open(log, "rb") as f:
                            return f.read().decode("utf-8", "replace")
                    return local, p, said
            raise Failure("ssh -L to port %d found its local port taken three times" % remote)

        tunnel, _, _ = forward(xa_key, xa)
        c = Scripted(tunnel, rlogin_handshake(b"sysopace", b"[XA]sysopace", b"ansi") + b"y")
        enrol(c, "Tunnel Rats", first_key_sent=True)
        to_menu(c)
        quit_call(c, "Xanadu BBS")
        if leaders(game) != ["[XA]sysopace"]:
            raise Failure("gangs: %r" % gangs(game))

        # XA's key to XB's port: sshd refuses to open the channel.
        wrong, p, said = forward(xa_key, xb)
        end = time.monotonic() + WAIT
        refused = False
        while time.monotonic() < end and not refused:
            try:
                s = socket.create_connection(("127.0.0.1", wrong), timeout=1)
            except (ConnectionRefusedError, socket.timeout):
                if p.poll() is not None:
                    raise Failure("ssh -L with XA's key ended: %s" % said())
                time.sleep(0.2)
                continue
            try:
                s.sendall(rlogin_handshake(b"x", b"[XB]Ace", b"ansi"))
                s.settimeout(WAIT)
                got = s.recv(100)
            except (ConnectionResetError, BrokenPipeError):
                got = b""
            except socket.timeout:
                raise Failure("ssh -L with XA's key to XB's port %d neither closed nor answered in %gs: %s"
                              % (xb, WAIT, said()))
            finally:
                s.close()
            if got:
                raise Failure("XA's key reached XB's port: %r" % got)
            refused = True
        if not refused:
            raise Failure("ssh -L with XA's key never listened on port %d within %gs: %s" % (wrong, WAIT, said()))

        # A handshake claiming XB through XA's tunnel: the door refuses it.
        c = Scripted(tunnel, rlogin_handshake(b"x", b"[XB]Ace", b"ansi"))
        expect_refusal(c, "tag XB on port %d, which is XA's" % xa, whole=True)
        c.close()
        srv.wait_for_log("refused: tag XB on port %d" % xa)
        if leaders(game) != ["[XA]sysopace"]:
            raise Failure("gangs after the refusals: %r" % gangs(game))
    finally:
        steps = [lambda p=p: stop_process(p, "ssh -L (%s)" % " ".join(p.args[-2:])) for p in forwards]
        if sshd is not None:
            steps.append(lambda: stop_process(sshd, "sshd on port %d" % sshd_port))
        steps.append(srv.stop)
        stop_all(steps)


def scenario_cleanup(_korvash, _display):
    stubborn = subprocess.Popen(["sh", "-c", "trap '' TERM; echo up; exec sleep 100"],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        stubborn.stdout.readline()
        started = time.monotonic()
        stop_process(stubborn, "a child ignoring SIGTERM")
        took = time.monotonic() - started
        if stubborn.returncode != -signal.SIGKILL or took > WAIT:
            raise Failure("a child ignoring SIGTERM: code %r after %.1fs" % (stubborn.returncode, took))
    finally:
        if stubborn.poll() is None:
            stubborn.kill()
            stubborn.wait(5)
        stubborn.stdout.close()

    ran = []

    def failing():
        ran.append("failing")
        raise Failure("the first step failed")
    try:
        stop_all([failing, lambda: ran.append("second")])
    except Failure as e:
        if str(e) != "the first step failed" or ran != ["failing", "second"]:
            raise Failure("clean-up ran %r and raised %r" % (ran, e))
    else:
        raise Failure("a failing clean-up step was swallowed")


SCENARIOS = {"rlogin": scenario_rlogin, "doorparty": scenario_doorparty, "twobbs": scenario_twobbs,
             "hostile": scenario_hostile, "ssh": scenario_ssh, "slots": scenario_slots,
             "many": scenario_many, "cleanup": scenario_cleanup}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    korvash, display, name = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]

    # Well inside ctest's 300 s, so the bounded clean-up still runs and the
    # failure names the wait that was under way.
    def overtime(_signum, frame):
        raise Failure("the scenario took over %ds, waiting in:\n%s"
                      % (OVERTIME, "".join(traceback.format_stack(frame)[-4:])))
    signal.signal(signal.SIGALRM, overtime)
    signal.alarm(OVERTIME)
    try:
        need("systemd-socket-activate", "systemd")
        try:
            import pexpect  # noqa: F401
        except ImportError:
            raise Skip("pexpect (Debian package python3-pexpect)")
        SCENARIOS[name](korvash, display)
    except Skip as e:
        if os.environ.get("CI") == "true":
            print("FAILED: the game server test needs %s (CI installs it)" % e)
            return 1
        print("SKIPPED: the game server test needs %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("game server: %s passed" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
