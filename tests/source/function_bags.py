#!/usr/bin/env python3
"""Finds bags of std::function between the pages and the application's root.

A bag is a plain type whose members are callbacks the root fills in for a page: a member left
empty compiles and leaves a dead control, and a bag that also carries the context only
forwards to what the context already offers. A page takes the context, and a typed interface
(pure virtual, so that a missing implementation does not compile) for what the context does
not hold. Flagged, in app/:
- a class or struct without bases that holds a std::function member (or one of an alias of
  it) beside a member of the context, the router or the play intents;
- in the page folders, blocks, ui and shell: such a type named ...Actions, ...Context or
  ...Services that holds a std::function member.
A widget's callback to its owner (a member of a class with bases, a QObject, or of a plain
type with another name) is not a bag, nor is what a page builds for itself (NOT_BAGS).
Static members are global_slots.py's.

Usage: function_bags.py ROOT; exits 1 and lists each finding. The rules are first tried on a
sample, so a scan that no longer sees anything fails too.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_text import (ACCESS, function_pattern, strip_comments_and_strings,  # noqa: E402
                      without_groups)

NAMED_FOLDERS = {"browse", "screens", "library", "settings", "blocks", "ui", "shell"}
BAG_NAME = re.compile(r"(?:Actions|Context|Services)$")
CONTEXT_MEMBER = re.compile(r"\b(?:AppContext|Router|PlayIntents)\b")
TYPE_HEAD = re.compile(r"\b(class|struct)\s+(?:[A-Z_]+_EXPORT\s+)?([A-Za-z_]\w*)\s*(final\s*)?"
                       r"(:(?!:)[^{;]*)?\{")
ALIAS = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=\s*([^;]*);")


def body_end(code: str, i: int) -> int:
    """From an opening brace at i, the index of its closing one."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def aliases(codes) -> set:
    """Names that stand for a std::function, through any number of aliases."""
    found = set()
    while True:
        pattern = function_pattern(found)
        more = {m.group(1) for code in codes for m in ALIAS.finditer(code)
                if pattern.search(m.group(2))}
        if more <= found:
            return found
        found |= more


def data_members(body: str):
    """The data members' declarations at the body's own level (functions, nested types,
    statics, aliases and friends are not data members)."""
    flat = without_groups(body, "{", "}")
    for stmt in ACCESS.sub(" ", flat).split(";"):
        stmt = stmt.strip()
        if not stmt or re.match(r"(?:static|using|typedef|friend|enum|class|struct|union|"
                                r"template|Q_\w+|QML_\w+)\b", stmt):
            continue
        if "(" in without_groups(stmt, "<", ">").split("=")[0]:
            continue  # a function, a constructor or a macro
        yield stmt


def types(code: str):
    """(offset, qualified name, has bases or Q_OBJECT, data members, names of the types
    declared inside) of each class."""
    stack = []  # (end, name) of the classes around the current one
    for m in TYPE_HEAD.finditer(code):
        start = m.end() - 1
        while stack and stack[-1][0] < start:
            stack.pop()
        end = body_end(code, start)
        body = code[start + 1:end]
        name = "::".join([n for _, n in stack] + [m.group(2)])
        based = bool(m.group(4)) or re.search(r"\bQ_(?:OBJECT|GADGET)\b", body) is not None
        nested = set(re.findall(r"\b(?:class|struct)\s+([A-Za-z_]\w*)", body))
        yield m.start(), name, based, list(data_members(body)), nested
        stack.append((end, m.group(2)))


def findings_in(code: str, folder: str, holders):
    for offset, name, based, members, nested in types(code):
        # A type declared inside shadows an alias of the same name elsewhere.
        pattern = function_pattern(holders - nested)
        functions = [s for s in members if pattern.search(s)]
        if not functions:
            continue
        if based:
            continue  # a widget's or an object's own callbacks
        if any(CONTEXT_MEMBER.search(s) for s in members if s not in functions):
            yield offset, name, "holds callbacks beside the context it forwards to"
        elif folder in NAMED_FOLDERS and BAG_NAME.search(name.split("::")[-1]):
            yield offset, name, "is a bag of callbacks between a page and the root"


SAMPLE = """
using Opener = std::function<void(QString)>;
using Openers = Opener;
struct HomeActions {
  const AppContext* context = nullptr;
  std::function<void(const SearchResult&)> songTap;
};
struct ShelfActions {
  Openers open;
  static ShelfActions of(const AppContext& c);
};
class AppShell : public QWidget {
  Q_OBJECT
public:
  struct Services {
    std::function<QWidget*()> page{};
    int count = 0;
  };
  AppShell(Services s, const AppContext& ctx);
private:
  const AppContext& ctx_;
  std::function<void()> onClose_;
};
class Sheet : public QObject {
  Q_OBJECT
  Router* router_;
  std::function<void(int)> done_;
};
struct TileOptions {
  std::function<void()> tap;
  bool dense = false;
};
struct PlayerContext {
  PlayerController* player = nullptr;
  void run(std::function<void()> f) { std::function<void()> local; }
};
class PageHost {
public:
  virtual ~PageHost() = default;
  virtual void open(std::function<void()> then) = 0;
};
struct Plain {
  Router* router = nullptr;
  static std::function<void()> hook;
};
"""
SAMPLE_FOLDER = "blocks"
SAMPLE_FINDINGS = ["HomeActions", "ShelfActions", "AppShell::Services"]

# Plain types the rules take for bags that are a page's own, by file and name, with the reason.
NOT_BAGS = {
    ("app/blocks/entity_play.h", "PlayActions"):
        "a list page's own Play all, Radio and Surprise buttons, built by the page",
    ("app/screens/recent_play.h", "RecentPlayServices"):
        "the Home page's own look-ups on disk and in the catalogue, made by the page, "
        "replaced by tests",
}


# Bags still on their way out, by file and name, each with its reason; one that no longer
# exists fails the scan so that the list only shrinks.
KNOWN = {
}


def main(argv):
    sample = strip_comments_and_strings(SAMPLE)
    seen = [name for _, name, _ in findings_in(sample, SAMPLE_FOLDER, aliases([sample]))]
    if seen != SAMPLE_FINDINGS:
        print(f"the rules see {seen} in the sample, not {SAMPLE_FINDINGS}")
        return 1
    root = Path(argv[1])
    paths = sorted(p for p in (root / "app").rglob("*") if p.suffix in (".h", ".cpp"))
    codes = [strip_comments_and_strings(p.read_text(encoding="utf-8", errors="replace"))
             for p in paths]
    holders = aliases(codes)
    findings, known = [], set()
    for path, code in zip(paths, codes):
        rel = path.relative_to(root).as_posix()
        folder = path.relative_to(root / "app").parts[0]
        for offset, name, why in findings_in(code, folder, holders):
            if (rel, name) in KNOWN or (rel, name) in NOT_BAGS:
                known.add((rel, name))
                continue
            line = code.count("\n", 0, offset) + 1
            findings.append(f"{rel}:{line}: {name} {why}: hand the page the context and a "
                            f"typed interface instead")
    for rel, name in sorted((set(KNOWN) | set(NOT_BAGS)) - known):
        findings.append(f"{rel}: {name} is no longer a bag: take it off the known list")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
