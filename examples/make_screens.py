#!/usr/bin/env python3
"""Draws the display files of the sample installations.

    python3 examples/make_screens.py          write the files in place
    python3 examples/make_screens.py --check  only compare; exit 1 if a file differs

Each installation gets the door's three screens, NOPAGE (paging closed),
NOCHAT (the sysop did not answer) and PAGENOW (a forced page is offered),
as plain ASCII and as a graphics variant (NOPAGEG, ...) in CP437 with ANSI
colour. The door asks for "NoPage" and "NoPageG."; DOS names ignore case and
a trailing dot means no extension, so the files carry no extension.

Every screen is under 80 columns and under 23 lines, lines end in CR LF, and
the ANSI screens use colour sequences only (no cursor movement), resetting
the colour before each line end so no background bleeds into a scrolled
line. Standard library only.
"""

import re
import sys
from pathlib import Path

from generated import write_or_check

HERE = Path(__file__).resolve().parent

# The installations: folder, BBS name, the sysop's first name (configuration
# line 3).
INSTALLATIONS = [
    ("pcboard14", "Harbor Light BBS", "Gideon"),
    ("pcboard12", "Cedar Hollow BBS", "Norma"),
    ("doorsys", "Rusty Anchor BBS", "Felix"),
    ("callinfo", "Wildwood Station", "Ada"),
    ("dorinfo", "Copper Kettle BBS", "Lionel"),
    ("door32", "Nightjar BBS", "Priya"),
]

# PC colour number (0-15) to the ANSI colour digit; 8-15 are the bright
# versions of 0-7.
ANSI_DIGIT = [0, 4, 2, 6, 1, 5, 3, 7]


def sgr(fg, bg):
    bold = "1;" if fg >= 8 else ""
    return f"\x1b[0;{bold}3{ANSI_DIGIT[fg % 8]};4{ANSI_DIGIT[bg]}m"


# Screen markup: <fg> or <fg/bg> switches colour (PC colour numbers); the
# rest is text. The graphics screens keep the markup; the plain ones drop it.
MARK = re.compile(r"<(\d+)(?:/(\d+))?>")


def to_ansi(line):
    line = re.sub(r"<[\d/]+>(?=<)", "", line)  # a colour that nothing uses
    out = MARK.sub(lambda m: sgr(int(m[1]), int(m[2] or 0)), line)
    return out + "\x1b[0m" if MARK.search(line) else out


def visible(line):
    return MARK.sub("", line)


INNER = 68  # the box is INNER - 1 columns wide, its inside INNER - 3
MARGIN = " " * 5

# The bell in the box, 11 columns by 7 rows, for each screen. The graphics
# bells are block characters; the plain ones ASCII.
BELLS = {
    "asleep": [
        "    ▄▄▄  <13>z",
        "  ▄█████▄  <13>Z",
        "  ███████  ",
        "  ███████  ",
        " ▄███████▄ ",
        " ▀▀▀▀▀▀▀▀▀ ",
        "    ▀█▀    ",
    ],
    "unanswered": [
        "    ▄▄▄   <11>?",
        "  ▄█████▄  ",
        "  ███████ <11>?",
        "  ███████  ",
        " ▄███████▄ ",
        " ▀▀▀▀▀▀▀▀▀ ",
        "    ▀█▀    ",
    ],
    "ringing": [
        "    ▄▄▄    ",
        "<11>(<14> ▄█████▄ <11>)",
        "<11>((<14>███████<11>))",
        "<11>(<14> ███████ <11>)",
        " ▄███████▄ ",
        " ▀▀▀▀▀▀▀▀▀ ",
        "    ▀█▀    ",
    ],
}
PLAIN_BELLS = {
    "asleep": [
        "    _._  z ",
        "   /   \\  Z",
        "  |     |  ",
        "  |     |  ",
        " /       \\ ",
        "/_________\\",
        "    (_)    ",
    ],
    "unanswered": [
        "    _._   ?",
        "   /   \\   ",
        "  |     | ?",
        "  |     |  ",
        " /       \\ ",
        "/_________\\",
        "    (_)    ",
    ],
    "ringing": [
        "    _._    ",
        "(  /   \\  )",
        "(( |   | ))",
        "(  |   |  )",
        " /       \\ ",
        "/_________\\",
        "    (_)    ",
    ],
}

# The three screens: title, bell, colours (frame on background, title,
# text), and the text beside the bell (at most 7 lines of 50 columns).
SCREENS = {
    "NOPAGE": {
        "title": "SYSOP PAGER - CLOSED",
        "bell": "asleep",
        "frame": (11, 1), "title_colour": (14, 4), "text": (15, 1),
        "lines": [
            "Sorry, {sysop} is not taking pages at this hour.",
            "",
            "The pager keeps its own hours, which the sysop",
            "sets for each day of the week. Please leave",
            "{sysop} a comment from the main menu, or page",
            "again during paging hours.",
        ],
    },
    "NOCHAT": {
        "title": "NO ANSWER",
        "bell": "unanswered",
        "frame": (13, 5), "title_colour": (15, 1), "text": (15, 5),
        "lines": [
            "{sysop} could not take your page just now.",
            "",
            "Nobody came to the console keyboard this time.",
            "Leave {sysop} a message from the main menu and",
            "you will get an answer soon.",
        ],
    },
    "PAGENOW": {
        "title": "AFTER HOURS",
        "bell": "ringing",
        "frame": (14, 4), "title_colour": (15, 1), "text": (15, 4),
        "lines": [
            "Paging is closed at this hour, but your",
            "security level lets you ring {sysop}'s bell",
            "anyway.",
            "",
            "Please force a page only for something that",
            "cannot wait until paging hours.",
        ],
    },
}


def graphics_screen(screen, bbs, sysop):
    fg, bg = screen["frame"]
    tfg, tbg = screen["title_colour"]
    xfg, xbg = screen["text"]
    frame = f"<{fg}/{bg}>"
    text = f"<{xfg}/{xbg}>"
    shadow = "<8/0>"
    title = f"[ {screen['title']} ]"
    bell = BELLS[screen["bell"]]
    rows = [""]
    rows.append(f"{MARGIN}<8/0>░▒▓{frame}╔══<{tfg}/{tbg}>{title}{frame}"
                + "═" * (INNER - 5 - len(title)) + "╗")
    rows.append(f"{MARGIN}<8/0>   {frame}║{text}" + " " * (INNER - 3) + f"{frame}║{shadow}▓")
    body = [line.format(sysop=sysop) for line in screen["lines"]]
    body += [""] * (len(bell) - len(body))
    for picture, words in zip(bell, body):
        picture += " " * (11 - len(visible(picture)))
        pad = INNER - 3 - (len(visible(picture)) + 2 + len(words))
        assert pad >= 1, f"too long for the box: {words!r}"
        cell = f"<14/{xbg}>" + MARK.sub(lambda m: f"<{m[1]}/{xbg}>", picture)
        rows.append(f"{MARGIN}<8/0>   {frame}║{text} {cell}{text} {words}"
                    + " " * pad + f"{frame}║{shadow}▓")
    rows.append(f"{MARGIN}<8/0>   {frame}║{text}" + " " * (INNER - 3) + f"{frame}║{shadow}▓")
    rows.append(f"{MARGIN}<8/0>   {frame}╚" + "═" * (INNER - 3) + f"╝{shadow}▓")
    footer = f"{bbs}  ■  Bellhop sysop pager"
    rows.append(f"{MARGIN}<8/0>    ▀" + "▀" * (INNER - 3) + "▀")
    rows.append(f"{MARGIN}   <10/0>{footer.center(INNER - 1).rstrip()}")
    rows.append("")
    return [to_ansi(r) for r in rows]


def plain_screen(screen, bbs, sysop):
    title = f"[ {screen['title']} ]"
    bell = PLAIN_BELLS[screen["bell"]]
    rows = [""]
    rows.append(f"{MARGIN}   +--{title}" + "-" * (INNER - 5 - len(title)) + "+")
    rows.append(f"{MARGIN}   |" + " " * (INNER - 3) + "|")
    body = [line.format(sysop=sysop) for line in screen["lines"]]
    body += [""] * (len(bell) - len(body))
    for picture, words in zip(bell, body):
        cell = f" {picture}  {words}"
        assert len(cell) < INNER - 3, f"too long for the box: {words!r}"
        rows.append(f"{MARGIN}   |{cell.ljust(INNER - 3)}|")
    rows.append(f"{MARGIN}   |" + " " * (INNER - 3) + "|")
    rows.append(f"{MARGIN}   +" + "-" * (INNER - 3) + "+")
    rows.append(f"{MARGIN}   {(bbs + '  -  Bellhop sysop pager').center(INNER - 1)}")
    rows.append("")
    return rows


def encode(rows):
    data = "".join(row.rstrip(" ") + "\r\n" for row in rows)
    return data.encode("cp437")


def outputs():
    files = {}
    for folder, bbs, sysop in INSTALLATIONS:
        for name, screen in SCREENS.items():
            files[HERE / folder / name] = encode(plain_screen(screen, bbs, sysop))
            files[HERE / folder / (name + "G")] = encode(graphics_screen(screen, bbs, sysop))
    return files


def check_shape(path, data):
    """Under 80 columns and 23 lines; plain files plain ASCII."""
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", f"{path}: no CR LF at the end"
    lines = lines[:-1]
    assert len(lines) < 23, f"{path}: {len(lines)} lines"
    for line in lines:
        assert b"\r" not in line and b"\n" not in line, f"{path}: stray line end"
        shown = re.sub(rb"\x1b\[[0-9;]*m", b"", line)
        assert len(shown) < 80, f"{path}: a line of {len(shown)} columns"
        assert all(b >= 32 for b in shown), f"{path}: control byte"
        if not path.name.endswith("G"):
            assert b"\x1b" not in line and all(b < 127 for b in line), f"{path}: not plain"


def main():
    write_or_check(outputs(), HERE, "make_screens.py", __doc__, check_each=check_shape)


if __name__ == "__main__":
    main()
