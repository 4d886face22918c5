"""Reading C++ sources as text, for the scans of this folder: literals and comments
blanked, bracketed groups left out, the words that hold a std::function."""
import re

# An access specifier or Qt's signal and slot sections, not a scope's "::".
ACCESS = re.compile(r"\b(?:public|private|protected|signals|Q_SIGNALS|slots|Q_SLOTS)\s*:(?!:)")


def digit_separator(src: str, i: int) -> bool:
    """Whether the quote at i separates digits (12'000, 0xFF'FF) rather than opening a char."""
    j = i
    while j > 0 and (src[j - 1].isalnum() or src[j - 1] in "'."):
        j -= 1
    return j < i and src[j].isdigit()


def strip_comments_and_strings(src: str) -> str:
    """Blanks comments and string/char literals, keeping line breaks so lines still count."""
    out = []
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif src.startswith('R"', i) and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', src[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = src.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif c == "'" and digit_separator(src, i):
            out.append(c)
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == "\\" else 1
            j = min(n, j + 1)
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_groups(text: str, open_: str, close: str) -> str:
    """text without what stands between open_ and close (nested groups included)."""
    out, depth = [], 0
    for ch in text:
        if ch == open_:
            depth += 1
        elif ch == close and depth:
            depth -= 1
        elif not depth:
            out.append(ch)
    return "".join(out)


_FUNCTION_PATTERNS = {}


def function_pattern(names=frozenset()):
    """std::function, or any of names (its aliases, types holding one) as a whole word."""
    key = frozenset(names)
    if key not in _FUNCTION_PATTERNS:
        alts = "|".join(sorted(re.escape(n) for n in key))
        alias = rf"|\b(?:{alts})\b" if alts else ""
        _FUNCTION_PATTERNS[key] = re.compile(r"std::function\b" + alias)
    return _FUNCTION_PATTERNS[key]
