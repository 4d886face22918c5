#pragma once
// Start-up of the application's language: resolves the system's first
// preferred language, makes it current for l10n(), and loads the toolkit's
// own translations (dialog buttons, text-field menus) for the same language.
// GUI thread; call again when the system language changes (QEvent::LocaleChange).

#include "l10n/locale_resolution.h"

#include <QString>

// Replaces the toolkit translation installed before; loads "qtbase_<lang>"
// from the toolkit's translations folder, preferring the country of
// preferredTag when a file exists for it. Returns false when no file fits
// (English needs none). Needs a QCoreApplication.
bool installToolkitTranslations(const AppLocale& appLocale, const QString& preferredTag = {});

// Resolves QLocale::system().uiLanguages(), applies it and returns the result.
AppLocale applySystemLanguage();
