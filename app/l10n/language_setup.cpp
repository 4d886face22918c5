/*
 * Turns a list of preferred language tags into the running language: the tag is resolved, made
 * current for l10n(), and the toolkit's translator is swapped to match. Start-up and the event
 * filter both go through applyLanguage, so they cannot disagree. The translator in use sits in one
 * static shared by all calls, which is why these functions belong on one thread.
 */
#include "l10n/language_setup.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

// Holds the translator for as long as it is installed, since QCoreApplication does not take
// ownership. Null means none is installed.
std::unique_ptr<QTranslator>& installedTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// File suffixes to try, most specific first. The toolkit ships some languages
// only per country (pt_BR, zh_CN) and Norwegian only as Nynorsk.
QStringList candidateSuffixes(const AppLocale& appLocale, const QString& preferredTag) {
  const QString lang = appLocale.languageCode;
  QStringList out;
  const AppLocale preferred = AppLocale::fromTag(preferredTag);
  // The tag's own spelling helps only if it names the chosen language. "nn-NO" passes through the
  // alias to "no" and gives nn_NO, nn, no, nb; a tag that fell back to English adds nothing.
  if (aliasedLanguageCode(preferred.languageCode.toLower()) == lang) {
    // Hant without a country would otherwise reach zh_CN before zh_TW.
    if (lang == QLatin1String("zh") && preferred.countryCode.isEmpty() &&
        preferred.scriptCode == QLatin1String("Hant"))
      out << QStringLiteral("zh_TW");
    if (!preferred.countryCode.isEmpty())
      out << preferred.languageCode.toLower() + QLatin1Char('_') + preferred.countryCode;
    out << preferred.languageCode.toLower();
  }
  out << lang;
  if (lang == QLatin1String("no"))
    out << QStringLiteral("nb") << QStringLiteral("nn");
  else if (lang == QLatin1String("pt"))
    out << QStringLiteral("pt_BR") << QStringLiteral("pt_PT");
  else if (lang == QLatin1String("zh"))
    out << QStringLiteral("zh_CN") << QStringLiteral("zh_TW");
  // The first occurrence stays, so the order holds: "pt-PT" ends as pt_PT, pt, pt_BR.
  out.removeDuplicates();
  return out;
}

}  // namespace

bool installToolkitTranslations(const AppLocale& appLocale, const QString& preferredTag) {
  auto& current = installedTranslator();
  // Done before the English check, so that a switch to English also drops the former language's
  // texts.
  if (current) {
    QCoreApplication::removeTranslator(current.get());
    current.reset();
  }
  if (appLocale.languageCode == QLatin1String("en")) return false;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const QString& suffix : candidateSuffixes(appLocale, preferredTag)) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_") + suffix, dir)) {
      if (!QCoreApplication::installTranslator(translator.get())) return false;
      current = std::move(translator);
      return true;
    }
  }
  std::fprintf(stderr, "[l10n] no toolkit translation for %s in %s\n",
               qPrintable(appLocale.languageCode), qPrintable(dir));
  return false;
}

AppLocale applyLanguage(const QStringList& preferred) {
  const AppLocale locale = resolveAppLocale(preferred);
  setCurrentAppLocale(locale);
  // value(0) gives an empty tag for an empty list, where preferred.first() would not be allowed.
  installToolkitTranslations(locale, preferred.value(0));
  return locale;
}

AppLocale applySystemLanguage() { return applyLanguage(QLocale::system().uiLanguages()); }

SystemLanguageFollower::SystemLanguageFollower(Source preferred, QObject* parent)
    : QObject(parent), preferred_(std::move(preferred)) {
  if (!preferred_) preferred_ = [] { return QLocale::system().uiLanguages(); };
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool SystemLanguageFollower::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
    // Must be read before applyLanguage, which replaces the current locale.
    const QString before = l10n().localeName();
    if (applyLanguage(preferred_()).languageCode != before) {
      QEvent changed(QEvent::LanguageChange);
      QCoreApplication::sendEvent(watched, &changed);
    }
  }
  // The event is watched, not consumed, so the application still handles it.
  return false;
}
