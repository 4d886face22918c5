#!/usr/bin/env python3
"""The text generator refuses data that would ship a missing, empty or broken text.

Usage: gen_l10n_test.py path/to/gen_l10n.py
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

SCHEMA = {
    "languages": [
        {"code": "en", "name": "English", "categories": ["one", "other"]},
        {"code": "ru", "name": "Russian", "categories": ["one", "few", "many", "other"]},
    ],
    "keys": [
        {"key": "commonOk"},
        {"key": "settingsPmHardcut", "fixed": True},
        {"key": "playlistByAuthor", "params": [{"name": "author", "type": "text"}]},
        {"key": "playlistTrackCount", "params": [{"name": "count", "type": "int"}], "plural": "count",
         "forms": {"en": ["zero", "one", "other"], "ru": ["zero", "one", "few", "many", "other"]}},
        {"key": "browseCountAlbums",
         "params": [{"name": "total", "type": "int"}, {"name": "shown", "type": "int"}],
         "plural": "total", "forms": {"en": ["one", "other"], "ru": ["one", "few", "many", "other"]}},
    ],
}

EN = {
    "commonOk": "OK",
    "settingsPmHardcut": "Hardcut",
    "playlistByAuthor": "by {author}",
    "playlistTrackCount": {"zero": "No tracks", "one": "{count} track", "other": "{count} tracks"},
    "browseCountAlbums": {"one": "{shown} / 1 album", "other": "{shown} / {total} albums"},
}

RU = {
    "commonOk": "ОК",
    "settingsPmHardcut": "Hardcut",
    "playlistByAuthor": "автор: {author}",
    "playlistTrackCount": {"zero": "Нет треков", "one": "{count} трек", "few": "{count} трека",
                           "many": "{count} треков", "other": "{count} трека"},
    "browseCountAlbums": {"one": "{shown} / 1 альбом", "few": "{shown} / {total} альбома",
                          "many": "{shown} / {total} альбомов", "other": "{shown} / {total} альбома"},
}


def set_path(d, path, value):
    *head, last = path
    for p in head:
        d = d[p]
    if value is DELETE:
        del d[last]
    else:
        d[last] = value


DELETE = object()

# (what, file, path, new value, expected message or None when the data stays valid)
CASES = [
    ("valid data", None, None, None, None),
    ("missing key", "ru", ["commonOk"], DELETE, "key 'commonOk': missing"),
    ("unknown key", "ru", ["commonCancel"], "Отмена", "unknown key 'commonCancel'"),
    ("empty text", "ru", ["commonOk"], "  ", "key 'commonOk': empty text"),
    ("empty English text", "en", ["commonOk"], "", "en.json: key 'commonOk': empty text"),
    ("renamed placeholder", "ru", ["playlistByAuthor"], "автор: {name}", "differ from English"),
    ("dropped placeholder", "ru", ["playlistByAuthor"], "автор", "differ from English"),
    ("stray brace", "ru", ["playlistByAuthor"], "автор: {author", "brace"),
    ("unknown English placeholder", "en", ["playlistByAuthor"], "by {writer}", "unknown placeholders"),
    ("lacking a plural form", "ru", ["playlistTrackCount", "few"], DELETE, "lacks the 'few' form"),
    ("lacking the zero text", "ru", ["playlistTrackCount", "zero"], DELETE, "lacks the 'zero' form"),
    ("unlisted plural form", "en", ["browseCountAlbums", "few"], "{shown} / {total} albums",
     "does not list"),
    ("plural key given as a text", "ru", ["playlistTrackCount"], "{count} треков", "plural forms"),
    ("category form without its count", "ru", ["playlistTrackCount", "many"], "много треков",
     "must show {count}"),
    ("plural form losing another placeholder", "ru", ["browseCountAlbums", "few"], "{total} альбома",
     "differ from English"),
    ("one form without its count stays valid", "ru", ["playlistTrackCount", "one"], "Один трек", None),
    ("fixed text translated", "ru", ["settingsPmHardcut"], "Жёсткая смена", "must equal English"),
]


class GeneratorRefusesBadData(unittest.TestCase):
    def run_generator(self, files, raw=None):
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "data")
            os.makedirs(data)
            for name, content in files.items():
                with open(os.path.join(data, name + ".json"), "w", encoding="utf-8") as f:
                    f.write(raw.get(name) if raw and name in raw else json.dumps(content, ensure_ascii=False))
            out = os.path.join(tmp, "out")
            p = subprocess.run([sys.executable, GENERATOR, "--data", data, "--out", out],
                               capture_output=True, text=True)
            made = sorted(os.listdir(out)) if os.path.isdir(out) else []
            return p.returncode, p.stderr, made

    def test_cases(self):
        for what, name, path, value, expected in CASES:
            with self.subTest(what):
                files = {"keys": SCHEMA, "en": copy.deepcopy(EN), "ru": copy.deepcopy(RU)}
                if name:
                    set_path(files[name], path, value)
                rc, err, made = self.run_generator(files)
                if expected is None:
                    self.assertEqual(rc, 0, err)
                    self.assertIn("app_localizations_data.cpp", made)
                else:
                    self.assertNotEqual(rc, 0)
                    self.assertIn(expected, err)
                    self.assertEqual(made, [], "nothing is written when the data is refused")

    def test_duplicate_key_in_a_file(self):
        ru = json.dumps(RU, ensure_ascii=False)
        ru = ru.replace('"commonOk": "ОК"', '"commonOk": "ОК", "commonOk": "Ладно"')
        rc, err, _ = self.run_generator({"keys": SCHEMA, "en": EN, "ru": RU}, raw={"ru": ru})
        self.assertNotEqual(rc, 0)
        self.assertIn("'commonOk' appears twice", err)

    def test_missing_language_file(self):
        rc, err, _ = self.run_generator({"keys": SCHEMA, "en": EN})
        self.assertNotEqual(rc, 0)
        self.assertIn("ru.json: file missing", err)

    def test_schema_without_forms_for_a_language(self):
        schema = copy.deepcopy(SCHEMA)
        del schema["keys"][3]["forms"]["ru"]
        rc, err, _ = self.run_generator({"keys": schema, "en": EN, "ru": RU})
        self.assertNotEqual(rc, 0)
        self.assertIn("no plural forms listed for 'ru'", err)

    def test_text_left_in_english(self):
        # A translation equal to the English is refused unless the language lists the key as a name.
        for allowed, form_en, ok in [([], False, False), (["commonOk"], False, True),
                                     ([], True, False), (["playlistTrackCount"], True, True)]:
            with self.subTest(allowed=allowed, plural=form_en):
                ru = copy.deepcopy(RU)
                if form_en:
                    ru["playlistTrackCount"]["other"] = EN["playlistTrackCount"]["other"]
                else:
                    ru["commonOk"] = EN["commonOk"]
                files = {"keys": SCHEMA, "en": EN, "ru": ru, "same_as_english": {"ru": allowed}}
                rc, err, _ = self.run_generator(files)
                if ok:
                    self.assertEqual(rc, 0, err)
                else:
                    self.assertNotEqual(rc, 0)
                    self.assertIn("still the English text", err)


if __name__ == "__main__":
    GENERATOR = sys.argv.pop(1)
    unittest.main()
