#pragma once
// The compiled-in text tables that gen_l10n.py writes from app/l10n/data, and
// the description of every key. Read-only data with static storage: safe to
// read from any thread, never freed.

#include "l10n/app_localizations_keys.h"

#include <QtGlobal>

#include <cstdint>

// A UTF-16 text in static storage; chars is null for a form a language lacks.
struct L10nText {
  const char16_t* chars;
  qsizetype size;
};

// Plural forms in the order zero, one, two, few, many, other.
struct L10nPluralTexts {
  L10nText forms[6];
  // Bit i set: form i does not show the count, so only its exact value may select it.
  std::uint8_t countless;
};

struct L10nLanguageTable {
  const char* code;
  const L10nText* texts;           // kL10nKeyCount entries; a plural key holds its "other" text
  const L10nPluralTexts* plurals;  // kL10nPluralKeyCount entries
};

struct L10nParam {
  const char16_t* name;
  bool isInt;
};

struct L10nKeyInfo {
  const char* name;
  const L10nParam* params;
  std::uint8_t paramCount;
  std::int8_t pluralParam;  // index into params, -1 without plural
  std::int16_t pluralSlot;  // index into L10nLanguageTable::plurals, -1 without plural
};

extern const L10nKeyInfo kL10nKeys[];
extern const L10nLanguageTable kL10nLanguages[];
