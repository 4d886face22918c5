#pragma once
// AppLocalizations: every text the screens show, in one of the 18 languages.
// One accessor per key without parameters and one operation per key with
// parameters, generated from app/l10n/data (see gen_l10n.py). Whole numbers
// are written in plain ASCII digits without grouping; text arguments are
// inserted unchanged. Plural texts follow plural_rules.h.
//
// Objects are immutable. l10n() gives the current language's object, English
// until setCurrentAppLocale() is called; every language object, once made
// current, lives for the rest of the run, so a reference never dangles.
// The current language is chosen and read on the GUI thread.

#include "l10n/app_localizations_keys.h"
#include "l10n/locale_resolution.h"
#include "l10n/plural_rules.h"

#include <QString>

#include <initializer_list>
#include <memory>

struct L10nLanguageTable;
struct L10nText;

class AppLocalizations {
public:
  ~AppLocalizations();
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // The two-letter language code; only used to pick plural forms.
  const QString& localeName() const { return localeName_; }

  // The form a count selects for a plural key (Other for keys without plural).
  PluralForm pluralFormFor(L10nKey key, qint64 count) const;

#include "l10n/app_localizations_members.inc"

private:
  friend std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
  explicit AppLocalizations(const L10nLanguageTable& table);

  QString text(L10nKey key) const;
  QString format(L10nKey key, std::initializer_list<QString> args) const;
  QString pluralText(L10nKey key, qint64 count, std::initializer_list<QString> args) const;
  QString fill(const L10nText& pattern, L10nKey key, std::initializer_list<QString> args) const;

  const L10nLanguageTable& table_;
  QString localeName_;
  PluralRules rules_;
};

// A new object for the locale's language code (script and country are ignored).
// Throws std::invalid_argument for a language that is not one of the 18.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);

// The texts of the current language.
const AppLocalizations& l10n();
// Makes the locale's language current; throws like lookupAppLocalizations.
void setCurrentAppLocale(const AppLocale& locale);
