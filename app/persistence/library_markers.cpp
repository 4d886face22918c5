/*
 * Collects the library's track and album references and the album names of the tracks table into
 * sets, with one query for each of the three. Track references lose their subsong, so several
 * subsongs of one file become one entry. Album items are split by whether they have an id, which
 * allows the same matching as albumTest in library_items.cpp.
 */
#include "persistence/library_markers.h"

#include <sqlite3.h>

namespace localdb {
namespace {

// Text of column i, or none for NULL (read without a QVariant: libraries run to 100k rows).
std::optional<QString> textAt(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  // The byte count is asked for after the text, so it is the length of the UTF-8 form.
  return QString::fromUtf8(bytes, sqlite3_column_bytes(st, i));
}

}  // namespace

LibraryMarkerSets libraryMarkerSets(sqlite3* db) {
  LibraryMarkerSets sets;
  {
    Statement st(db, QStringLiteral("SELECT ref_id FROM library_items WHERE type = 'track'"));
    while (st.step()) {
      const QString ref = textAt(st.handle(), 0).value_or(QString());
      const qsizetype cut = ref.indexOf(QLatin1String("?subsong="));
      sets.trackRefs.insert(cut < 0 ? ref : ref.left(cut));
    }
  }
  {
    Statement st(db,
                 QStringLiteral("SELECT ref_id, album_id FROM library_items WHERE type = 'album'"));
    while (st.step()) {
      const QString ref = textAt(st.handle(), 0).value_or(QString());
      const auto albumId = textAt(st.handle(), 1);
      sets.albumRefs.insert(ref);
      // Only NULL counts as having no id, as in albumTest.
      if (albumId)
        sets.albumIds.insert(*albumId);
      else
        sets.albumRefsNoId.insert(ref);
    }
  }
  {
    Statement st(db, QStringLiteral("SELECT DISTINCT meta_album FROM tracks WHERE meta_album IS "
                                    "NOT NULL AND meta_album <> ''"));
    while (st.step()) sets.localAlbums.insert(textAt(st.handle(), 0).value_or(QString()));
  }
  return sets;
}

}  // namespace localdb
