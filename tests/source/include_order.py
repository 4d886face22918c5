#!/usr/bin/env python3
"""Finds includes that go up the order of the application's folders.

A folder of app/ may use the folders before it, never those after it:
platform, ui, l10n -> engine, persistence -> catalogue -> sync -> playback
-> player, visualizers -> browse, screens, library, settings -> shell.
Folders of one step may use each other. A lower folder reaches a higher one through a
hook object defined low and filled at start-up, never through an include.

Usage: include_order.py ROOT; exits 1 and lists each finding.
       include_order.py --counts ROOT; prints how often each folder includes another of its
       own step, one "from -> to: count" a line.
"""
import re
import sys
from pathlib import Path

ORDER = [
    ("platform", "ui", "l10n"),
    ("engine", "persistence"),
    ("catalogue",),
    ("sync",),
    ("playback",),
    ("player", "visualizers"),
    ("browse", "screens", "library", "settings"),
    ("shell",),
]
RANK = {folder: step for step, folders in enumerate(ORDER) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def includes(root: Path):
    """(path, line number, folder, included folder, line) of each include between app folders."""
    app = root / "app"
    for path in sorted(app.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(app).parts[0]
        if folder not in RANK:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) in RANK:
                yield path, number, folder, m.group(1), line.strip()


def findings(root: Path):
    for path, number, folder, to, line in includes(root):
        if RANK[to] > RANK[folder]:
            yield f"{path.relative_to(root)}:{number}: {folder} includes {to}: {line}"


def sideways(root: Path):
    """How often each folder includes another folder of its own step."""
    counts = {}
    for _, _, folder, to, _ in includes(root):
        if to != folder and RANK[to] == RANK[folder]:
            counts[(folder, to)] = counts.get((folder, to), 0) + 1
    return counts


def main(argv):
    counts = len(argv) == 3 and argv[1] == "--counts"
    if len(argv) != 2 and not counts:
        print(__doc__)
        return 2
    root = Path(argv[-1])
    if not (root / "app").is_dir():
        print(f"no app folder under {root}")
        return 2
    if counts:
        for (folder, to), n in sorted(sideways(root).items()):
            print(f"{folder} -> {to}: {n}")
        return 0
    found = list(findings(root))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
