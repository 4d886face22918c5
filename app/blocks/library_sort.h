#pragma once
// The shared filtering and sorting of library lists: an accent-insensitive fold, the filter
// by a typed query, the any-field match other lists use, and the sort by name, artist, album
// or date added. Pure functions, any thread.

#include "persistence/library_items.h"
#include "persistence/library_page.h"

#include <QList>
#include <QString>
#include <optional>

namespace LibrarySortLabel {
// The preference name stored under "library.sort.<kind>".
QString prefName(LibrarySort sort);
// The sort whose preference name is value; fallback for none or an unknown name.
LibrarySort fromPref(const std::optional<QString>& value, LibrarySort fallback);
}  // namespace LibrarySortLabel

// Lower-cases (Unicode) and folds the accented Latin letters of the fold table to their base
// letter; every other character stays as it is.
QString foldForFilter(const QString& text);

// The items whose folded name, track title, artist or album contains the folded query (not
// trimmed), in input order; an empty query gives back the very list given.
QList<LibraryItem> filterLibraryItems(const QList<LibraryItem>& items, const QString& query);

// True for an empty query, else when one present, non-empty field contains it after folding.
bool matchesFilterQuery(const QString& query, const QList<std::optional<QString>>& fields);

// A new list ordered by the sort key, then by folded name; descending negates both.
QList<LibraryItem> sortLibraryItems(const QList<LibraryItem>& items, LibrarySort sort,
                                    bool ascending);
