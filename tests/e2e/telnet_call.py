#!/usr/bin/env python3
"""A whole call through a real telnet client, the way a BBS host hands one over.

usage: telnet_call.py <korvash binary> <display files dir> [--door32]

A listener on 127.0.0.1 accepts the client's connection, sends IAC WILL ECHO
and IAC WILL SGA as a host does (the client then answers with its IAC DO
replies and goes to character mode), and starts the door in a fresh game
directory with the accepted socket as an inherited descriptor
(KORVASH_COM=fd:N, KORVASH_CONSOLE=none). With --door32 the host names the
socket in a node's DOOR32.SYS instead (KORVASH_DROPFILE, no KORVASH_COM). Debian's telnet, on an 80 x 25
pty driven by pexpect, enrols a gang, plays one turn and quits. Everything
the client prints goes through pyte, and the caller's screen is checked row
by row at the main menu and at the status screen. The gang's name holds a
byte FFh, so telnet's IAC doubling is crossed in both directions. Afterwards
the door must have exited 0 and the gang must be in KORVASH.DAT.

Exit codes: 0 passed, 1 failed, 77 skipped (telnet, pexpect or pyte missing;
under CI=true a missing tool is a failure, since CI installs them).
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

SKIP = 77
WAIT = 15.0          # seconds for any one prompt to arrive
ROWS, COLS = 25, 80

IAC, WILL, ECHO, SGA = 255, 251, 1, 3
GANG_RECORD = 423
CONFIG_RECORD = 338


class Failure(Exception):
    pass


ANSI_SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[@-~]")


def dependencies():
    missing = []
    if shutil.which("telnet") is None:
        missing.append("telnet (Debian package telnet)")
    try:
        import pexpect  # noqa: F401
    except ImportError:
        missing.append("pexpect (Debian package python3-pexpect)")
    try:
        import pyte  # noqa: F401
    except ImportError:
        missing.append("pyte (Debian package python3-pyte)")
    return missing


# --- the game directory ----------------------------------------------------

def pascal(value, capacity):
    data = value.encode("cp437")[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def config_file():
    rec = b"".join([
        struct.pack("<h", 10),                      # turnsPerDay
        pascal("", 80),                             # ansiScorePath
        pascal("", 80),                             # asciiScorePath
        struct.pack("<h", 1),
        pascal("E2E Sysop", 40),
        pascal("", 40),
        pascal("The Loopback Savings Bank", 40),
        pascal("Port 23 Provisions", 40),
        struct.pack("<i", 300000),                  # foodAvailable
        bytes([0, 0]),                              # special attacks, weapons
        struct.pack("<h", 7),                       # protectionTurns
    ])
    assert len(rec) == CONFIG_RECORD
    return bytes(CONFIG_RECORD) + rec


ALIAS = "Test Caller"
# Byte FFh of code page 437 (a no-break space) in the gang name: the client
# sends it as IAC IAC, the door must store one FFh and double it again on
# every echo, or the name comes out wrong on the caller's screen and in the
# gang file.
GANG = "Night\u00a0Owls"
BOARD = "Loopback BBS"


def chain_file():
    # A remote ANSI call at 38400 on port 1 (lines 14, 15, 20, 21).
    lines = [
        "1", ALIAS, "Tess Caller", "", "30", "F", "0.00", "01/01/26", "80",
        "25", "10", "0", "0", "1", "1", "3600.00", "", "", "", "38400", "1",
        BOARD, "E2E Sysop",
    ]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def make_game_dir(display):
    game = tempfile.mkdtemp(prefix="korvash-e2e-")
    with open(os.path.join(game, "CONFIG.KOR"), "wb") as f:
        f.write(config_file())
    with open(os.path.join(game, "CHAIN.TXT"), "wb") as f:
        f.write(chain_file())
    for name in os.listdir(display):
        path = os.path.join(display, name)
        if os.path.isfile(path):
            shutil.copyfile(path, os.path.join(game, name))
    return game


def read_gangs(game):
    with open(os.path.join(game, "KORVASH.DAT"), "rb") as f:
        data = f.read()
    if len(data) % GANG_RECORD:
        raise Failure("KORVASH.DAT is %d bytes, not whole records" % len(data))
    gangs = []
    for slot in range(1, len(data) // GANG_RECORD):
        r = data[slot * GANG_RECORD:(slot + 1) * GANG_RECORD]
        i32 = lambda off: struct.unpack_from("<i", r, off)[0]   # noqa: E731
        i16 = lambda off: struct.unpack_from("<h", r, off)[0]   # noqa: E731
        text = lambda off, cap: r[off + 1:off + 1 + min(r[off], cap)].decode("cp437")  # noqa: E731
        gangs.append({
            "gangName": text(0, 29), "leaderName": text(30, 40), "gangNumber": i16(71),
            "score": i32(73), "grunts": i32(77), "henchmen": i32(81), "bank": i32(105),
            "cash": i32(109), "turnsLeft": i16(153), "protection": i16(165),
        })
    return gangs


# --- the caller's side -----------------------------------------------------

class Caller:
    """Debian's telnet on an 80 x 25 pty, its output kept raw and on a pyte screen."""

    def __init__(self, port):
        import pexpect
        import pyte
        self._pexpect = pexpect
        env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
        env["TERM"] = "ansi"
        # -8: an 8-bit path both ways (code page 437); -E: no escape character;
        # -c: no ~/.telnetrc.
        self.child = pexpect.spawn("telnet", ["-8", "-E", "-c", "127.0.0.1", str(port)],
                                   dimensions=(ROWS, COLS), env=env)
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.raw = b""
        self.mark = 0
        self.closed = False

    def _feed(self, data):
        self.raw += data
        # The door sends code page 437. A BBS terminal clears its screen on a
        # form feed; pyte takes FF for a line feed, so it is turned into the
        # ANSI clear that such a terminal performs.
        self.stream.feed(data.decode("cp437").replace("\f", "\x1b[2J\x1b[H"))

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while not self.closed:
            left = end - time.monotonic()
            if left <= 0:
                return
            try:
                self._feed(self.child.read_nonblocking(4096, timeout=min(left, 0.2)))
            except self._pexpect.TIMEOUT:
                pass
            except self._pexpect.EOF:
                self.closed = True

    def plain(self):
        """What the client printed, without the colour and cursor sequences."""
        return ANSI_SEQUENCE.sub(b"", self.raw)

    def wait_for(self, text, timeout=WAIT):
        """Waits for `text` in the plain output after the last match."""
        want = text if isinstance(text, bytes) else text.encode("cp437")
        end = time.monotonic() + timeout
        while True:
            at = self.plain().find(want, self.mark)
            if at >= 0:
                self.mark = at + len(want)
                # Let the colour codes that follow a prompt arrive too.
                self.pump(0.15)
                return
            if self.closed or time.monotonic() >= end:
                why = "the connection closed" if self.closed else "timed out after %gs" % timeout
                raise Failure("waiting for %r: %s\n%s" % (want, why, self.describe()))
            self.pump(min(0.2, end - time.monotonic()))

    def type(self, keys):
        self.child.send(keys.encode("cp437"))

    def rows(self):
        return self.screen.display

    def describe(self):
        tail = self.raw[-400:]
        return ("caller's screen:\n" + "\n".join("%2d|%s|" % (i, r) for i, r in enumerate(self.rows()))
                + "\nlast bytes: %r" % tail)

    def close(self):
        try:
            self.child.close(force=True)
        except Exception:
            pass


# --- the host's side -------------------------------------------------------

DOOR32_BOARD = "Loopback BBS 1.0"


def door32_file(handle):
    # Comm type 2 (telnet) and the socket's handle, as a host writes it.
    lines = ["2", str(handle), "38400", DOOR32_BOARD, "1", "Tess Caller", ALIAS, "10", "60", "1", "1"]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def start_door(korvash, game, conn, log, door32):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env["KORVASH_CONSOLE"] = "none"
    if door32:
        node = os.path.join(game, "node1")
        os.mkdir(node)
        drop = os.path.join(node, "door32.sys")
        with open(drop, "wb") as f:
            f.write(door32_file(conn.fileno()))
        env["KORVASH_DROPFILE"] = drop
    else:
        env["KORVASH_COM"] = "fd:%d" % conn.fileno()
    return subprocess.Popen([korvash], cwd=game, env=env, pass_fds=[conn.fileno()],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)


# --- checks ----------------------------------------------------------------

def expect_row(c, row, col, text, what):
    line = c.rows()[row]
    if line[col:col + len(text)] != text:
        raise Failure("%s: row %d col %d should read %r, reads %r\n%s"
                      % (what, row, col, text, line[col:col + len(text)], c.describe()))


def expect_line(c, row, text, what):
    line = c.rows()[row].rstrip()
    if line != text:
        raise Failure("%s: row %d should be %r, is %r\n%s" % (what, row, text, line, c.describe()))


RULE = "\u2500" * 7 + "\u2550" * 5 + "\u2500" * 15 + "\u2550" * 5 + "\u2500" * 8
MENU_ITEMS = [
    "[1]  Play Korvash!", "[2]  See Korvash Scores", "[3]  Read Documentation",
    "[4]  Check MailBox", "[5]  See Your Stats", "[6]  View Title Screen",
    "[7]  See Korvash Program Credits", "[0]  Quit Korvash",
]


def check_main_menu(c, turns):
    what = "main menu"
    expect_line(c, 2, "Welcome to Korvash Version 1.2a " + ALIAS, what)
    expect_line(c, 4, "        Korvash Version 1.2a", what)
    expect_line(c, 6, RULE, what)
    for i, item in enumerate(MENU_ITEMS):
        expect_line(c, 7 + i, item, what)
    expect_line(c, 15, RULE, what)
    expect_line(c, 17, "[%d Turns]" % turns, what)
    expect_line(c, 18, "-*", what)
    # The key in bright yellow between bright green brackets, the label bright white.
    key, bracket, label = (c.screen.buffer[7][x] for x in (1, 0, 5))
    if not (key.fg == "brown" and key.bold and bracket.fg == "green" and bracket.bold
            and label.fg == "white" and label.bold):
        raise Failure("%s: colours of the [1] line are %r %r %r" % (what, bracket, key, label))
    if (c.screen.cursor.y, c.screen.cursor.x) != (18, 3):
        raise Failure("%s: cursor at %r, not after the \"-* \" prompt"
                      % (what, (c.screen.cursor.y, c.screen.cursor.x)))


def banner(title, left, right):
    return "\u2500" + "\u2550" * left + "[" + title + "]" + "\u2550" * right + "\u2500"


def check_status_screen(c, gang):
    what = "status screen"
    expect_line(c, 0, "Gang Statistics:", what)
    banners = {1: banner("Gang Information", 23, 22), 6: banner("Gang Members", 25, 24),
               11: banner("Gang Operations", 24, 22), 15: banner("Gang Armament", 25, 23),
               18: banner("Gang Information", 23, 22)}
    for row, text in banners.items():
        if len(text) != 65:
            raise Failure("banner %r is %d wide" % (text, len(text)))
        expect_line(c, row, text, what)

    expect_row(c, 2, 0, " Gang Leader : " + gang["leaderName"], what)
    expect_row(c, 3, 0, " Gang Name   : " + gang["gangName"], what)
    expect_line(c, 4, " Turns Left  : %d" % gang["turnsLeft"], what)
    expect_line(c, 5, " Gang Score  : %d" % gang["score"], what)
    right = {2: "Cash $     : %d" % gang["cash"], 3: "Bank $     : %d" % gang["bank"],
             7: "Henchmen   : %d" % gang["henchmen"], 8: "Hit Men    : ", 9: "Accountant : ",
             10: "Judges     : ", 12: "Gambling Casinos   : ", 13: "Gang Territories   : ",
             14: "Food Vendors       : ", 16: "Chemical Weapons   : ", 17: "Tanks              : "}
    for row, text in right.items():
        expect_row(c, row, 43, text, what + " (right column)")
    expect_row(c, 7, 0, " Grunts      : %d" % gang["grunts"], what)
    for row, label in ((8, " BodyGuards  : "), (9, " Policemen   : "), (10, " Lawyers     : "),
                       (12, " Drug Operations    : "), (13, " Racqueteering Ops  : "),
                       (14, " HeadQuarters       : "), (16, " LAWS Rockets       : "),
                       (17, " APC Vehicles       : ")):
        expect_row(c, row, 0, label, what)
    expect_line(c, 21, "You Have %d turns of Protection Left." % gang["protection"], what)
    expect_line(c, 24, "Press <ENTER> To Continue:", what)


# --- the call --------------------------------------------------------------

def play(c):
    """One call: enrol, title question, menu, one turn, quit."""
    c.wait_for("You got enough guts for this kid? ")
    c.type("y")
    try:
        c.wait_for("Whatcha Gonna call yerself , Punk? ")
    except Failure as e:
        if "STINKIN WUSSY" in c.raw.decode("cp437"):
            raise Failure("the door took the client's telnet negotiation (IAC DO ...) for "
                          "keys and answered No before the caller typed: the socket is not "
                          "read as telnet\n" + str(e))
        raise
    c.wait_for(":")
    c.type(GANG + "\r")
    c.wait_for("Name Your Gang [%s] ?" % GANG)
    c.type("y")
    c.wait_for("Welcome to the Streets Kid!")
    c.wait_for("To Continue:")
    c.type("\r")

    c.wait_for("View the ANSI Screen? ")
    c.type("n")
    c.wait_for("-* ")


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--door32"]):
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    korvash, display = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    door32 = sys.argv[3:] == ["--door32"]
    board = DOOR32_BOARD if door32 else BOARD

    missing = dependencies()
    if missing:
        msg = "telnet end-to-end test needs: " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg + " (CI installs them; see .ci/run)")
            return 1
        print("SKIPPED: " + msg)
        return SKIP

    # Nothing below may wait for ever.
    def overtime(*_):
        raise Failure("the whole call took over 150s")
    signal.signal(signal.SIGALRM, overtime)
    signal.alarm(150)

    game = make_game_dir(display)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(WAIT)
    caller = door = log = None
    ok = False
    try:
        caller = Caller(listener.getsockname()[1])
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            raise Failure("telnet did not connect\n" + caller.describe())
        conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
        log = open(os.path.join(game, "door.log"), "wb")
        door = start_door(korvash, game, conn, log, door32)
        conn.close()   # the door holds the caller's line now

        play(caller)
        check_main_menu(caller, 10)
        caller.type("1")

        caller.wait_for("Gang Statistics:")
        caller.wait_for("To Continue:")
        gangs = read_gangs(game)
        if len(gangs) != 1 or gangs[0]["gangName"] != GANG:
            raise Failure("after enrolment KORVASH.DAT holds %r" % gangs)
        check_status_screen(caller, gangs[0])
        caller.type("\r")

        caller.wait_for("Food Supplied From Vendors")     # the day's earnings
        caller.wait_for("To Continue:")
        caller.type("\r")
        caller.wait_for("uit Food Alley")
        caller.type("Q")
        caller.wait_for("How Much to Give [")               # feeding: the suggested amount
        caller.wait_for("] ")
        caller.type("\r")
        caller.wait_for("Pay How Much ? [")                 # the officials' payroll
        caller.wait_for("] ")
        caller.type("\r")
        caller.wait_for("Q]Exit Bank  ] ")
        caller.type("Q")
        caller.wait_for("[Purchase Menu](0-9,?*CSQ) -")
        caller.type("Q")
        caller.wait_for("[Attack Phase] {")
        caller.wait_for(",Q}")
        caller.type("Q")
        caller.wait_for("You Have ")
        caller.wait_for(" turns left....")
        caller.wait_for("Continue Playing? ")
        caller.type("n")
        caller.wait_for("spare cash in the bank?")
        caller.type("n")
        caller.wait_for("pieces of mail waiting...")
        caller.wait_for("Would you like to send mail? ")
        caller.type("n")
        caller.wait_for("To Continue:")
        caller.type("\r")

        caller.wait_for("-* ")
        check_main_menu(caller, 9)
        caller.type("0")
        caller.wait_for("Now Returning You to : ")
        caller.wait_for(board)

        try:
            code = door.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the door did not end after \"0\"\n" + caller.describe())
        if code != 0:
            raise Failure("the door exited %d" % code)
        caller.wait_for("Connection closed by foreign host.")

        gangs = read_gangs(game)
        if len(gangs) != 1:
            raise Failure("KORVASH.DAT holds %d gangs after the call: %r" % (len(gangs), gangs))
        g = gangs[0]
        if (g["gangName"], g["leaderName"], g["gangNumber"], g["turnsLeft"]) != (GANG, ALIAS, 1, 9):
            raise Failure("the saved gang is %r" % g)
        if g["protection"] != 6:
            raise Failure("one turn should leave 6 turns of protection, the gang has %d" % g["protection"])
        if not os.path.isfile(os.path.join(game, "KORSCORE.ANS")):
            raise Failure("no KORSCORE.ANS after the turn")
        ok = True
    except Failure as e:
        print("FAILED: %s" % e)
        if log is not None:
            log.flush()
            with open(os.path.join(game, "door.log"), "rb") as f:
                print("door's stdout/stderr: %r" % f.read()[-500:])
    finally:
        signal.alarm(0)
        if door is not None and door.poll() is None:
            door.kill()
            door.wait()
        if caller is not None:
            caller.close()
        if log is not None:
            log.close()
        listener.close()
        if ok:
            shutil.rmtree(game, ignore_errors=True)
        else:
            print("game directory kept: " + game)

    if ok:
        print("telnet end-to-end (%s): enrolment, one turn and quit through a real telnet client: passed"
              % ("DOOR32.SYS handle" if door32 else "KORVASH_COM=fd:N"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
