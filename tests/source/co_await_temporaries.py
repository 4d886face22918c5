#!/usr/bin/env python3
"""Finds lambdas that capture by copy inside a co_await expression.

GCC 12 destroys such a lambda temporary twice once the coroutine resumes: a captured
QString loses a reference it never had, and is freed while its owner still holds it.
Name the future first (auto job = QtConcurrent::run([x] {...}); co_await job;).

Usage: co_await_temporaries.py ROOT [FOLDER...]; exits 1 and lists each finding.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_text import strip_comments_and_strings  # noqa: E402


def co_await_expressions(code: str):
    """Yields (offset, text) of each co_await's operand, up to its statement's end."""
    for m in re.finditer(r"\bco_await\b", code):
        if code[max(0, m.start() - 40) : m.start()].rstrip().endswith("operator"):
            continue  # declares an awaitable's operator, awaits nothing
        depth, j = 0, m.end()
        while j < len(code):
            ch = code[j]
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
                if depth < 0:
                    break
            elif ch == ";" and depth == 0:
                break
            j += 1
        yield m.start(), code[m.end():j]


LAMBDA = re.compile(r"\[([^\[\]]*)\]\s*(?:\(|\{|mutable\b|->)")


def copy_captures(expr: str):
    """The capture lists in expr that hold something by copy."""
    found = []
    for m in LAMBDA.finditer(expr):
        before = expr[: m.start()].rstrip()
        if before and (before[-1].isalnum() or before[-1] in "_])"):
            continue  # a subscript, not a lambda
        captures = [c.strip() for c in m.group(1).split(",") if c.strip()]
        if any(not (c.startswith("&") or c == "this") for c in captures):
            found.append(m.group(1).strip())
    return found


def main(argv):
    root = Path(argv[1])
    folders = argv[2:] or ["app", "host"]
    findings = []
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            code = strip_comments_and_strings(path.read_text(encoding="utf-8", errors="replace"))
            for offset, expr in co_await_expressions(code):
                for captures in copy_captures(expr):
                    line = code.count("\n", 0, offset) + 1
                    findings.append(f"{path.relative_to(root)}:{line}: co_await on a lambda "
                                    f"capturing [{captures}] by copy: name the future first")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
