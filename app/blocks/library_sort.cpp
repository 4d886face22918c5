/*
 * Filters and sorts library lists on folded text, so that case and common Latin accents make no
 * difference. Items and queries pass through the same fold before they are compared, and both
 * sides must keep doing so or matches are lost. Sorting works on small records of folded keys and
 * copies the items out at the end. The sort names written to the preferences are turned back into
 * sorts by the same mapping that writes them.
 */
#include "blocks/library_sort.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Each character of the first text becomes the one at the same position of the second.
constexpr char16_t kFoldFrom[] = u"àáâãäåçèéêëìíîïñòóôõöùúûüýÿœæ";
constexpr char16_t kFoldTo[] = u"aaaaaaceeeeiiiinooooouuuuyyoa";
// Both sizes count the terminating zero, so equal sizes mean that every letter has its partner.
static_assert(std::size(kFoldFrom) == std::size(kFoldTo));

// Every letter of the table lies below U+0180: one lookup array covers them.
const std::array<char16_t, 0x180>& foldTable() {
  static const std::array<char16_t, 0x180> table = [] {
    std::array<char16_t, 0x180> t{};
    // The bound leaves out the terminating zero. Slots not filled here stay 0, which foldForFilter
    // reads as "no fold".
    for (size_t i = 0; i + 1 < std::size(kFoldFrom); ++i) t[kFoldFrom[i]] = kFoldTo[i];
    return t;
  }();
  return table;
}

QString optionalOrEmpty(const std::optional<QString>& s) { return s ? *s : QString(); }

}  // namespace

namespace LibrarySortLabel {

QString prefName(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::name:
      return QStringLiteral("name");
    case LibrarySort::artist:
      return QStringLiteral("artist");
    case LibrarySort::album:
      return QStringLiteral("album");
    case LibrarySort::added:
      return QStringLiteral("added");
  }
  // Reached only by a value outside the enumeration.
  return QStringLiteral("name");
}

LibrarySort fromPref(const std::optional<QString>& value, LibrarySort fallback) {
  if (!value) return fallback;
  // Searching through prefName keeps reading and writing in step; a new sort must also join this
  // list, or its stored name gives the fallback.
  for (LibrarySort s :
       {LibrarySort::name, LibrarySort::artist, LibrarySort::album, LibrarySort::added})
    if (prefName(s) == *value) return s;
  return fallback;
}

}  // namespace LibrarySortLabel

QString foldForFilter(const QString& text) {
  // Lower-casing comes first because the table holds small letters only: "É" becomes "é", then
  // "e". Each table letter gives exactly one letter, so "œuvre" folds to "ouvre".
  QString out = text.toLower();
  const auto& table = foldTable();
  // The table holds no surrogate, so walking code units changes what walking code points would.
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    // The size test guards the index, since most of Unicode lies beyond the array.
    if (u < table.size() && table[u]) c = QChar(table[u]);
  }
  return out;
}

QList<LibraryItem> filterLibraryItems(const QList<LibraryItem>& items, const QString& query) {
  const QString f = foldForFilter(query);
  if (f.isEmpty()) return items;
  QList<LibraryItem> out;
  for (const LibraryItem& item : items) {
    if (foldForFilter(item.name).contains(f) ||
        foldForFilter(optionalOrEmpty(item.trackTitle)).contains(f) ||
        foldForFilter(optionalOrEmpty(item.artist)).contains(f) ||
        foldForFilter(optionalOrEmpty(item.album)).contains(f))
      out.append(item);
  }
  return out;
}

bool matchesFilterQuery(const QString& query, const QList<std::optional<QString>>& fields) {
  const QString f = foldForFilter(query);
  if (f.isEmpty()) return true;
  for (const auto& field : fields)
    if (field && !field->isEmpty() && foldForFilter(*field).contains(f)) return true;
  return false;
}

QList<LibraryItem> sortLibraryItems(const QList<LibraryItem>& items, LibrarySort sort,
                                    bool ascending) {
  // Each key is folded once, not once per comparison: a 100k list sorts in a few frames.
  struct Keyed {
    QString key, name;
    qint64 added = 0;
    qsizetype index = 0;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i) {
    const LibraryItem& it = items[i];
    Keyed k;
    k.index = i;
    k.name = foldForFilter(it.name);
    switch (sort) {
      case LibrarySort::name:
        break;
      case LibrarySort::artist:
        k.key = foldForFilter(optionalOrEmpty(it.artist));
        break;
      case LibrarySort::album:
        k.key = foldForFilter(optionalOrEmpty(it.album));
        break;
      case LibrarySort::added:
        // Items without a valid date count as 0, the epoch, and so come before later dates when
        // ascending.
        k.added = it.addedAt.isValid() ? it.addedAt.toMSecsSinceEpoch() : 0;
        break;
    }
    keyed.push_back(std::move(k));
  }
  const auto compare = [sort](const Keyed& a, const Keyed& b) {
    int c = 0;
    if (sort == LibrarySort::added)
      c = a.added < b.added ? -1 : (a.added > b.added ? 1 : 0);
    else if (sort != LibrarySort::name)
      c = QString::compare(a.key, b.key, Qt::CaseSensitive);
    // Equal keys fall back to the name. The texts are already folded, so an exact comparison is
    // enough.
    if (c == 0) c = QString::compare(a.name, b.name, Qt::CaseSensitive);
    return c;
  };
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    const int c = compare(a, b);
    // Descending flips the test instead of reversing the result, so items equal in key and name
    // keep their input order in both directions.
    return ascending ? c < 0 : c > 0;
  });
  QList<LibraryItem> out;
  out.reserve(items.size());
  for (const Keyed& k : keyed) out.append(items[k.index]);
  return out;
}
