#!/usr/bin/env python3
"""Finds std::function variables of the application that live for the whole process.

Such a slot is a hidden global: an empty one compiles and leaves a dead control, tests must
reset it, and whoever filled it last wins. A screen takes a typed service from whoever builds
it instead. Flagged, in headers and sources alike: a variable at namespace scope, or a static
one in a class or a function, whose type holds a std::function (alone, inside another type,
through an alias of it, or as a member of a class). Members, parameters, return types and
aliases are not slots.

Usage: global_slots.py ROOT; exits 1 and lists each finding. The rules are first tried on a
sample, so a scan that no longer sees anything fails too.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_text import (ACCESS, function_pattern, strip_comments_and_strings,  # noqa: E402
                      without_groups)

IDENT = re.compile(r"[A-Za-z_]\w*$")


def holds_function(stmt: str, holders) -> bool:
    return bool(function_pattern(holders).search(stmt))


def slot_name(stmt: str, scope: str, holders=frozenset()):
    """The variable stmt declares when it is a process-wide std::function slot, else None."""
    if not holds_function(stmt, holders):
        return None
    text = ACCESS.sub(" ", stmt).replace("::", "#")
    text = without_groups(without_groups(text, "<", ">"), "[", "]").strip()
    words = text.split()
    if not words or "(" in text or words[0] in ("using", "typedef", "friend", "return", "class",
                                                 "struct", "union", "enum"):
        return None
    if scope != "namespace" and "static" not in words:
        return None
    m = IDENT.search(text.rstrip("&* "))
    return m.group(0) if m and len(words) > 1 else None


def scope_of(stmt: str) -> str:
    head = without_groups(stmt, "<", ">")
    if re.search(r"\bnamespace\b", head) or re.search(r'\bextern\s*$', head.strip()):
        return "namespace"
    if re.search(r"\b(?:class|struct|union)\b", head) and "(" not in head and "=" not in head:
        return "type"
    return "code"


def type_name(stmt: str):
    """The name of the class stmt opens (the last word before its bases), else None."""
    head = without_groups(ACCESS.sub(" ", stmt), "<", ">")
    m = re.search(r"\b(?:class|struct|union)\s+([\w\s]*?)\s*(?:\bfinal\s*)?(?::(?!:)[^{]*)?$",
                  head.strip())
    words = m.group(1).split() if m else []
    return words[-1] if words else None


BRACES = re.compile(r"[{}]")
MARKS = re.compile(r"[(){};=]")
INIT_END = re.compile(r"[{;}]")


def skip_balanced(code: str, i: int) -> int:
    """From an opening brace at i, the index just past its closing one."""
    depth = 0
    for m in BRACES.finditer(code, i):
        depth += 1 if m.group(0) == "{" else -1
        if depth == 0:
            return m.end()
    return len(code)


def first_char(code: str, i: int) -> int:
    while i < len(code) and code[i].isspace():
        i += 1
    return i


def member_kind(stmt: str, holders):
    """For a statement in a class: "function" or "other" for a data member, else None."""
    stmt = ACCESS.sub(" ", stmt).strip()
    if not stmt or "(" in without_groups(stmt, "<", ">") or \
            re.match(r"(?:static|using|typedef|friend|enum|class|struct|union)\b", stmt):
        return None
    pointer = re.search(r"[*&]\s*[A-Za-z_]\w*\s*$", stmt)
    return "function" if holds_function(stmt, holders) and not pointer else "other"


def scan(code: str, holders=frozenset()):
    """The slots code declares, as (offset, name), and the holders it declares: aliases of a
    std::function and bags (classes whose data members all hold one). Comments and strings
    are blanked."""
    code = re.sub(r"(?m)^[ \t]*#.*$", lambda m: " " * len(m.group(0)), code)
    found, bags = [], set()
    for m in re.finditer(r"\busing\s+([A-Za-z_]\w*)\s*=\s*([^;]*);", code):
        if holds_function(m.group(2), holders):
            bags.add(m.group(1))
    # per scope: its kind, and for a class its name and the kinds of its data members
    scopes, start, parens, i = [("namespace", None, set())], 0, 0, 0

    def statement(stmt):
        name = slot_name(stmt, scopes[-1][0], holders)
        if name:
            found.append((first_char(code, start), name))
        if scopes[-1][0] == "type":
            kind = member_kind(stmt, holders)
            if kind:
                scopes[-1][2].add(kind)

    while True:
        m = MARKS.search(code, i)
        if not m:
            break
        i, ch = m.start(), m.group(0)
        if ch == "(":
            parens += 1
        elif ch == ")":
            parens = max(0, parens - 1)
        elif parens:
            pass
        elif ch in ";=":
            statement(code[start:i])
            if ch == "=":  # the initialiser, lambdas and all, up to the statement's end
                while True:
                    end = INIT_END.search(code, i + 1)
                    i = end.start() if end else len(code)
                    if i < len(code) and code[i] == "{":
                        i = skip_balanced(code, i) - 1
                        continue
                    break
                if i < len(code) and code[i] == "}":  # an enumerator's value: the scope ends
                    continue
            start = i + 1
        elif ch == "{":
            stmt = code[start:i]
            kind = scope_of(stmt)
            body = re.search(r"\)\s*(?:(?:const|override|final|noexcept|mutable|&)\s*)*$", stmt)
            if kind == "code" and not body and \
                    (slot_name(stmt, scopes[-1][0], holders) or scopes[-1][0] == "type"):
                statement(stmt)  # a braced variable or member
                i = skip_balanced(code, i) - 1
            else:
                scopes.append((kind, type_name(stmt) if kind == "type" else None, set()))
            start = i + 1
        elif ch == "}":
            if len(scopes) > 1:
                kind, name, members = scopes.pop()
                if name and members == {"function"}:
                    bags.add(name)
            start = i + 1
        i += 1
    return found, bags


def slots(code: str, holders=frozenset()):
    return scan(code, holders)[0]


SAMPLE = """
#pragma once
namespace a {
inline std::function<bool(const QUrl&)> opener;
extern std::function<void()> done;
inline QList<std::function<void(int)>> many;
std::function<void()> braced{};
using Fn = std::function<void()>;
std::function<void()> make();
QString freeName(const QString& p, const std::function<bool(const QString&)>& exists);
struct Hooks {
  static inline std::function<void(QString path)> onPath = [](QString) { if (x) { } };
  std::function<void()> member;
  static std::function<void()> made(int n);
  void run(std::function<void()> f) { static std::function<void()> kept; }
  void over() const override { static std::function<void()> keptToo; }
public:
  static std::map<int, std::function<void()>> table;
};
enum class E { one = 1, two = 2 };
inline std::function<void()> afterEnum;
template <class T>
class Holder : public Base<T> {
  Q_OBJECT
  static inline std::atomic<T*> current_ = nullptr;
  Holder& operator=(const Holder&) = delete;
};
using Opener = std::function<void(const QStringList&)>;
struct Bag {
  Opener open;
  std::function<QCoro::Task<void>(QString dir)> clean;
  std::function<void()> close{};
  static Bag& made();
  void run() { std::function<void()> local; }
};
struct Plain {
  void run() { std::function<void()> local; }
  Bag* bag = nullptr;
};
Opener& openerSlot() { static Opener kept2; return kept2; }
Bag& bag() { static Bag theBag; return theBag; }
static Plain plain;
void use(Bag b) { Bag onStack; }
}  // namespace a
namespace {
Bag gBag;
}  // namespace
"""
SAMPLE_SLOTS = ["opener", "done", "many", "braced", "onPath", "kept", "keptToo", "table",
                "afterEnum",
                "kept2", "theBag", "gBag"]


# Slots kept on purpose, by file and name, each with its reason; one that no longer exists fails
# the scan so that the list only shrinks.
KNOWN = {
    ("app/engine/quaven_audio.cpp", "options"):
        "how every thread's engine binding resolves and logs: the binding is per thread, pool "
        "threads included, so its options are the process's",
}


class Sources:
    """The raw texts, and each one blanked of comments and strings once it is asked for (the
    blanking is most of the time a scan takes; a text naming no holder needs none)."""

    def __init__(self, texts):
        self.texts = texts
        self.blanked = {}

    def matching(self, pattern):
        for i, text in enumerate(self.texts):
            if pattern.search(text):
                if i not in self.blanked:
                    self.blanked[i] = strip_comments_and_strings(text)
                if pattern.search(self.blanked[i]):
                    yield i, self.blanked[i]


def all_holders(sources):
    """Holder names over all sources, until an alias or bag of one adds none."""
    holders = frozenset()
    while True:
        found = sources.matching(function_pattern(holders))
        more = set().union(*(scan(code, holders)[1] for _, code in found))
        if more <= holders:
            return holders
        holders = holders | more


def main(argv):
    sample = strip_comments_and_strings(SAMPLE)
    found = [name for _, name in slots(sample, all_holders(Sources([SAMPLE])))]
    if found != SAMPLE_SLOTS:
        print(f"the rules see {found} in the sample, not {SAMPLE_SLOTS}")
        return 1
    root = Path(argv[1])
    paths = sorted(p for p in (root / "app").rglob("*") if p.suffix in (".h", ".cpp"))
    sources = Sources([p.read_text(encoding="utf-8", errors="replace") for p in paths])
    holders = all_holders(sources)
    findings, known = [], set()
    for index, code in sources.matching(function_pattern(holders)):
        path = paths[index]
        for offset, name in slots(code, holders):
            if (path.relative_to(root).as_posix(), name) in KNOWN:
                known.add((path.relative_to(root).as_posix(), name))
                continue
            line = code.count("\n", 0, offset) + 1
            findings.append(f"{path.relative_to(root)}:{line}: {name} is a process-wide "
                            f"std::function slot: hand a typed service to whoever needs it")
    for path, name in sorted(set(KNOWN) - known):
        findings.append(f"{path}: {name} is no longer a slot: take it off the known list")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
