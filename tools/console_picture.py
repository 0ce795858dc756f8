#!/usr/bin/env python3
"""Draws the sysop's console during a page as an SVG picture.

Runs the real bellhop on a fresh copy of the PCBoard 14 example (node 2,
REMOTE.CFG) in a private tmux server whose one pane is 80x25, the PC's text
screen. This script is the caller: it connects to the door's listener on
127.0.0.1, answers "Y", gives a reason and lets the console ring; then it
presses SPACE at the console as the sysop, and both sides type a line of
chat. The pane is captured with its colours (tmux capture-pane -e) and drawn
as a grid of 80x25 cells in the sixteen PC colours, each cell holding the
CP437 glyph the pane shows. Then Esc ends the chat and the door closes.

    python3 tools/console_picture.py [--build DIR] [--out FILE] [--ansi FILE]

Needs tmux and a built bellhop (make build); the standard library only. The
picture shows the time of day it was made at.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

COLUMNS = 80
ROWS = 25

REASON = "Downloads stall at 90%"
SYSOP_LINE = "Hi Marisol! Which file?"
CALLER_LINE = "NODEDIFF.Z51, the new nodelist diff. It stops at 90% every time."

# The PC's sixteen text colours, by attribute nibble.
PC_COLOURS = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]
# ANSI numbers its eight colours red-first, the PC blue-first.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FG = 7
DEFAULT_BG = 0

# One cell, in pixels; the font fills it without overlapping the next one.
CELL_W = 9
CELL_H = 18
FONT_SIZE = 15
BASELINE = 14
MARGIN = 8

# Block elements are drawn as rectangles, so they fill their cell whatever
# the font: (x, y, width, height) as fractions of the cell, and opacity.
BLOCKS = {
    "\u2588": (0, 0, 1, 1, 1.0),     # full block
    "\u2580": (0, 0, 1, 0.5, 1.0),   # upper half
    "\u2584": (0, 0.5, 1, 0.5, 1.0),  # lower half
    "\u258c": (0, 0, 0.5, 1, 1.0),   # left half
    "\u2590": (0.5, 0, 0.5, 1, 1.0),  # right half
    "\u2591": (0, 0, 1, 1, 0.25),    # light shade
    "\u2592": (0, 0, 1, 1, 0.5),     # medium shade
    "\u2593": (0, 0, 1, 1, 0.75),    # dark shade
}


class Cell:
    __slots__ = ("char", "fg", "bg", "blink")

    def __init__(self, char=" ", fg=DEFAULT_FG, bg=DEFAULT_BG, blink=False):
        self.char = char
        self.fg = fg
        self.bg = bg
        self.blink = blink


# ---------------------------------------------------------------------------
# Colours of the capture.

def nearest_pc_colour(r, g, b):
    def distance(index):
        h = PC_COLOURS[index]
        pr, pg, pb = int(h[1:3], 16), int(h[3:5], 16), int(h[5:7], 16)
        return (pr - r) ** 2 + (pg - g) ** 2 + (pb - b) ** 2
    return min(range(16), key=distance)


def xterm_256_rgb(n):
    if n < 16:
        return None
    if n >= 232:
        v = 8 + (n - 232) * 10
        return v, v, v
    n -= 16
    steps = [0, 95, 135, 175, 215, 255]
    return steps[n // 36], steps[(n // 6) % 6], steps[n % 6]


class Pen:
    """The SGR state while a captured line is read."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # None: the pane's default
        self.bg = None
        self.bold = False
        self.blink = False
        self.reverse = False

    def extended(self, params, i):
        """A 38/48 colour at params[i]; the PC colour and the next index."""
        if i + 1 < len(params) and params[i + 1] == 5 and i + 2 < len(params):
            n = params[i + 2]
            rgb = xterm_256_rgb(n)
            if rgb is None:
                return ANSI_TO_PC[n & 7] + (n & 8), i + 3
            return nearest_pc_colour(*rgb), i + 3
        if i + 1 < len(params) and params[i + 1] == 2 and i + 4 < len(params):
            return nearest_pc_colour(*params[i + 2:i + 5]), i + 5
        return None, len(params)

    def apply(self, text):
        params = [int(p) if p else 0 for p in text.split(";")] if text else [0]
        i = 0
        while i < len(params):
            p = params[i]
            i += 1
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
            elif p in (5, 6):
                self.blink = True
            elif p == 25:
                self.blink = False
            elif p == 7:
                self.reverse = True
            elif p == 27:
                self.reverse = False
            elif 30 <= p <= 37:
                self.fg = ANSI_TO_PC[p - 30]
            elif 90 <= p <= 97:
                self.fg = ANSI_TO_PC[p - 90] + 8
            elif p == 39:
                self.fg = None
            elif 40 <= p <= 47:
                self.bg = ANSI_TO_PC[p - 40]
            elif 100 <= p <= 107:
                self.bg = ANSI_TO_PC[p - 100] + 8
            elif p == 49:
                self.bg = None
            elif p in (38, 48):
                colour, i = self.extended(params, i - 1)
                if colour is not None:
                    if p == 38:
                        self.fg = colour
                    else:
                        self.bg = colour

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        # Bold brightens, as the PC's intensity bit does.
        if self.bold and fg < 8:
            fg += 8
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg


SEQUENCE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


def parse_capture(text):
    """The pane's rows of cells from capture-pane -e -p output."""
    rows = []
    pen = Pen()
    for line in text.split("\n")[:ROWS]:
        cells = []
        pos = 0
        while pos < len(line):
            m = SEQUENCE.match(line, pos)
            if m:
                if m.group(2) == "m":
                    pen.apply(m.group(1).replace(":", ";"))
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            if ch < " ":
                continue
            fg, bg = pen.colours()
            cells.append(Cell(ch, fg, bg, pen.blink))
        # What tmux leaves off at the end of a line is blank in the colour
        # the line ended with.
        fg, bg = pen.colours()
        while len(cells) < COLUMNS:
            cells.append(Cell(" ", fg, bg))
        rows.append(cells[:COLUMNS])
    while len(rows) < ROWS:
        rows.append([Cell() for _ in range(COLUMNS)])
    return rows


# ---------------------------------------------------------------------------
# The picture.

def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def runs(cells, key):
    """Runs of neighbouring cells with the same key: (start, end, key)."""
    start = 0
    for i in range(1, len(cells) + 1):
        if i == len(cells) or key(cells[i]) != key(cells[start]):
            yield start, i, key(cells[start])
            start = i


BLINK = ('<animate attributeName="opacity" values="1;0" dur="1.07s" '
         'calcMode="discrete" repeatCount="indefinite"/>')


def render_svg(rows, cursor, title):
    width = COLUMNS * CELL_W + 2 * MARGIN
    height = ROWS * CELL_H + 2 * MARGIN
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" role="img" aria-label="{escape(title)}">',
        f"<title>{escape(title)}</title>",
        f'<rect width="{width}" height="{height}" fill="#000000"/>',
        f'<g font-family="\'DejaVu Sans Mono\', \'Liberation Mono\', Consolas, Menlo, '
        f'monospace" font-size="{FONT_SIZE}" xml:space="preserve">',
    ]
    for y, cells in enumerate(rows):
        top = MARGIN + y * CELL_H
        for start, end, bg in runs(cells, lambda c: c.bg):
            if bg == DEFAULT_BG:
                continue
            out.append(f'<rect x="{MARGIN + start * CELL_W}" y="{top}" '
                       f'width="{(end - start) * CELL_W}" height="{CELL_H}" '
                       f'fill="{PC_COLOURS[bg]}"/>')
        for x, cell in enumerate(cells):
            block = BLOCKS.get(cell.char)
            if not block:
                continue
            bx, by, bw, bh, opacity = block
            rect = (f'<rect x="{MARGIN + (x + bx) * CELL_W:g}" y="{top + by * CELL_H:g}" '
                    f'width="{bw * CELL_W:g}" height="{bh * CELL_H:g}" '
                    f'fill="{PC_COLOURS[cell.fg]}"'
                    + (f' fill-opacity="{opacity}"' if opacity < 1 else ""))
            out.append(rect + (f">{BLINK}</rect>" if cell.blink else "/>"))
        text_cells = [c if c.char not in BLOCKS else Cell(" ", c.fg, c.bg) for c in cells]
        for start, end, (fg, blink) in runs(text_cells, lambda c: (c.fg, c.blink)):
            text = "".join(c.char for c in text_cells[start:end])
            if not text.strip():
                continue
            # Leading and trailing blanks need no glyphs; the run keeps its
            # place in the grid by its first column and its length.
            lead = len(text) - len(text.lstrip(" "))
            text = text.strip(" ")
            x = MARGIN + (start + lead) * CELL_W
            element = (f'<text x="{x}" y="{top + BASELINE}" fill="{PC_COLOURS[fg]}" '
                       f'textLength="{len(text) * CELL_W}" lengthAdjust="spacingAndGlyphs">'
                       f"{escape(text)}")
            out.append(element + (BLINK if blink else "") + "</text>")
    if cursor is not None:
        cx, cy = cursor
        if 0 <= cx < COLUMNS and 0 <= cy < ROWS:
            # The PC's cursor: a blinking underline in the cell's colour.
            fg = rows[cy][cx].fg
            out.append(f'<rect x="{MARGIN + cx * CELL_W}" y="{MARGIN + cy * CELL_H + CELL_H - 4}" '
                       f'width="{CELL_W}" height="2" fill="{PC_COLOURS[fg]}">{BLINK}</rect>')
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# The run.

class Tmux:
    def __init__(self, workdir):
        self.socket = f"portico-picture-{os.getpid()}"
        self.config = os.path.join(workdir, "tmux.conf")
        with open(self.config, "w") as f:
            # All 25 rows are the pane's; no status line of tmux's own.
            f.write("set -g status off\nset -g default-terminal tmux-256color\n")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-L", self.socket, "-f", self.config, *args],
                              check=check, capture_output=True, text=True)

    def start(self, command):
        self.run("new-session", "-d", "-s", "picture", "-x", str(COLUMNS), "-y", str(ROWS),
                 command)

    def pane(self, colours=False):
        args = ["capture-pane", "-p", "-t", "picture"]
        if colours:
            args.insert(2, "-e")
        return self.run(*args).stdout

    def cursor(self):
        text = self.run("display-message", "-p", "-t", "picture",
                        "#{cursor_x} #{cursor_y}").stdout.split()
        return int(text[0]), int(text[1])

    def size(self):
        text = self.run("display-message", "-p", "-t", "picture",
                        "#{pane_width} #{pane_height}").stdout.split()
        return int(text[0]), int(text[1])

    def keys(self, *keys, literal=False):
        self.run("send-keys", "-t", "picture", *(["-l"] if literal else []), *keys)

    def alive(self):
        return self.run("has-session", "-t", "picture", check=False).returncode == 0

    def stop(self):
        self.run("kill-server", check=False)


def wait_for(tmux, test, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not tmux.alive():
            break
        screen = tmux.pane()
        if test(screen):
            return screen
        time.sleep(0.05)
    raise SystemExit(f"console_picture: the console never showed {what}\n"
                     + (tmux.pane() if tmux.alive() else "(the door has ended)"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, tmux, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            if not tmux.alive():
                break
            time.sleep(0.05)
    raise SystemExit("console_picture: the door's listener never answered")


def drain(caller):
    """Reads what the door sends the caller, so its output never backs up."""
    try:
        while caller.recv(4096):
            pass
    except OSError:
        pass


def rings(screen):
    """How many dots the ringing has drawn so far."""
    m = re.search(r"Paging Sysop \(Press SPACE to abort\) (\.*)", screen)
    return len(m.group(1)) if m else 0


def walk_page(bellhop, example, workdir):
    install = os.path.join(workdir, "pcboard14")
    shutil.copytree(example, install)
    port = free_port()
    tmux = Tmux(workdir)
    env = {
        "PORTICO_COM1": f"listen:127.0.0.1:{port}",
        "PORTICO_COM2": "none",
        "PORTICO_CONSOLE": "tty",
        "PORTICO_DRIVES": f"C={install}",
    }
    settings = " ".join(f"{k}={v}" for k, v in env.items())
    tmux.start(f"cd '{install}' && exec env {settings} '{bellhop}' REMOTE.CFG")
    try:
        if tmux.size() != (COLUMNS, ROWS):
            raise SystemExit(f"console_picture: the pane is not {COLUMNS}x{ROWS}")
        caller = connect(port, tmux)
        threading.Thread(target=drain, args=(caller,), daemon=True).start()
        wait_for(tmux, lambda s: "Do you wish to page" in s, "the first question")
        caller.sendall(b"Y\r")
        wait_for(tmux, lambda s: "What is your reason" in s, "the reason question")
        caller.sendall(REASON.encode("ascii") + b"\r")
        wait_for(tmux, lambda s: rings(s) >= 6, "six rings", seconds=30)
        tmux.keys("Space")
        wait_for(tmux, lambda s: "Sysop started chat" in s, "the chat")
        tmux.keys(SYSOP_LINE, literal=True)
        tmux.keys("Enter")
        wait_for(tmux, lambda s: SYSOP_LINE in s, "the sysop's line")
        caller.sendall(CALLER_LINE.encode("ascii"))
        wait_for(tmux, lambda s: CALLER_LINE in s, "the caller's line")
        time.sleep(0.2)  # the cursor settles after the last echo
        capture = tmux.pane(colours=True)
        cursor = tmux.cursor()
        tmux.keys("Escape")
        deadline = time.monotonic() + 20
        while tmux.alive() and time.monotonic() < deadline:
            time.sleep(0.1)
        caller.close()
        return capture, cursor
    finally:
        tmux.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder holding bellhop (default: build)")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "console.svg"),
                        help="the picture to write (default: docs/console.svg)")
    parser.add_argument("--ansi", help="also keep the pane as tmux captured it")
    args = parser.parse_args()

    bellhop = os.path.abspath(os.path.join(args.build, "bellhop"))
    if not os.access(bellhop, os.X_OK):
        sys.exit(f"console_picture: no {bellhop}; run make build first")
    if shutil.which("tmux") is None:
        sys.exit("console_picture: tmux is not installed")

    with tempfile.TemporaryDirectory(prefix="console-picture-") as workdir:
        capture, cursor = walk_page(bellhop, os.path.join(ROOT, "examples", "pcboard14"),
                                    workdir)
    if args.ansi:
        with open(args.ansi, "w", encoding="utf-8") as f:
            f.write(capture)
    title = "BELLHOP on the sysop's console: a page answered, the chat under way"
    svg = render_svg(parse_capture(capture), cursor, title)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(svg)
    print(f"console_picture: wrote {os.path.relpath(args.out)}")


if __name__ == "__main__":
    main()
