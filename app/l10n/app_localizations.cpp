/*
 * Turns a text key into a finished string from the compiled-in language tables. Plain texts are
 * wrapped without a copy, while texts with parameters go through one substitution routine, plural
 * ones after a count has picked their form. Language objects are made on first request under a
 * mutex and kept in a static array. An atomic pointer into that array names the current one, so
 * later reads take no lock.
 */
#include "l10n/app_localizations.h"

#include "l10n/l10n_tables.h"

#include <QStringView>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

QString rawText(const L10nText& t) {
  // Static storage: no copy and no allocation.
  return QString::fromRawData(reinterpret_cast<const QChar*>(t.chars), t.size);
}

const L10nLanguageTable* tableFor(const QString& languageCode) {
  for (int i = 0; i < kL10nLanguageCount; ++i) {
    if (languageCode == QLatin1String(kL10nLanguages[i].code)) return &kL10nLanguages[i];
  }
  return nullptr;
}

}  // namespace

// rules_ is built from localeName_, so localeName_ must stay declared before it.
AppLocalizations::AppLocalizations(const L10nLanguageTable& table)
    : table_(table), localeName_(QString::fromLatin1(table.code)), rules_(localeName_) {}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::text(L10nKey key) const {
  return rawText(table_.texts[static_cast<int>(key)]);
}

QString AppLocalizations::format(L10nKey key, std::initializer_list<QString> args) const {
  return fill(table_.texts[static_cast<int>(key)], key, args);
}

PluralForm AppLocalizations::pluralFormFor(L10nKey key, qint64 count) const {
  const int slot = kL10nKeys[static_cast<int>(key)].pluralSlot;
  if (slot < 0) return PluralForm::Other;
  const L10nPluralTexts& forms = table_.plurals[slot];
  unsigned given = 0;
  for (int i = 0; i < 6; ++i) {
    // Bit i marks form i as present: texts in slots 0, 1 and 5 give 1 + 2 + 32 = 35.
    if (forms.forms[i].chars) given |= 1u << i;
  }
  return choosePluralForm(count, rules_.category(count), given, forms.countless);
}

// The key must have a plural slot, because the slot is used as an index unchecked.
QString AppLocalizations::pluralText(L10nKey key, qint64 count,
                                     std::initializer_list<QString> args) const {
  const int slot = kL10nKeys[static_cast<int>(key)].pluralSlot;
  const L10nPluralTexts& forms = table_.plurals[slot];
  const L10nText& chosen = forms.forms[static_cast<int>(pluralFormFor(key, count))];
  return fill(chosen, key, args);
}

// Placeholders are matched by name, and the position in info.params selects the argument. With
// params a, b and args "3", "12", the pattern "{b}/{a}" gives "12/3". Inserted arguments are not
// scanned again, so braces inside them stay literal.
QString AppLocalizations::fill(const L10nText& pattern, L10nKey key,
                               std::initializer_list<QString> args) const {
  const L10nKeyInfo& info = kL10nKeys[static_cast<int>(key)];
  const QStringView text(pattern.chars, pattern.size);
  QString out;
  out.reserve(text.size() + 32);
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    if (open < 0) break;
    const qsizetype close = text.indexOf(u'}', open + 1);
    // An unclosed brace ends the search, and the rest is copied as it stands after the loop.
    if (close < 0) break;
    const QStringView name = text.mid(open + 1, close - open - 1);
    int index = -1;
    for (int p = 0; p < info.paramCount; ++p) {
      if (name == QStringView(info.params[p].name)) {
        index = p;
        break;
      }
    }
    out += text.mid(i, open - i);
    if (index >= 0 && index < static_cast<int>(args.size()))
      out += *(args.begin() + index);
    else
      out += text.mid(open, close - open + 1);  // the generator rejects these; keep them visible
    i = close + 1;
  }
  out += text.mid(i);
  return out;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
  const L10nLanguageTable* table = tableFor(locale.languageCode);
  if (!table) {
    throw std::invalid_argument(
        ("AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
         "\". This is likely an issue with the localizations generation tool. Please file an "
         "issue on GitHub with a reproducible sample app and the gen-l10n configuration that "
         "was used.")
            .toStdString());
  }
  return std::unique_ptr<AppLocalizations>(new AppLocalizations(*table));
}

namespace {

struct CurrentLanguage {
  std::mutex mutex;  // guards the creation of language objects only
  std::array<std::unique_ptr<AppLocalizations>, kL10nLanguageCount> made;
  std::atomic<const AppLocalizations*> current{nullptr};
};

CurrentLanguage& state() {
  static CurrentLanguage s;
  return s;
}

// The lock covers both the check and the creation, so each language gets one object, whose address
// stays fixed once handed out.
const AppLocalizations& keptFor(const AppLocale& locale) {
  CurrentLanguage& s = state();
  std::lock_guard lock(s.mutex);
  for (int i = 0; i < kL10nLanguageCount; ++i) {
    if (locale.languageCode == QLatin1String(kL10nLanguages[i].code)) {
      if (!s.made[i]) s.made[i] = lookupAppLocalizations(locale);
      return *s.made[i];
    }
  }
  lookupAppLocalizations(locale);  // throws for an unsupported language
  Q_UNREACHABLE();
}

}  // namespace

const AppLocalizations& l10n() {
  const AppLocalizations* current = state().current.load(std::memory_order_acquire);
  if (!current) {
    // Threads arriving here together on first use get the same kept English object.
    current = &keptFor(AppLocale{QStringLiteral("en"), {}, {}});
    state().current.store(current, std::memory_order_release);
  }
  return *current;
}

void setCurrentAppLocale(const AppLocale& locale) {
  // keptFor runs before the store, so an unsupported language throws and leaves the current one in
  // place.
  state().current.store(&keptFor(locale), std::memory_order_release);
}
