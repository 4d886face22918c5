#!/usr/bin/env python3
"""Finds includes that go up the order of the application's folders, or across the pages.

A folder of app/ may use the folders before it, never those after it:
platform, ui, l10n -> engine, persistence -> catalogue -> sync -> playback
-> player, visualizers -> blocks -> browse, screens, library, settings -> shell.
Folders of one step may use each other, except the page folders: what two of them use lives
in blocks, below them all. A lower folder reaches a higher one through a typed service it is
handed, never through an include.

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
    ("blocks",),
    ("browse", "screens", "library", "settings"),
    ("shell",),
]
RANK = {folder: step for step, folders in enumerate(ORDER) for folder in folders}
# Folders that may not include one another although they share a step.
APART = {"browse", "screens", "library", "settings"}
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


def refused(folder: str, to: str) -> bool:
    return RANK[to] > RANK[folder] or (to != folder and {to, folder} <= APART)


# (folder, included folder, refused), tried first so that rules that no longer refuse fail.
SAMPLE = [("browse", "screens", True), ("settings", "library", True), ("blocks", "browse", True),
          ("player", "blocks", True), ("browse", "blocks", False), ("screens", "screens", False),
          ("shell", "library", False), ("ui", "l10n", False)]


def findings(root: Path):
    for path, number, folder, to, line in includes(root):
        if refused(folder, to):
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
    wrong = [(f, t) for f, t, want in SAMPLE if refused(f, t) != want]
    if wrong:
        print(f"the rules judge these includes wrongly: {wrong}")
        return 1
    found = list(findings(root))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
