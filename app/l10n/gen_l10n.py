#!/usr/bin/env python3
"""Turns the text data of app/l10n/data into C++.

Input: keys.json (every key: parameters in order with their types, the plural
argument and, per language, the plural forms it gives) and one <code>.json per
language (key -> text, or key -> {form: text} for plural keys).

The build stops here, listing every problem, when a language misses a key or
has an empty text, when a text's placeholders differ from the English ones,
when a plural key lacks (or invents) a form, or when a form that a count other
than exactly 0 or 1 can select does not show that count.

Usage: gen_l10n.py --data DIR [--out DIR]   (without --out: check only)
"""

import argparse
import json
import os
import re
import sys

FORMS = ["zero", "one", "two", "few", "many", "other"]
# Zero and one texts are also chosen by exact value; only these may leave out
# the count, and such a text is then bound to that exact value.
EXACT_FORMS = {"zero": 0, "one": 1, "two": 2}
PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
IDENT = re.compile(r"^[a-z][A-Za-z0-9]*$")
# Members of AppLocalizations that a key's accessor must not hide.
RESERVED = {"localeName", "pluralFormFor", "text", "format", "pluralText", "fill"}


class DataError(Exception):
    pass


def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                raise DataError(f"{os.path.basename(path)}: key '{k}' appears twice")
            seen[k] = v
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates)
    except FileNotFoundError:
        raise DataError(f"{os.path.basename(path)}: file missing")
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        raise DataError(f"{os.path.basename(path)}: not valid UTF-8 JSON ({e})")


def placeholders(text):
    """Names of the placeholders in text; raises on a stray brace."""
    names = PLACEHOLDER.findall(text)
    rest = PLACEHOLDER.sub("", text)
    if "{" in rest or "}" in rest:
        raise ValueError("has a brace that is not part of a {name} placeholder")
    return set(names)


def check_schema(schema):
    errors = []
    langs = schema.get("languages", [])
    codes = [l["code"] for l in langs]
    if "en" not in codes:
        errors.append("keys.json: English ('en') must be one of the languages")
    if len(set(codes)) != len(codes):
        errors.append("keys.json: a language is listed twice")
    seen = set()
    for entry in schema.get("keys", []):
        key = entry.get("key", "")
        where = f"keys.json: key '{key}'"
        if not IDENT.match(key):
            errors.append(f"{where}: not a lower-camel-case name")
        if key in RESERVED:
            errors.append(f"{where}: the name is taken by AppLocalizations itself")
        if key in seen:
            errors.append(f"{where}: listed twice")
        seen.add(key)
        params = entry.get("params", [])
        names = [p.get("name") for p in params]
        if len(set(names)) != len(names):
            errors.append(f"{where}: two parameters share a name")
        for p in params:
            if p.get("type") not in ("int", "text") or not IDENT.match(p.get("name", "")):
                errors.append(f"{where}: parameter {p} needs a name and the type int or text")
        if "plural" in entry:
            arg = entry["plural"]
            if not any(p["name"] == arg and p["type"] == "int" for p in params):
                errors.append(f"{where}: the plural argument '{arg}' is not an int parameter")
            forms = entry.get("forms", {})
            for code in codes:
                fl = forms.get(code)
                if not fl:
                    errors.append(f"{where}: no plural forms listed for '{code}'")
                elif "other" not in fl or any(f not in FORMS for f in fl):
                    errors.append(f"{where}: forms of '{code}' must include 'other' and use {FORMS}")
        elif "forms" in entry:
            errors.append(f"{where}: forms given without a plural argument")
    return errors


def check_language(code, texts, schema, english):
    errors = []
    keys = {e["key"]: e for e in schema["keys"]}
    for key in texts:
        if key not in keys:
            errors.append(f"{code}.json: unknown key '{key}'")
    for key, entry in keys.items():
        where = f"{code}.json: key '{key}'"
        if key not in texts:
            errors.append(f"{where}: missing")
            continue
        value = texts[key]
        params = {p["name"] for p in entry.get("params", [])}
        arg = entry.get("plural")
        if arg is None:
            if not isinstance(value, str):
                errors.append(f"{where}: must be a text")
                continue
            if not value.strip():
                errors.append(f"{where}: empty text")
                continue
            try:
                found = placeholders(value)
            except ValueError as e:
                errors.append(f"{where}: {e}")
                continue
            if english is None:
                if not found <= params:
                    errors.append(f"{where}: unknown placeholders {sorted(found - params)}")
            elif found != english.get(key, {}).get("_ph", found):
                errors.append(f"{where}: placeholders {sorted(found)} differ from English "
                              f"{sorted(english[key]['_ph'])}")
            if entry.get("fixed") and english is not None and value != english[key]["_text"]:
                errors.append(f"{where}: is the same text in every language, must equal English")
            continue
        # Plural key.
        if not isinstance(value, dict):
            errors.append(f"{where}: must be an object of plural forms")
            continue
        wanted = entry["forms"].get(code, [])
        for form in wanted:
            if form not in value:
                errors.append(f"{where}: lacks the '{form}' form")
        for form in value:
            if form not in wanted:
                errors.append(f"{where}: gives a '{form}' form that keys.json does not list for '{code}'")
        for form, text in value.items():
            fwhere = f"{where} ({form})"
            if not isinstance(text, str) or not text.strip():
                errors.append(f"{fwhere}: empty text")
                continue
            try:
                found = placeholders(text)
            except ValueError as e:
                errors.append(f"{fwhere}: {e}")
                continue
            if not found <= params:
                errors.append(f"{fwhere}: unknown placeholders {sorted(found - params)}")
                continue
            if arg not in found and form not in EXACT_FORMS:
                errors.append(f"{fwhere}: can be chosen for many counts, so it must show {{{arg}}}")
            if english is not None:
                others = english[key]["_ph"] - {arg}
                if found - {arg} != others:
                    errors.append(f"{fwhere}: placeholders {sorted(found)} differ from English "
                                  f"{sorted(english[key]['_ph'])}")
    return errors


def check_untranslated(code, texts, en_texts, schema, allowed):
    """A text equal to the English one is a forgotten translation unless the key is
    the same everywhere or is on the language's allow-list (names and symbols)."""
    errors = []
    for entry in schema["keys"]:
        key = entry["key"]
        if entry.get("fixed") or key in allowed:
            continue
        value, english = texts.get(key), en_texts.get(key)
        if isinstance(value, dict) and isinstance(english, dict):
            same = any(f in english and value[f] == english[f] for f in value)
        else:
            same = value == english
        if same:
            errors.append(f"{code}.json: key '{key}': still the English text "
                          f"(translate it, or add it to same_as_english.json if it is a name)")
    return errors


def english_index(schema, en_texts):
    """Per key: the English placeholders (of the 'other' form for plural keys)."""
    index = {}
    for entry in schema["keys"]:
        value = en_texts.get(entry["key"])
        try:
            if isinstance(value, str):
                index[entry["key"]] = {"_ph": placeholders(value), "_text": value}
            elif isinstance(value, dict) and isinstance(value.get("other"), str):
                index[entry["key"]] = {"_ph": placeholders(value["other"]), "_text": None}
        except ValueError:
            pass  # reported by the English check
    return index


def load_all(data_dir):
    schema = load_json(os.path.join(data_dir, "keys.json"))
    errors = check_schema(schema)
    if errors:
        return schema, {}, errors
    langs = {}
    for lang in schema["languages"]:
        code = lang["code"]
        try:
            langs[code] = load_json(os.path.join(data_dir, f"{code}.json"))
        except DataError as e:
            errors.append(str(e))
    if errors or "en" not in langs:
        return schema, langs, errors
    errors += check_language("en", langs["en"], schema, None)
    if errors:
        return schema, langs, errors
    english = english_index(schema, langs["en"])
    same_path = os.path.join(data_dir, "same_as_english.json")
    same = load_json(same_path) if os.path.exists(same_path) else None
    for code, texts in langs.items():
        if code != "en":
            errors += check_language(code, texts, schema, english)
            if same is not None:
                errors += check_untranslated(code, texts, langs["en"], schema,
                                             set(same.get(code, [])))
    return schema, langs, errors


# ---------------------------------------------------------------- C++ output

def u16(text):
    """A C++ u"" literal; everything outside printable ASCII is escaped."""
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "?":
            out.append("\\?")  # no trigraphs
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        elif c <= 0xFFFF:
            out.append(f"\\u{c:04X}")
        else:
            out.append(f"\\U{c:08X}")
    return 'u"' + "".join(out) + '"'


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def text_ref(text):
    if text is None:
        return "{nullptr, 0}"
    return "{" + u16(text) + ", " + str(utf16_len(text)) + "}"


HEADER = "// Generated by app/l10n/gen_l10n.py from app/l10n/data. Do not edit.\n"


def cpp_param_type(p):
    return "qint64" if p["type"] == "int" else "const QString&"


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def generate(schema, langs, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    keys = schema["keys"]
    plural_keys = [e for e in keys if "plural" in e]
    plural_slot = {e["key"]: i for i, e in enumerate(plural_keys)}
    codes = [l["code"] for l in schema["languages"]]

    # Key enumeration.
    h = [HEADER, "#pragma once\n", "#include <cstdint>\n",
         "// One value per text key, in the order of keys.json.",
         "enum class L10nKey : std::uint16_t {"]
    h += [f"    {e['key']}," for e in keys]
    h += ["};", "", f"inline constexpr int kL10nKeyCount = {len(keys)};",
          f"inline constexpr int kL10nPluralKeyCount = {len(plural_keys)};",
          f"inline constexpr int kL10nLanguageCount = {len(codes)};", ""]
    write_if_changed(os.path.join(out_dir, "app_localizations_keys.h"), "\n".join(h))

    # Accessors, included inside the class body.
    m = [HEADER]
    for e in keys:
        k = e["key"]
        params = e.get("params", [])
        if not params:
            m.append(f"QString {k}() const {{ return text(L10nKey::{k}); }}")
            continue
        sig = ", ".join(f"{cpp_param_type(p)} {p['name']}" for p in params)
        args = ", ".join(f"QString::number({p['name']})" if p["type"] == "int" else p["name"]
                         for p in params)
        if "plural" in e:
            m.append(f"QString {k}({sig}) const {{ return pluralText(L10nKey::{k}, "
                     f"{e['plural']}, {{{args}}}); }}")
        else:
            m.append(f"QString {k}({sig}) const {{ return format(L10nKey::{k}, {{{args}}}); }}")
    write_if_changed(os.path.join(out_dir, "app_localizations_members.inc"), "\n".join(m) + "\n")

    # Tables.
    d = [HEADER, '#include "l10n/l10n_tables.h"', "", "namespace {", ""]
    for i, e in enumerate(keys):
        params = e.get("params", [])
        if params:
            items = ", ".join("{" + u16(p["name"]) + ", " + ("true" if p["type"] == "int" else "false") + "}"
                              for p in params)
            d.append(f"const L10nParam p{i}[] = {{{items}}};")
    d.append("")
    for code in codes:
        texts = langs[code]
        d.append(f"const L10nText t_{code}[] = {{")
        for e in keys:
            v = texts[e["key"]]
            d.append("    " + text_ref(v["other"] if isinstance(v, dict) else v) + ",")
        d.append("};")
        if plural_keys:
            d.append(f"const L10nPluralTexts pl_{code}[] = {{")
            for e in plural_keys:
                v = texts[e["key"]]
                refs = ", ".join(text_ref(v.get(f)) for f in FORMS)
                mask = 0
                for bit, f in enumerate(FORMS):
                    if f in v and e["plural"] not in placeholders(v[f]):
                        mask |= 1 << bit
                d.append(f"    {{{{{refs}}}, {mask}}},")
            d.append("};")
        d.append("")
    d += ["}  // namespace", "", "const L10nKeyInfo kL10nKeys[] = {"]
    for i, e in enumerate(keys):
        params = e.get("params", [])
        arg = e.get("plural")
        pidx = next((j for j, p in enumerate(params) if p["name"] == arg), -1) if arg else -1
        ptable = f"p{i}" if params else "nullptr"
        d.append(f'    {{"{e["key"]}", {ptable}, {len(params)}, {pidx}, '
                 f'{plural_slot.get(e["key"], -1)}}},')
    d += ["};", "", "const L10nLanguageTable kL10nLanguages[] = {"]
    for code in codes:
        pl = f"pl_{code}" if plural_keys else "nullptr"
        d.append(f'    {{"{code}", t_{code}, {pl}}},')
    d += ["};", ""]
    write_if_changed(os.path.join(out_dir, "app_localizations_data.cpp"), "\n".join(d))

    # By-key dispatch through the typed accessors, for tools and tests.
    c = [HEADER, '#include "l10n/app_localizations_catalogue.h"', "",
         "QString formatL10nKey(const AppLocalizations& l10n, L10nKey key, const QVariantList& args)",
         "{", "    if (args.size() != kL10nKeys[static_cast<int>(key)].paramCount)",
         "        return {};", "    switch (key) {"]
    for e in keys:
        params = e.get("params", [])
        call_args = ", ".join(f"args[{j}].toLongLong()" if p["type"] == "int" else f"args[{j}].toString()"
                              for j, p in enumerate(params))
        c.append(f"    case L10nKey::{e['key']}: return l10n.{e['key']}({call_args});")
    c += ["    }", "    return {};", "}", ""]
    write_if_changed(os.path.join(out_dir, "app_localizations_catalogue.cpp"), "\n".join(c))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", required=True)
    ap.add_argument("--out")
    a = ap.parse_args()
    try:
        schema, langs, errors = load_all(a.data)
    except DataError as e:
        errors = [str(e)]
    if errors:
        for e in errors:
            print(f"l10n: {e}", file=sys.stderr)
        print(f"l10n: {len(errors)} problem(s) in {a.data}", file=sys.stderr)
        return 1
    if a.out:
        generate(schema, langs, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
