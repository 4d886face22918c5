#pragma once
// Start-up of the application's language: resolves the system's first
// preferred language, makes it current for l10n(), and loads the toolkit's
// own translations (dialog buttons, text-field menus) for the same language.
// GUI thread; SystemLanguageFollower calls it again when the system language changes.

#include "l10n/locale_resolution.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Replaces the toolkit translation installed before; loads "qtbase_<lang>"
// from the toolkit's translations folder, preferring the country of
// preferredTag when a file exists for it. Returns false when no file fits
// (English needs none). Needs a QCoreApplication.
bool installToolkitTranslations(const AppLocale& appLocale, const QString& preferredTag = {});

// Resolves the first of the preferred language tags, makes it current, loads the toolkit's
// texts for it and returns it.
AppLocale applyLanguage(const QStringList& preferred);
// applyLanguage of QLocale::system().uiLanguages().
AppLocale applySystemLanguage();

// Chooses the language again whenever the system's changes while the application runs
// (QEvent::LocaleChange on the application object). When the choice differs, every widget
// is told with QEvent::LanguageChange so that screens show their texts anew. One per run,
// made after the application object; preferred gives the system's list (the toolkit's by
// default).
class SystemLanguageFollower : public QObject {
public:
  using Source = std::function<QStringList()>;
  explicit SystemLanguageFollower(Source preferred = {}, QObject* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  Source preferred_;
};
