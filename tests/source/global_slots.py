#!/usr/bin/env python3
"""Finds std::function variables of the application's headers that live for the whole process.

Such a slot is a hidden global: an empty one compiles and leaves a dead control, tests must
reset it, and whoever filled it last wins. A screen takes a typed service from whoever builds
it instead. Flagged: a std::function variable (alone or inside another type) at namespace
scope, and a static one in a class or a function. Members, parameters, return types and
aliases are not slots.

Usage: global_slots.py ROOT; exits 1 and lists each finding. The rules are first tried on a
sample, so a scan that no longer sees anything fails too.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from co_await_temporaries import strip_comments_and_strings  # noqa: E402

ACCESS = re.compile(r"\b(?:public|private|protected|signals|Q_SIGNALS|slots|Q_SLOTS)\s*:(?!:)")
IDENT = re.compile(r"[A-Za-z_]\w*$")


def without_groups(text: str, open_: str, close: str) -> str:
    out, depth = [], 0
    for ch in text:
        if ch == open_:
            depth += 1
        elif ch == close and depth:
            depth -= 1
        elif not depth:
            out.append(ch)
    return "".join(out)


def slot_name(stmt: str, scope: str):
    """The variable stmt declares when it is a process-wide std::function slot, else None."""
    if "std::function" not in stmt:
        return None
    text = ACCESS.sub(" ", stmt).replace("::", "#")
    text = without_groups(without_groups(text, "<", ">"), "[", "]").strip()
    words = text.split()
    if not words or "(" in text or words[0] in ("using", "typedef", "friend", "return"):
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


def skip_balanced(code: str, i: int) -> int:
    """From an opening brace at i, the index just past its closing one."""
    depth = 0
    while i < len(code):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def first_char(code: str, i: int) -> int:
    while i < len(code) and code[i].isspace():
        i += 1
    return i


def slots(code: str):
    """Yields (offset, name) of each slot declared in code (comments and strings blanked)."""
    code = re.sub(r"(?m)^[ \t]*#.*$", lambda m: " " * len(m.group(0)), code)
    scopes, start, parens, i = ["namespace"], 0, 0, 0
    while i < len(code):
        ch = code[i]
        if ch == "(":
            parens += 1
        elif ch == ")":
            parens = max(0, parens - 1)
        elif parens:
            pass
        elif ch in ";=":
            name = slot_name(code[start:i], scopes[-1])
            if name:
                yield first_char(code, start), name
            if ch == "=":  # the initialiser, lambdas and all, up to the statement's end
                while i < len(code) and code[i] not in ";}":
                    i = skip_balanced(code, i) if code[i] == "{" else i + 1
                if i < len(code) and code[i] == "}":  # an enumerator's value: the scope ends
                    continue
            start = i + 1
        elif ch == "{":
            stmt = code[start:i]
            name = slot_name(stmt, scopes[-1])
            if name and scope_of(stmt) == "code" and not re.search(r"\)\s*(?:const\s*)?$", stmt):
                yield first_char(code, start), name
                i = skip_balanced(code, i) - 1
            else:
                scopes.append(scope_of(stmt))
            start = i + 1
        elif ch == "}":
            if len(scopes) > 1:
                scopes.pop()
            start = i + 1
        i += 1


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
}  // namespace a
"""
SAMPLE_SLOTS = ["opener", "done", "many", "braced", "onPath", "kept", "table", "afterEnum"]


def main(argv):
    found = [name for _, name in slots(strip_comments_and_strings(SAMPLE))]
    if found != SAMPLE_SLOTS:
        print(f"the rules see {found} in the sample, not {SAMPLE_SLOTS}")
        return 1
    root = Path(argv[1])
    findings = []
    for path in sorted((root / "app").rglob("*.h")):
        code = strip_comments_and_strings(path.read_text(encoding="utf-8", errors="replace"))
        for offset, name in slots(code):
            line = code.count("\n", 0, offset) + 1
            findings.append(f"{path.relative_to(root)}:{line}: {name} is a process-wide "
                            f"std::function slot: hand a typed service to whoever needs it")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
