#!/usr/bin/env python3
"""Finds two different classes or structs that share one name at namespace scope.

Outside an anonymous namespace a class has external linkage: two of one name anywhere in the
program are one class to the linker, which keeps one copy of each inline member (a destructor,
say) for both, and the other type's objects then die by the wrong code. Types in an anonymous
namespace are private to their file, but the unity build compiles a target's sources a few to
one unit: two such types of one name in one target meet the day a batch takes both files.

Usage: one_name_one_class.py ROOT [--targets FILE] [FOLDER...]; exits 1 and lists each name
with its places. FILE holds "target<TAB>source" lines; without it, anonymous namespaces go
unchecked.
"""
import re
import sys
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_text import strip_comments_and_strings  # noqa: E402


def blank_preprocessor(code: str) -> str:
    """Blanks preprocessor lines (and their continuations), keeping line breaks."""
    out, continued = [], False
    for line in code.split("\n"):
        directive = continued or line.lstrip().startswith("#")
        continued = directive and line.rstrip().endswith("\\")
        out.append(" " * len(line) if directive else line)
    return "\n".join(out)


# The head of a class definition: the key, attributes or export macros, the name, then
# "final" and bases. Qualified names and specialisations (a "::" or "<") are no new class.
CLASS_HEAD = re.compile(
    r"\b(?:class|struct|union)\s+"
    r"(?:(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\)|[A-Za-z_]\w*)\s+)*?"
    r"([A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:)[^;{}]*)?$")
NAMESPACE_HEAD = re.compile(r"(?:^|[\s;{}])(?:inline\s+)?namespace\s*([\w:]*)\s*$")


def head_before(code: str, brace: int) -> str:
    """The text of the statement that the brace at index brace opens."""
    start = max(code.rfind(c, 0, brace) for c in ";{}") + 1
    return code[start:brace].strip()


def namespace_classes(code: str):
    """Yields (qualified name, offset, anonymous) of each class defined at namespace scope."""
    # Each open brace's scope: ("ns", name or None for anonymous) or ("other", None).
    stack = []
    for m in re.finditer(r"[{}]", code):
        if m.group() == "}":
            if stack:
                stack.pop()
            continue
        head = head_before(code, m.start())
        at_namespace_scope = all(kind == "ns" for kind, _ in stack)
        ns = NAMESPACE_HEAD.search(head)
        if at_namespace_scope and ns:
            stack.append(("ns", ns.group(1) or None))
            continue
        if at_namespace_scope and re.fullmatch(r"extern\s*", head):
            stack.append(("ns", ""))  # extern "C" {, its string blanked: no scope of its own
            continue
        cls = CLASS_HEAD.search(head)
        if at_namespace_scope and cls and not re.search(r"\benum\s+(?:class|struct)\s", head):
            before = head[: cls.start()].rstrip()
            # Only a template header, a macro's closing parenthesis or "typedef" may precede.
            if not before or before.endswith((">", ")")) or before.endswith("typedef"):
                names = [name for _, name in stack if name]
                anonymous = any(kind == "ns" and name is None for kind, name in stack)
                yield "::".join(names + [cls.group(1)]), m.start(), anonymous
        stack.append(("other", None))


def read_targets(path: str):
    """Maps each source's absolute path to the unity-built targets that compile it."""
    targets = defaultdict(list)
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if "\t" in line:
            target, source = line.split("\t", 1)
            targets[str(Path(source).resolve())].append(target)
    return targets


def twice(places):
    """Whether the places lie in more than one file (one file may define a type per branch)."""
    return len({p.rsplit(":", 1)[0] for p in places}) > 1


def main(argv):
    args = argv[1:]
    targets = {}
    if "--targets" in args:
        at = args.index("--targets")
        targets = read_targets(args[at + 1])
        del args[at : at + 2]
    root = Path(args[0])
    folders = args[1:] or ["app", "host", "quaven_audio"]
    external = defaultdict(list)  # name -> places
    private = defaultdict(list)   # (target, name) -> places
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            code = blank_preprocessor(strip_comments_and_strings(
                path.read_text(encoding="utf-8", errors="replace")))
            in_targets = targets.get(str(path.resolve()), [])
            for name, offset, anonymous in namespace_classes(code):
                place = f"{path.relative_to(root)}:{code.count(chr(10), 0, offset) + 1}"
                if not anonymous:
                    external[name].append(place)
                    continue
                for target in in_targets:
                    private[(target, name)].append(place)
    findings = []
    for name, places in sorted(external.items()):
        if twice(places):
            findings.append(f"class {name} is defined twice with external linkage: rename one "
                            f"(or put a file's own type in an anonymous namespace)\n  "
                            + "\n  ".join(places))
    for (target, name), places in sorted(private.items()):
        if twice(places):
            findings.append(f"class {name} is defined in the anonymous namespaces of two sources "
                            f"of {target}, which one unity unit may join: rename one\n  "
                            + "\n  ".join(places))
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
