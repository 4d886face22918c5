#pragma once
// By-key access to every text operation with its arguments as variants, for
// tools and tests that walk all keys. Screens use the typed accessors.

#include "l10n/app_localizations.h"
#include "l10n/l10n_tables.h"

#include <QVariantList>

// Calls the key's accessor; ints are read with toLongLong(), texts with toString().
// An empty text when the number of arguments does not match the key.
QString formatL10nKey(const AppLocalizations& l10n, L10nKey key, const QVariantList& args);
