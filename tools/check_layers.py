#!/usr/bin/env python3
"""Checks that the #includes of the sources follow the layers.

Calls go one way, door -> kit -> drivers -> platform, and inside the platform
the host bridges sit on top: nothing but a program's main.cpp (which wires the
host) includes platform/host/ from above it. RULES names, for each folder of
sources, the folders whose headers it may include besides its own; a file
belongs to the longest folder of RULES that holds it. A new folder of sources
needs its line here, and the check fails until it has one.

Tests, benchmarks and fuzz targets reach into every layer and are not checked.

Usage: check_layers.py [source root]; prints each include that breaks a rule
and exits 1 when there is one.
"""

import pathlib
import re
import sys

PLATFORM_BELOW_HOST = [
    "platform/console_protocol",
    "platform/replace",
    "platform",
    "platform/pc",
    "platform/bios",
    "platform/dos",
    "platform/runtime",
]
KIT = ["kit/startup", "kit/services"]

RULES = {
    # The machine core is built with its parts: the PC's chips, BIOS and DOS.
    "platform": ["platform/pc", "platform/bios", "platform/dos"],
    "platform/pc": ["platform"],
    "platform/bios": ["platform"],
    "platform/dos": ["platform", "platform/bios", "platform/pc", "platform/replace"],
    "platform/runtime": ["platform", "platform/bios", "platform/dos"],
    "platform/host": PLATFORM_BELOW_HOST,
    # Viewers link it alone: it includes nothing of the project.
    "platform/console_protocol": [],
    # TOGGLER links it alone: it includes nothing of the project.
    "platform/replace": [],
    "drivers": PLATFORM_BELOW_HOST,
    "kit/startup": PLATFORM_BELOW_HOST + ["drivers"] + KIT,
    "kit/services": PLATFORM_BELOW_HOST + ["drivers"] + KIT,
    "kit/extras": PLATFORM_BELOW_HOST + ["drivers"] + KIT,
    "door": PLATFORM_BELOW_HOST + ["drivers"] + KIT,
    "toggler": PLATFORM_BELOW_HOST,
    # The viewer program stands on the host side of the platform.
    "console": PLATFORM_BELOW_HOST + ["platform/host", "web"],
    "examples/kitdemo": PLATFORM_BELOW_HOST + ["drivers"] + KIT + ["kit/extras"],
    # The web console is a host program beside the doors, never inside a
    # machine: it draws their screens and speaks to their consoles.
    "web": PLATFORM_BELOW_HOST + ["platform/host"],
}

# Folders that hold no sources of a layer.
UNCHECKED = ["tests", "bench", "fuzz", "tools", "docs", "examples", "build", "node_modules"]

# Includes that break a rule today and are on their way out, each with why it
# is still here. An entry that no longer matches is reported, to be removed.
KNOWN = {
    ("kit/services/alert_text.cpp", "platform/host/cp437.h"):
        "the CP437 glyph table still lives with the host's terminal code",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".h", ".cpp"}


def folder_of(path):
    """The longest folder of RULES that holds `path`, or None."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in RULES:
            return folder
        parts.pop()
    return None


def sources(root):
    """The .h and .cpp files below the root's folders, build trees left out."""
    for top in sorted(p for p in root.iterdir() if p.is_dir()):
        if top.name.startswith(".") or top.name.startswith("build"):
            continue
        for path in sorted(top.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    seen_known = set()
    for path in sources(root):
        rel = path.relative_to(root).as_posix()
        top = rel.split("/")[0]
        folder = folder_of(rel)
        if folder is None:
            if top not in UNCHECKED and not any(rel.startswith(u + "/") for u in UNCHECKED):
                problems.append(f"{rel}: its folder has no rule in tools/check_layers.py")
            continue
        program = path.name == "main.cpp"
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            included = m.group(1)
            target = folder_of(included)
            if target is None and included.split("/")[0] in ("tests", "bench", "fuzz"):
                problems.append(f"{rel}:{number}: includes {included} (test code)")
                continue
            if target is None or target == folder or target in RULES[folder]:
                continue
            if program and target == "platform/host":
                continue  # a program wires the host
            if (rel, included) in KNOWN:
                seen_known.add((rel, included))
                continue
            problems.append(f"{rel}:{number}: {folder} may not include {included}")
    for stale in sorted(set(KNOWN) - seen_known):
        print(f"note: {stale[0]} no longer includes {stale[1]}: remove it from KNOWN")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
