#!/usr/bin/env python3
"""KORSCORE.HTM as a real browser reads it.

usage: score_page_browser.py <korvash binary> <build dir> [--league]

A game of 30 gangs, among them names written to break out of the page
(tags, an event handler, an entity) and names with code page 437 bytes, on
a board whose name is hostile too. A local call on a pty enters the main
menu and quits, so the door writes the bulletins (and, through KORVASH_HTML,
a copy of the page). Debian's chromium, headless, then loads the page:
its --dump-dom must hold exactly the elements the page wrote (no script,
img, iframe, svg, no event handler attribute), the rows as text, and the
text of the bulletin, tags and colours removed, must equal KORSCORE.TXT
line for line. A screenshot goes to <build dir>/korscore-page.png for a
person to look at. Then three gangs with hostile names end a season
(korvash /SEASON), and HALLFAME.HTM, loaded the same way, must hold the
elements it wrote and only those a hall of fame has, with the names, and
the board's as the best BBS, as text.

With --league the game is a game server's: SERVER.KOR names three BBSes
with hostile names, most gangs' leaders carry their tags, and the page
has the league table under the gang table, its own heading and <pre>:
the browser's document must still hold only the page's own elements,
and the league's text must equal KORLEAGUE.TXT line for line.

Exit codes: 0 passed, 1 failed, 77 skipped (chromium or pexpect missing;
under CI=true that is a failure).
"""
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT = 20
GANG_RECORD = 423
CONFIG_RECORD = 338

ALIAS = "Page Caller"
BOARD = b"</pre><img src=x onerror=alert(1)> & Co"

# Hostile names first (each fits the 29 characters of a gang name; the
# longest one is cut there, as enrolment would cut it), then code page 437.
HOSTILE = [
    b"<script>alert(1)</script>",
    b"<img src=x onerror=alert(1)>",
    b"</pre><img src=x onerror=alert(1)>"[:29],
    b"&amp;",
    b"<iframe src=javascript:1>",
    b"\" onmouseover=\"alert(1)",
    b"'><svg onload=alert(1)>",
    b"</span></pre><b>bold</b>",
]
CP437 = [
    b"Caf\x82 Noir",
    b"\xc9\xcd\xbb Box Boys \xc8\xcd\xbc",
    b"\xb0\xb1\xb2 Shade \xb2\xb1\xb0",
    b"Gr\x81ne Stra\xe1e",
    b"\xe0\xe1\xe2\xe3 Greeks",
    b"Ni\xa4os \xad\xa8Qu\xe9?",
    b"\xda\xc4\xbf\xb3\xc0\xc4\xd9 Corners",
    b"Pi \xe3 \xf6 \xfb\xfd \xf8",
]
ALLOWED_TAGS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "pre", "span", "p", "a"}
SERVER_KOR = (b'tag=XA name="<script>alert(1)</script>" port=5601\n'
              b'tag=XB name="</pre><img src=x onerror=alert(1)>" port=5602\n'
              b'tag=XC name=O"Neil\'s&amp;Co port=5603\n')
ALLOWED_ATTRS = {"lang", "charset", "name", "content", "class"}
# The one link: to the hall of fame beside the page.
ALLOWED_LINKS = {("a", (("href", "HALLFAME.HTM"),))}


HALL_TAGS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "section", "ol", "li", "span", "b",
             "p", "a"}
HALL_ATTRS = {"lang", "charset", "name", "content", "class", "id"}


class Failure(Exception):
    pass


def pascal(data, capacity):
    data = data[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def gang_record(slot, name, leader, grunts):
    r = bytearray(GANG_RECORD)
    r[0:30] = pascal(name, 29)
    r[30:71] = pascal(leader.encode("cp437"), 40)
    struct.pack_into("<h", r, 71, slot)
    struct.pack_into("<i", r, 77, grunts)               # grunts
    struct.pack_into("<i", r, 81, 2)                    # henchmen
    struct.pack_into("<i", r, 109, 200)                 # cash
    struct.pack_into("<i", r, 149, slot % 7)            # territory
    struct.pack_into("<h", r, 153, 10)                  # turnsLeft
    struct.pack_into("<i", r, 157, 100)                 # food
    struct.pack_into("<i", r, 161, 1)                   # foodVendors
    score = 10 * (7 * (slot % 7 + 1) + grunts + 2)
    struct.pack_into("<i", r, 73, score if slot % 5 else -score)
    r[167:167 + 11] = pascal(b"<Reserved>", 10)
    return bytes(r)


def names():
    plain = [("Gang %d" % i).encode() for i in range(30 - len(HOSTILE) - len(CP437))]
    return HOSTILE + CP437 + plain


def config_file():
    rec = b"".join([
        struct.pack("<h", 10), pascal(b"", 80), pascal(b"", 80), struct.pack("<h", 1),
        pascal(b"Page Sysop", 40), pascal(b"", 40), pascal(b"Bank", 40), pascal(b"Vendor", 40),
        struct.pack("<i", 300000), bytes([0, 0]), struct.pack("<h", 7),
    ])
    assert len(rec) == CONFIG_RECORD
    return bytes(CONFIG_RECORD) + rec


def chain_file():
    # A local call (remote flag 0, speed KB) with ANSI.
    lines = [b"1", ALIAS.encode(), b"Page Q. Caller", b"", b"30", b"F", b"0.00", b"01/01/26", b"80",
             b"25", b"10", b"0", b"0", b"1", b"0", b"3600.00", b"", b"", b"", b"KB", b"0",
             BOARD, b"Page Sysop"]
    return b"".join(line + b"\r\n" for line in lines)


def leader(slot, league):
    if slot == 1:
        return ALIAS
    # On a server, two gangs in three come from a BBS.
    tag = "[X%s]" % "AB"[slot % 3 - 1] if league and slot % 3 else ""
    return tag + "Leader %d" % slot


def make_game(game, gang_names, league):
    if league:
        with open(os.path.join(game, "SERVER.KOR"), "wb") as f:
            f.write(SERVER_KOR)
    with open(os.path.join(game, "CONFIG.KOR"), "wb") as f:
        f.write(config_file())
    with open(os.path.join(game, "CHAIN.TXT"), "wb") as f:
        f.write(chain_file())
    data = bytes(GANG_RECORD)
    for slot, name in enumerate(gang_names, start=1):
        data += gang_record(slot, name, leader(slot, league), 10 + slot * 37)
    with open(os.path.join(game, "KORVASH.DAT"), "wb") as f:
        f.write(data)


def play_call(pexpect, korvash, game, copy):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env.update(TERM="xterm", LANG="C", KORVASH_HTML=copy)
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    child = pexpect.spawn(korvash, [], cwd=game, dimensions=(25, 80), env=env, timeout=WAIT)
    try:
        child.expect_exact("View the ANSI Screen? ")
        child.send("N")
        child.expect_exact("Quit Korvash")
        time.sleep(0.5)    # the rest of the menu and its prompt
        child.send("0\r")
        child.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF) as e:
        raise Failure("the call did not go as expected: %s\nlast output: %r"
                      % (type(e).__name__, child.before[-400:] if child.before else b""))
    finally:
        child.close(force=True)
    if child.exitstatus != 0:
        raise Failure("korvash ended with %r" % child.exitstatus)


class Elements(html.parser.HTMLParser):
    """Every element with its attributes, and the text of each <pre>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.pres = []
        self.title = ""
        self.text = ""
        self.open = None

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, tuple(sorted(attrs))))
        if tag in ("pre", "title"):
            self.open = tag
            if tag == "pre":
                self.pres.append("")

    def handle_endtag(self, tag):
        if tag == self.open:
            self.open = None

    def handle_data(self, data):
        self.text += data
        if self.open == "pre":
            self.pres[-1] += data
        elif self.open == "title":
            self.title += data


def parse(text):
    p = Elements()
    p.feed(text)
    p.close()
    return p


def chromium(browser, page, profile, *args):
    cmd = [browser, "--headless", "--disable-gpu", "--hide-scrollbars", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")     # chromium's sandbox refuses to run as root
    cmd += list(args) + ["file://" + page]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        raise Failure("chromium failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")[-600:]))
    return r.stdout.decode("utf-8")


def same_lines(shown_text, plain, name):
    expected = plain.decode("cp437").split("\r\n")
    shown = shown_text.split("\n")
    if shown != expected:
        for i, (a, b) in enumerate(zip(shown, expected)):
            if a != b:
                raise Failure("line %d: the page shows %r, %s has %r" % (i + 1, a, name, b))
        raise Failure("the page shows %d lines, %s has %d" % (len(shown), name, len(expected)))
    return shown


def check(korvash, build, league):
    import pexpect
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    gang_names = names()
    work = tempfile.mkdtemp(prefix="korvash-page-")
    game = os.path.join(work, "game")
    web = os.path.join(work, "www")
    os.mkdir(game)
    os.mkdir(web)
    make_game(game, gang_names, league)
    play_call(pexpect, korvash, game, web)

    page_path = os.path.join(game, "KORSCORE.HTM")
    with open(page_path, "rb") as f:
        page = f.read()
    with open(os.path.join(game, "KORSCORE.TXT"), "rb") as f:
        plain = f.read()
    with open(os.path.join(web, "KORSCORE.HTM"), "rb") as f:
        if f.read() != page:
            raise Failure("the KORVASH_HTML copy differs from KORSCORE.HTM")
    page.decode("utf-8")   # raises on a byte that is not UTF-8
    if any(b < 0x20 and b != 0x0A for b in page):
        raise Failure("a control byte reached the page")

    written = parse(page.decode("utf-8"))
    dom = parse(chromium(browser, page_path, os.path.join(work, "profile"), "--dump-dom"))
    if dom.elements != written.elements:
        extra = [e for e in dom.elements if e not in written.elements]
        raise Failure("the browser's document differs from the page's own elements; new: %r" % extra[:5])
    for tag, attrs in dom.elements:
        if tag not in ALLOWED_TAGS:
            raise Failure("element <%s> in the page" % tag)
        if tag == "a":
            if (tag, attrs) not in ALLOWED_LINKS:
                raise Failure("a link %r in the page" % (attrs,))
            continue
        for name, _ in attrs:
            if name not in ALLOWED_ATTRS or name.startswith("on"):
                raise Failure("attribute %s on <%s>" % (name, tag))

    if len(dom.pres) != (2 if league else 1):
        raise Failure("the page has %d <pre> sections" % len(dom.pres))
    shown = same_lines(dom.pres[0], plain, "KORSCORE.TXT")
    if league:
        with open(os.path.join(game, "KORLEAGUE.TXT"), "rb") as f:
            table = same_lines(dom.pres[1], f.read(), "KORLEAGUE.TXT")
        for name in ("<script>alert(1)</script>", "</pre><img src=x onerror=alert(1)>", "O\"Neil's&amp;Co"):
            if not any(line.endswith("  " + name) for line in table):
                raise Failure("the league table lacks the BBS %r: %r" % (name, table))
    elif os.path.exists(os.path.join(game, "KORLEAGUE.TXT")):
        raise Failure("a door game has a league table")
    rows = shown[5:5 + len(gang_names)]
    for slot, (row, name) in enumerate(zip(rows, gang_names), start=1):
        cell = "%d" % slot
        if name.decode("cp437") not in row or cell not in row.split("]")[0]:
            raise Failure("row %d reads %r, not gang %d %r" % (slot, row, slot, name))
    if dom.title != "Korvash Scores - " + BOARD.decode("cp437"):
        raise Failure("the title reads %r" % dom.title)

    shot = os.path.join(build, "korscore-league.png" if league else "korscore-page.png")
    if os.path.exists(shot):
        os.remove(shot)
    chromium(browser, page_path, os.path.join(work, "profile"), "--window-size=900,1000",
             "--screenshot=" + shot)
    with open(shot, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            raise Failure("no PNG screenshot at " + shot)
    if not league:
        check_hall_of_fame(korvash, browser, work, game)
    shutil.rmtree(work, ignore_errors=True)
    print("passed: %d gangs%s; screenshot %s" % (len(gang_names), ", a league" if league else ", a hall of fame", shot))


def check_hall_of_fame(korvash, browser, work, game):
    best = [HOSTILE[0], HOSTILE[1], HOSTILE[6]]
    data = bytes(GANG_RECORD)
    for slot, name in enumerate(best, start=1):
        data += gang_record(slot, name, "Leader %d" % slot, 1000 * (4 - slot))
    with open(os.path.join(game, "KORVASH.DAT"), "wb") as f:
        f.write(data)
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVASH_")}
    env.update(LANG="C")
    r = subprocess.run([korvash, "/SEASON"], cwd=game, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=WAIT)
    if r.returncode != 0:
        raise Failure("korvash /SEASON ended with %d: %r" % (r.returncode, r.stderr[-300:]))
    hall_path = os.path.join(game, "HALLFAME.HTM")
    with open(hall_path, "rb") as f:
        written = parse(f.read().decode("utf-8"))
    dom = parse(chromium(browser, hall_path, os.path.join(work, "profile"), "--dump-dom"))
    if dom.elements != written.elements:
        extra = [e for e in dom.elements if e not in written.elements]
        raise Failure("the browser's hall of fame differs from the page's own elements; new: %r" % extra[:5])
    for tag, attrs in dom.elements:
        if tag not in HALL_TAGS:
            raise Failure("element <%s> in the hall of fame" % tag)
        for name, value in attrs:
            link = tag == "a" and name == "href" and value.startswith("SEASONS/") and value.endswith("/KORSCORE.HTM")
            if not link and (name not in HALL_ATTRS or name.startswith("on")):
                raise Failure("attribute %s=%r on <%s> in the hall of fame" % (name, value, tag))
    for name in best + [BOARD]:
        if name.decode("cp437") not in dom.text:
            raise Failure("the hall of fame does not show %r as text" % name)


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--league"]):
        print(__doc__)
        return 1
    missing = []
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        missing.append("chromium (Debian package chromium)")
    try:
        import pexpect  # noqa: F401
    except ImportError:
        missing.append("pexpect (Debian package python3-pexpect)")
    if missing:
        msg = "needs " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            print("FAILED: " + msg + " (CI installs it; see .ci/run)")
            return 1
        print("SKIPPED: " + msg)
        return SKIP
    try:
        check(sys.argv[1], sys.argv[2], sys.argv[3:] == ["--league"])
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
