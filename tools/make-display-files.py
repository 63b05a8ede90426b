#!/usr/bin/env python3
"""Writes the display files shipped in display/: the player's guide, the
title screen, the maker's logo and the supply price list, each in an ANSI
and a plain form where the game shows both.

Every file is code page 437 with CR LF line ends, at most 80 columns on
screen and 255 bytes a line (the door cuts longer lines).

    python3 tools/make-display-files.py [output-directory]
"""
import os
import re
import sys

ESC = "\x1b"
WIDTH = 78          # frames stay clear of the 80th column (no auto-wrap)
MAX_BYTES = 255


def color(attr, fg):
    return f"{ESC}[{attr};{fg}m"


class Line:
    """A screen line built from coloured pieces; a colour is only sent
    when it changes."""

    def __init__(self, ansi):
        self.ansi = ansi
        self.parts = []
        self.current = None
        self.width = 0

    def add(self, text, col=None):
        if self.ansi and col is not None and col != self.current:
            self.parts.append(color(*col))
            self.current = col
        self.parts.append(text)
        self.width += len(text)
        return self

    def pad_to(self, width, col=None):
        if self.width < width:
            self.add(" " * (width - self.width), col)
        return self

    def text(self):
        return "".join(self.parts)


def write_file(directory, name, lines):
    data = bytearray()
    for number, line in enumerate(lines, 1):
        line = line.rstrip(" ")
        encoded = line.encode("cp437")
        visible = len(re.sub(r"\x1b\[[0-9;]*m", "", line))
        if len(encoded) > MAX_BYTES:
            sys.exit(f"{name} line {number}: {len(encoded)} bytes")
        if visible > 80:
            sys.exit(f"{name} line {number}: {visible} columns")
        data += encoded + b"\r\n"
    with open(os.path.join(directory, name), "wb") as f:
        f.write(bytes(data))


# ---------------------------------------------------------------- letters

FONT = {
    "K": ["##   ##", "##  ## ", "#####  ", "##  ## ", "##   ##"],
    "O": [" ##### ", "##   ##", "##   ##", "##   ##", " ##### "],
    "R": ["###### ", "##   ##", "###### ", "##  ## ", "##   ##"],
    "V": ["##   ##", "##   ##", " ## ## ", " ## ## ", "  ###  "],
    "A": ["  ###  ", " ## ## ", "##   ##", "#######", "##   ##"],
    "S": [" ######", "##     ", " ##### ", "     ##", "###### "],
    "H": ["##   ##", "##   ##", "#######", "##   ##", "##   ##"],
    "E": ["#######", "##     ", "#####  ", "##     ", "#######"],
    "L": ["##     ", "##     ", "##     ", "##     ", "#######"],
    "D": ["###### ", "##   ##", "##   ##", "##   ##", "###### "],
    "N": ["##   ##", "###  ##", "## # ##", "##  ###", "##   ##"],
}


def banner(word, gap=2):
    rows = ["" for _ in range(5)]
    for i, ch in enumerate(word):
        for r in range(5):
            rows[r] += (" " * gap if i else "") + FONT[ch][r]
    return rows


def centre_offset(width, inner=WIDTH - 2):
    return (inner - width) // 2


# ------------------------------------------------------------ title screen

def title_screen(ansi):
    frame = (1, 34)
    word = banner("KORVASH")
    w = len(word[0])
    # The letters with a shadow one row down and one column right.
    grid_h, grid_w = 6, w + 1
    pix = [[word[r][c] == "#" if r < 5 and c < w else False for c in range(grid_w)] for r in range(grid_h)]
    shade = [[False] * grid_w for _ in range(grid_h)]
    for r in range(1, grid_h):
        for c in range(1, grid_w):
            shade[r][c] = pix[r - 1][c - 1] and not pix[r][c]
    row_colors = [(1, 33), (1, 33), (1, 31), (1, 31), (0, 31), None]
    lines = []

    def boxed(build):
        ln = Line(ansi)
        ln.add("\u2551" if ansi else "|", frame)
        build(ln)
        ln.pad_to(WIDTH - 1)
        ln.add("\u2551" if ansi else "|", frame)
        return ln.text()

    def centred(text, col):
        def build(ln):
            ln.add(" " * (1 + centre_offset(len(text))))
            ln.add(text, col)
        return boxed(build)

    top = Line(ansi).add(("\u2554" + "\u2550" * (WIDTH - 2) + "\u2557") if ansi else ("+" + "=" * (WIDTH - 2) + "+"), frame)
    lines.append((color(0, 37) if ansi else "") + top.text())
    lines.append(boxed(lambda ln: None))
    left = 1 + centre_offset(grid_w)
    for r in range(grid_h):
        def build(ln, r=r):
            ln.add(" " * left)
            for c in range(grid_w):
                if pix[r][c]:
                    ln.add("\u2588" if ansi else "#", row_colors[r])
                elif shade[r][c]:
                    ln.add("\u2591" if ansi else " ", (1, 30))
                else:
                    ln.add(" ")
        lines.append(boxed(build))
    lines.append(boxed(lambda ln: None))
    rule = ("\u2500" * 8) if ansi else ("-" * 8)
    tag = " gangs  \u00b7  guts  \u00b7  greed " if ansi else " gangs  -  guts  -  greed "

    def tagline(ln):
        ln.add(" " * (1 + centre_offset(len(rule) * 2 + len(tag))))
        ln.add(rule, (0, 34)).add(tag, (1, 37)).add(rule, (0, 34))
    lines.append(boxed(tagline))
    lines.append(boxed(lambda ln: None))
    lines.append(centred("A turf war for the whole board, one turn at a time.", (0, 33)))
    lines.append(centred("Version 1.2a  -  Veldran Software", (0, 36)))
    lines.append(boxed(lambda ln: None))
    for row in skyline(ansi):
        lines.append(boxed(row))
    bottom = Line(ansi).add(("\u255a" + "\u2550" * (WIDTH - 2) + "\u255d") if ansi else ("+" + "=" * (WIDTH - 2) + "+"), frame)
    lines.append(bottom.text() + (color(0, 37) if ansi else ""))
    return lines


def skyline(ansi):
    """Four rows of city blocks across the frame; lit windows every few
    columns."""
    widths_heights = [(5, 2), (3, 3), (6, 4), (2, 1), (4, 3), (7, 2), (3, 4), (5, 1), (4, 3),
                      (6, 2), (2, 3), (5, 4), (3, 2), (6, 3), (4, 1), (5, 4), (3, 2)]
    cols = []
    for w, h in widths_heights:
        for i in range(w):
            cols.append((h, i, w))
    cols = cols[:WIDTH - 2]
    while len(cols) < WIDTH - 2:
        cols.append((1, 0, 1))
    rows = []
    for level in range(4, 0, -1):
        def build(ln, level=level):
            for h, i, w in cols:
                if h < level:
                    ln.add(" ")
                elif h == level and ansi:
                    ln.add("\u2584", (0, 34))
                elif (i % 2 == 1) and (i < w - 1) and level < h:
                    ln.add("\u2592" if ansi else ":", (0, 34))
                else:
                    ln.add("\u2588" if ansi else "#", (0, 34))
        rows.append(build)
    return rows


# ------------------------------------------------------------------- logo

def logo(ansi):
    word = banner("VELDRAN", gap=1)
    w = len(word[0])
    frame = (0, 32)
    inner = w + 6
    lines = []
    if ansi:
        lines.append(color(0, 37) + Line(ansi).add("\u250c" + "\u2500" * inner + "\u2510", frame).text())
    else:
        lines.append("+" + "-" * inner + "+")
    rows = word + [" " * w]
    colours = [(1, 32), (0, 32), (1, 36)]
    if ansi:
        # Two pixel rows to a character cell with half blocks.
        for pair in range(3):
            ln = Line(ansi).add("\u2502", frame).add("   ")
            upper, lower = rows[2 * pair], rows[2 * pair + 1]
            for c in range(w):
                u, d = upper[c] == "#", lower[c] == "#"
                ch = "\u2588" if u and d else "\u2580" if u else "\u2584" if d else " "
                ln.add(ch, colours[pair] if ch != " " else None)
            ln.add("   ").add("\u2502", frame)
            lines.append(ln.text())
    else:
        for r in word:
            lines.append("|   " + r + "   |")
    soft = "S   O   F   T   W   A   R   E"
    sep = ("\u2550" * ((inner - len(soft) - 4) // 2)) if ansi else ("=" * ((inner - len(soft) - 4) // 2))
    ln = Line(ansi).add("\u2502" if ansi else "|", frame)
    ln.add(sep, (0, 32)).add("  ").add(soft, (1, 37)).add("  ")
    ln.add(sep, (0, 32))
    ln.pad_to(inner + 1)
    ln.add("\u2502" if ansi else "|", frame)
    lines.append(ln.text())
    motto = "fine doors for late-night boards"
    ln = Line(ansi).add("\u2502" if ansi else "|", frame)
    ln.add(" " * ((inner - len(motto)) // 2)).add(motto, (0, 36)).pad_to(inner + 1)
    ln.add("\u2502" if ansi else "|", frame)
    lines.append(ln.text())
    if ansi:
        lines.append(Line(ansi).add("\u2514" + "\u2500" * inner + "\u2518", frame).text() + color(0, 37))
    else:
        lines.append("+" + "-" * inner + "+")
    pad = " " * ((WIDTH - (inner + 2)) // 2)
    return [""] + [pad + l if not l.startswith(ESC) else l[:len(color(0, 37))] + pad + l[len(color(0, 37)):]
                   for l in lines]


# ------------------------------------------------------------ supply list

SUPPLY_ROWS = [
    # item, rate per one held, price when none held, note
    ("Grunts",       "$3.00", "$4", ""),
    ("HenchMen",     "$3.50", "$4", ""),
    ("Accountants",  "$3.90", "$4", "payroll"),
    ("Lawyers",      "$2.00", "$4", "payroll *"),
    ("Judges",       "$4.30", "$4", "payroll"),
    ("PoliceMen",    "$4.70", "$4", "payroll"),
    ("Body Guards",  "$4.90", "$4", "whole $, min $4"),
    ("Hit Men",      "$5.00", "$4", ""),
    ("HeadQuarters", "$7.00", "$10", "per 1 %, to 100 %"),
]


def supply(ansi):
    hl, dl = ("\u2500", "\u2550") if ansi else ("-", "=")
    head, box, item, price, none, note, text = (1, 33), (0, 34), (0, 36), (1, 37), (1, 32), (0, 35), (0, 37)
    lines = []
    w = 70
    pad = " " * 3

    def rule(ch, col):
        return Line(ansi).add(pad).add(ch * w, col).text()

    title = " Street Supply : price of one more "
    ln = Line(ansi).add(pad).add(dl * ((w - len(title)) // 2), box).add(title, head)
    ln.add(dl * (w - ln.width + len(pad)), box)
    lines.append((color(0, 37) if ansi else "") + ln.text())
    ln = Line(ansi).add(pad).add(" Hire / Build", head).pad_to(3 + 18).add("One more costs", head)
    ln.pad_to(3 + 36).add("If none held", head).pad_to(3 + 50).add("Notes", head)
    lines.append(ln.text())
    lines.append(rule(hl, box))
    for name, rate, base, remark in SUPPLY_ROWS:
        ln = Line(ansi).add(pad).add(" " + name, item).pad_to(3 + 18)
        ln.add(rate, price).add(" x held", text).pad_to(3 + 36).add(base, none).pad_to(3 + 50)
        ln.add(remark, note)
        lines.append(ln.text())
    lines.append(rule(hl, box))
    notes = [
        "\"held\" is what you have before you buy, and every one of a batch",
        "costs the same.  So with 10 grunts held, grunts are $30 apiece.",
        "The amount in brackets is what your cash will buy; the bill is",
        "rounded to the nearest dollar.  * Lawyers bill at $2 x held, half",
        "the rate on the purchase menu board.",
    ]
    for n in notes:
        lines.append(Line(ansi).add(pad).add(" " + n, text).text())
    lines.append(rule(dl, box) + (color(0, 37) if ansi else ""))
    return lines


# ---------------------------------------------------------- player's guide

GUIDE = r"""
                         K O R V A S H
                  The Player's Guide, Version 1.2a
                         Veldran Software

 ============================================================================
  1. WHAT THIS GAME IS
 ============================================================================

 Korvash is a city carved up by gangs, and every caller on this board runs
 one of them.  You start with a handful of grunts, a couple of henchmen, a
 hit man, one food vendor, $200 and 100 units of food.  From there it is up
 to you: hire muscle, buy into the rackets, keep the cops sweet, and knock
 the other gangs down a peg or two.  The gang with the biggest score sits
 at the top of the bulletin for the whole board to see.

 Each gang gets a fixed number of turns a day (your sysop picks how many).
 A turn is one full day in the life of your gang: money comes in, mouths
 get fed, the law gets paid, you shop, and you may launch one attack.

 Your gang is yours for as long as you call under the same name.  Come back
 tomorrow and it will be waiting, along with whatever your rivals did to it
 while you were away.

 ============================================================================
  2. JOINING
 ============================================================================

 The first time you open the door, a big fellow named Guido asks whether
 you have the guts for this.  Say yes, then name your gang: up to 29
 letters.  The name must be new (capitals don't make a name different, so
 "Red Dogs" and "red dogs" are the same gang) and may not begin or end
 with a space.  Spaces inside the name are fine.

 Say no to Guido and you are sent back to the board, no harm done.

 ============================================================================
  3. THE MAIN MENU
 ============================================================================

   [1] Play Korvash!          play today's turns
   [2] See Korvash Scores     the bulletin of every gang
   [3] Read Documentation     this guide
   [4] Check MailBox          read your mail, then write some
   [5] See Your Stats         your gang's status screen
   [6] View Title Screen      the title art
   [7] See Korvash Credits    who made the game
   [0] Quit Korvash           save and go back to the board

 Your turns left today are shown under the menu.  Turns you don't use are
 lost at midnight: a new day brings a fresh allowance, not a bigger one.

 ============================================================================
  4. A TURN, STEP BY STEP
 ============================================================================

 Every turn runs the same way, in this order:

   a. Your status screen.
   b. Daily earnings, and the lottery draw if you hold a ticket.
   c. The food vendor.
   d. Feeding your hoodlums, then paying the law.
   e. The bank.
   f. The purchase menu (hiring, operations, selling, the special menu
      and covert operations).
   g. The attack phase: at most one attack on a rival gang.

 Then the turn is used up, your gang is saved and the bulletin rewritten.
 You are asked whether to keep playing, and offered a trip to the bank
 with whatever cash you still carry.

 ============================================================================
  5. DAILY EARNINGS
 ============================================================================

 Your operations pay out at the start of every turn.  The rates wobble a
 little from turn to turn:

   Casinos             $100 to $149 each
   Drug cartels        $225 to $274 each
   Racketeering        $175 to $224 each
   Turf (territory)     $50 to  $99 each
   Food vendors          25 to 34 units of food each

 A lottery ticket, if you bought one, is drawn now.  Roughly one ticket in
 eleven wins, and a winner collects anything from $100 to $9,999.  Win or
 lose, the ticket is used up.

 ============================================================================
  6. FOOD, AND THE LAW
 ============================================================================

 The food vendor sells from one stock that every gang in the game shares.
 While the stock is healthy food costs $1 a unit; if the city's pantry
 runs nearly dry the price climbs, up to $10 a unit.  You can sell food
 back at $1 a unit.  When you sell everything you hold, it goes back on
 the vendor's shelves for the next gang.

 Feeding.  Grunts, henchmen, body guards and spies eat: one unit of food
 for every four of them, each turn.  Hit men and accountants feed
 themselves.  You are told what they need and may give more or less.
 Give less than they need and you may buy more food on the spot; refuse,
 and some of your grunts walk out on you.

 The law.  Your policemen, lawyers and judges, and the turf you hold,
 expect to be paid: about one dollar for every six and a half of them
 together, each turn.  Press Enter to pay what they ask.  Pay less and
 they will ask whether you're sure; if you are, some of the officials
 you keep on the payroll go over to the other side.  Short of cash?  You
 will be offered a trip to the bank first.

 ============================================================================
  7. THE BANK
 ============================================================================

 Money in the bank is safe from the shops: what you carry is what you can
 spend.  Withdraw or deposit with one key; Enter alone moves the whole
 amount.  At the end of each turn you are offered the chance to bank all
 the cash you still carry.

 ============================================================================
  8. THE PURCHASE MENU
 ============================================================================

 Men cost more the more of them you already have: the price of one more
 is a rate times the number you hold (the supply list shown before each
 purchase has every rate).  A gang with none of a kind pays $4 a head.

   Grunts        the foot soldiers; they fight and they eat
   HenchMen      tougher muscle for the front line
   Hit Men       specialists for guerrilla work
   Body Guards   they stand between your rivals and your gang
   Accountants   keep the books; armored carriers hunt them
   Lawyers       keep your men out of jail after a fight
   Judges        the same, higher up
   PoliceMen     on the payroll; they keep the heat off you
   HeadQuarters  built up one percent at a time, to 100 %

 The number in brackets is the most your cash will buy; Enter buys that
 many.  The bill is rounded to the nearest dollar, and if that leaves you
 a dollar or two short the menu lets it slide.

 Operations ([0] on the purchase menu) are your businesses.  One more
 costs $50 for every one of that kind you already hold, plus a base:

   Casino gambling        $200      Gang turf (territory)   $100
   Racketeering           $350      Food vendors            $100
   Drug cartels           $450

 Operations start earning on your next turn.  No gang may hold more than
 99,999 of any one kind.

 Selling ([S]).  Men can be sold back for about a third of their rate
 each; Enter sells them all.  Operations can be released, but nobody pays
 you for them.

 ============================================================================
  9. THE SPECIAL MENU
 ============================================================================

 Press [*] on the purchase menu.

   DisBand Your Gang   Walk away for good.  Your gang is removed, and the
                       gangs after yours move up one number.
   Daily Lottery       One ticket at a time, $100, drawn next turn.
   Bank, Food Vendor   The same shops as in the turn.
   Scores, Statistics  The bulletin and your own status screen.
   The Black Market    Heavy weapons; see below.
   Gang -> Gang        Send grunts, henchmen and hit men, money, food or
                       spies to another gang, by its number.  The gift
                       lands in their records at once.

 The black market prices every weapon by your own score, so the bigger
 you are the more you pay:

   Armored personnel carrier     90 x your score
   LAWS ground-to-ground rocket 100 x your score  (hold at most 5)
   Anti-personnel tank          150 x your score
   Chemical attack weapon       200 x your score  (hold at most 5)

 ============================================================================
 10. THE ATTACK PHASE
 ============================================================================

 Every turn ends with the chance to attack one rival gang by its number.
 You may also let the turn go by in peace.

   Conventional attack  Grunts and henchmen against the rival's grunts
                        and body guards.  Win and theirs die; lose and
                        yours do.  Either way the police may arrest some
                        of the men you sent, unless your lawyers,
                        policemen and judges can spring them.
   Guerrilla warfare    Grunts, henchmen and hit men against the rival's
                        headquarters and body guards.  A win knocks down
                        part of their headquarters.

 If your sysop allows special attacks there are four more:

   TANK attack          Tanks, crewed by grunts, shell the rival's
                        headquarters and kill grunts and henchmen.  You
                        lose nothing.
   APC attack           Personnel carriers and grunts go after body
                        guards, lawyers, accountants and policemen; some
                        of your grunts and carriers may not come back.
   LAWS rockets         Up to five rockets at the headquarters, killing
                        grunts.  You keep your rockets.
   Chemical weapons     Up to five at the headquarters, killing henchmen
                        and policemen.  You keep your weapons.

 New gangs start with a few turns of protection, shown on the status
 screen as it counts down.  It is a record of how new you are, not a
 shield: nothing stops an attack on a gang under protection, so build
 your defences early.

 ============================================================================
 11. COVERT OPERATIONS
 ============================================================================

 Press [C] on the purchase menu.  Spies are hired here (they come cheaper
 than the sign says), and each operation needs at least one:

   Spy on a rival       See another gang's score and strength.
   Bribe rival grunts   Offer money to bring some of a rival's grunts
                        over to your side.
   Send an informant    Tip off the police, who may raid a rival and
                        haul away grunts and henchmen.

 A spy is spent only when spying or a bribe succeeds.  A spy caught in
 the act, or a bribe turned down, is reported to your victim by mail,
 with your gang's name on it, and a refused bribe is money gone.  The
 less cash you hold back when you make an offer, the likelier it is to
 be taken.

 ============================================================================
 12. MAIL
 ============================================================================

 [4] on the main menu tells you how many messages wait for you and offers
 to read them; messages are deleted once read.  Then you may write one:
 the name of the gang it is for, a subject, and up to four lines.  After
 your turns you are taken to the mailbox too.

 ============================================================================
 13. THE SCORE
 ============================================================================

 Your score is ten points for every grunt, henchman, body guard,
 accountant, lawyer, judge and policeman, every percent of headquarters
 and every heavy weapon, and seventy points for every operation.  Hit
 men, spies, cash, money in the bank and food score nothing.

 The bulletin shows every gang's score as of its own last turn, with its
 number, name and count of operations.

 ============================================================================
 14. A FEW WORDS OF ADVICE
 ============================================================================

  - Operations pay for themselves within a few turns.  Buy early.
  - Keep food in the larder.  Deserting grunts are lost for good.
  - Bank your cash at the end of the day.  Money in the bank is out of
    reach of the shops, so it can't slip away on a whim.
  - Body guards and headquarters keep the guerrillas off your back.
  - Lawyers, judges and policemen cost upkeep, but an arrested army
    costs more.
  - Spy before you strike.

 See you on the streets.
"""


def guide():
    lines = GUIDE.strip("\n").split("\n")
    for i, l in enumerate(lines):
        if len(l) > 79:
            sys.exit(f"KORVASH.DOC line {i + 1} is {len(l)} columns")
    return lines


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "display")
    os.makedirs(out, exist_ok=True)
    write_file(out, "KORVASH.DOC", guide())
    write_file(out, "KORVASH.ANS", title_screen(True))
    write_file(out, "KORVASH.ASC", title_screen(False))
    write_file(out, "VELDRAN.LGA", logo(True))
    write_file(out, "VELDRAN.LGS", logo(False))
    write_file(out, "SUPPLY.KOR", supply(True))
    write_file(out, "SUPPLY.ASC", supply(False))


if __name__ == "__main__":
    main()
