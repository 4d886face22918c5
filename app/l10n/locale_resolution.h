#pragma once
// Which of the 18 languages the application speaks: the first of the system's
// preferred languages, matched by language code (after the alias table), with
// English as the fallback. Only the first preferred language is considered.
//
// Plain functions over values; no state, any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A locale as language, script and country codes (script and country may be empty).
struct AppLocale {
  QString languageCode;
  QString scriptCode;
  QString countryCode;

  // Parses a BCP 47 or POSIX-style tag ("zh-Hant-TW", "pt_BR", "DE"); the
  // language code is kept as written, script and country are normalised.
  static AppLocale fromTag(QStringView tag);
  // Language, script and country joined by "_", the empty parts left out.
  QString toString() const;

  bool operator==(const AppLocale&) const = default;
};

// The 18 supported locales, language codes alone, in their fixed order.
const QList<AppLocale>& supportedAppLocales();

// The alias table: "nb" and "nn" ask for "no"; deprecated codes for their successors.
QString aliasedLanguageCode(const QString& lowerCaseCode);

AppLocale resolveAppLocale(const std::optional<AppLocale>& preferred,
                           const QList<AppLocale>& supported);

// preferredTags as QLocale::uiLanguages() gives them; only the first counts.
AppLocale resolveAppLocale(const QStringList& preferredTags);
