/*
 * Keeps the library_items table, one row per (type, ref_id), and answers questions about it over a
 * plain connection. Writes are upserts that merge into an existing row. The saved column separates
 * items added on purpose from rows that exist only because they are favourites, and
 * setLibraryItemFavorite and setLibraryFavorite delete the latter once the favourite is withdrawn.
 * List reads build their SQL with librarySelect, which fills gaps from the tracks table, and turn
 * rows into items through itemsOf and LibraryItem::fromRow. A track reference may end in
 * ?subsong=N. That suffix is split both in C++ and in SQL, so a change to its form touches both.
 */
#include "persistence/library_items.h"

#include "persistence/library_page.h"
#include "persistence/track_queries.h"

#include <QRegularExpression>

using namespace localdb;

namespace {
// Whole seconds since the epoch, the unit of added_at, favorited_at and fav_changed_at.
// LibraryItem::fromRow multiplies by 1000 to get back to milliseconds.
qint64 nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }
// Nine characters long. The SQL conditions here spell out both the text and the 9, so they must
// change together with it.
const QString kSubsong = QStringLiteral("?subsong=");

// "ref_id is the bare reference, or it followed by ?subsong=<anything>", compared
// exactly: a path holding "_" or "%" must not match its neighbours.
const char* const kAnySubsongCond =
    "(ref_id = ?1 OR substr(ref_id, 1, length(?1) + 9) = ?1 || '?subsong=')";
}  // namespace

// Cuts at the first marker: "a.mod?subsong=3" gives "a.mod" and 3. A suffix that is not a number
// is still cut off, but the subsong is then none, the same as for a reference without a suffix.
LibraryRefParts splitLibraryRefId(const QString& refId) {
  const qsizetype i = refId.indexOf(kSubsong);
  if (i < 0) return {refId, std::nullopt};
  bool ok = false;
  const qint64 n = refId.mid(i + kSubsong.size()).toLongLong(&ok);
  return {refId.left(i), ok ? std::optional<qint64>(n) : std::nullopt};
}

// An empty album id counts as no id, so such an album is referenced by its name. albumTest treats
// an empty id the same way.
QString albumLibraryRefId(const QString& name, const std::optional<QString>& albumId) {
  return albumId && !albumId->isEmpty() ? *albumId : name;
}

// Tests for the 8-4-4-4-12 hexadecimal form of a UUID, in either letter case. The expression is
// static so that it is compiled once, not on every call.
bool isCatalogueId(const QString& refId) {
  static const QRegularExpression re(QStringLiteral(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  return re.match(refId).hasMatch();
}

// Expects the column names of library_items. The resolved_ columns and track_title come only from
// librarySelect; in a plain row, as getLibraryAlbum reads, those keys are missing and yield an
// invalid QVariant.
LibraryItem LibraryItem::fromRow(const QVariantMap& r) {
  LibraryItem i;
  i.id = text(r.value("id"));
  i.type = text(r.value("type"));
  i.refId = text(r.value("ref_id"));
  i.name = text(r.value("name"));
  i.artist = optText(r.value("artist"));
  // The stored value wins, and the one found through the tracks only fills a gap. Album and
  // artwork below follow the same order.
  if (!i.artist) i.artist = optText(r.value("resolved_artist"));
  i.album = optText(r.value("album"));
  if (!i.album) i.album = optText(r.value("resolved_album"));
  i.artworkUrl = optText(r.value("artwork_url"));
  if (!i.artworkUrl) i.artworkUrl = optText(r.value("resolved_artwork"));
  i.formatExt = optText(r.value("format_ext"));
  i.collectionSlug = optText(r.value("collection_slug"));
  i.platformName = optText(r.value("platform_name"));
  i.filename = optText(r.value("filename"));
  i.downloadUrl = optText(r.value("download_url"));
  i.albumId = optText(r.value("album_id"));
  i.folderId = optText(r.value("folder_id"));
  i.folderChangedAt = integer(r.value("folder_changed_at"));
  // added_at holds seconds and Qt wants milliseconds, hence the factor 1000. The date is built in
  // UTC.
  i.addedAt = QDateTime::fromMSecsSinceEpoch(integer(r.value("added_at")) * 1000, Qt::UTC);
  i.isFavorite = integer(r.value("is_favorite")) == 1;
  i.trackTitle = optText(r.value("track_title"));
  i.extKey = optText(r.value("ext_key"));
  return i;
}

// Decides from the stored fields alone, without touching the disk. A track is local when its
// reference looks like a path, "/music/a.mod" or "C:\music\a.mod", and has no "/online/" part. An
// artist is local without a UUID reference and a collection, and anything else that is not a
// playlist when it has no album id, collection or download URL.
bool LibraryItem::isLocal() const {
  if (type == "track")
    return (refId.startsWith('/') || refId.contains(":\\")) && !refId.contains("/online/");
  if (type == "playlist") return false;
  if (type == "artist") return !isCatalogueId(refId) && !collectionSlug;
  return !albumId && !collectionSlug && !downloadUrl;
}

// Playlist items carry their number of entries as text in format_ext: "12" gives 12. Text that is
// not a number gives none, not 0.
std::optional<qint64> LibraryItem::playlistCount() const {
  if (type != "playlist" || !formatExt) return std::nullopt;
  bool ok = false;
  const qint64 n = formatExt->toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

namespace localdb {

// Looks at the stored row first, so that an add that would change nothing returns false without
// writing. The comparison must mirror the DO UPDATE clause below: a column added to one has to be
// added to the other, or real changes get reported as none.
bool addToLibrary(sqlite3* db, const AddToLibrary& a) {
  const qint64 now = nowSeconds();
  // 1 marks a deliberate add, 0 a row kept only for its favourite. The upsert takes the larger
  // value, so favouriting an item that was already added leaves it at 1.
  const qint64 savedNew = a.explicitAdd ? 1 : 0;
  const auto old = queryOne(
      db,
      "SELECT ext_key, name, artist, artwork_url, album_id, is_favorite, favorited_at, saved "
      "FROM library_items WHERE type = ? AND ref_id = ?",
      {a.type, a.refId});
  if (old) {
    const Row& o = *old;
    // The C++ twin of COALESCE(excluded.x, x): a value that was not given leaves the stored one in
    // place and so never counts as a change.
    auto merged = [&](const std::optional<QString>& given, const char* col) {
      return given ? QVariant(*given) : o.value(col);
    };
    // Favourite and saved can only rise here. With saved 0 stored and an explicit add, max(0, 1)
    // is 1, which differs, so the row is written; with 1 stored and 0 given it stays 1. A
    // favourite lacking its favorited_at also counts as a change, because the upsert would fill in
    // the time.
    const bool same =
        merged(a.extKey, "ext_key") == o.value("ext_key") && QVariant(a.name) == o.value("name") &&
        merged(a.artist, "artist") == o.value("artist") &&
        merged(a.artworkUrl, "artwork_url") == o.value("artwork_url") &&
        merged(a.albumId, "album_id") == o.value("album_id") &&
        (a.isFavorite ? 1 : integer(o.value("is_favorite"))) == integer(o.value("is_favorite")) &&
        !(a.isFavorite && !optInt(o.value("favorited_at"))) &&
        std::max(integer(o.value("saved")), savedNew) == integer(o.value("saved"));
    if (same) return false;
  }
  // On a conflict the name is always replaced, while the other optional values are replaced only
  // when given. Album, format, collection, platform, file name, download URL and added_at are
  // written on insert only, so adding an item again does not move it to the top of a list sorted
  // by date.
  exec(db,
       "INSERT INTO library_items (type, ref_id, name, artist, album, artwork_url, format_ext, "
       "collection_slug, "
       "platform_name, filename, download_url, album_id, is_favorite, favorited_at, added_at, "
       "saved, ext_key) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
       "ON CONFLICT(type, ref_id) DO UPDATE SET ext_key = COALESCE(excluded.ext_key, ext_key), "
       "name = excluded.name, "
       "artist = COALESCE(excluded.artist, artist), artwork_url = COALESCE(excluded.artwork_url, "
       "artwork_url), "
       "album_id = COALESCE(excluded.album_id, album_id), "
       "favorited_at = CASE WHEN excluded.is_favorite = 1 AND favorited_at IS NULL THEN "
       "excluded.favorited_at "
       "ELSE favorited_at END, "
       "is_favorite = CASE WHEN excluded.is_favorite = 1 THEN 1 ELSE is_favorite END, "
       "saved = MAX(saved, excluded.saved)",
       {a.type, a.refId, a.name, nullable(a.artist), nullable(a.album), nullable(a.artworkUrl),
        nullable(a.formatExt), nullable(a.collectionSlug), nullable(a.platformName),
        nullable(a.filename), nullable(a.downloadUrl), nullable(a.albumId), a.isFavorite ? 1 : 0,
        a.isFavorite ? QVariant(now) : QVariant(), now, savedNew, nullable(a.extKey)});
  return true;
}

// For "/m/a.mod" this finds "/m/a.mod" and "/m/a.mod?subsong=2", but not "/m/a.mod2", because the
// marker is part of the compared prefix.
QStringList libraryTrackRefsOfFile(sqlite3* db, const QString& path) {
  QStringList refs;
  // An empty path would turn the prefix into the bare marker and match references that belong to
  // no file.
  if (path.isEmpty()) return refs;
  // A range on the text, not LIKE: "%" and "_" in a file name are literal.
  const QString subsongs = path + QStringLiteral("?subsong=");
  // The numbered parameters let ?2 be used twice while being bound once: ?1 is the path and ?2 the
  // path with the marker.
  for (const Row& r : query(db,
                            "SELECT ref_id FROM library_items WHERE type = 'track' AND (ref_id = ?1 "
                            "OR substr(ref_id, 1, length(?2)) = ?2) ORDER BY ref_id",
                            {path, subsongs}))
    refs << text(r.value("ref_id"));
  return refs;
}

namespace {

// The track rows whose flags a removal of the reference clears.
QString trackRowsOf(const QString& refId, Params& params) {
  // The path is bound twice because a reference can name either an online id or a file. Without a
  // subsong the condition covers all track rows of that file or id; with one, only that subsong's
  // row. The parameters must stay in the order of the placeholders.
  const LibraryRefParts parts = splitLibraryRefId(refId);
  params = {parts.path, parts.path};
  if (!parts.subsong) return QStringLiteral("(online_id = ? OR file_path = ?)");
  params << *parts.subsong;
  return QStringLiteral("(online_id = ? OR file_path = ?) AND subsong_idx = ?");
}

}  // namespace

// Deletes the item first and clears the track flags only if a row really went, so an unknown
// reference leaves the tracks alone.
bool removeFromLibrary(sqlite3* db, const QString& type, const QString& refId) {
  exec(db, "DELETE FROM library_items WHERE type = ? AND ref_id = ?", {type, refId});
  // Has to be read straight after the DELETE, since the UPDATE below would replace the count.
  if (changes(db) == 0) return false;
  if (type == "track") {
    Params params;
    const QString rows = trackRowsOf(refId, params);
    exec(db, "UPDATE tracks SET is_favorite = 0, in_library = 0 WHERE " + rows, params);
  }
  return true;
}

// Everything is read before removeFromLibrary runs, because that call deletes the row and sets the
// flags to 0. Both use trackRowsOf, so the flags kept are those of exactly the rows that get
// cleared.
std::optional<TakenLibraryItem> takeFromLibrary(sqlite3* db, const QString& type,
                                                const QString& refId) {
  const auto item =
      queryOne(db, "SELECT * FROM library_items WHERE type = ? AND ref_id = ?", {type, refId});
  if (!item) return std::nullopt;
  TakenLibraryItem taken{*item, {}};
  if (type == "track") {
    Params params;
    const QString rows = trackRowsOf(refId, params);
    taken.trackFlags =
        query(db, "SELECT id, is_favorite, in_library FROM tracks WHERE " + rows, params);
  }
  removeFromLibrary(db, type, refId);
  return taken;
}

// Undoes takeFromLibrary. If the item was added again in the meantime, the two rows are merged:
// either side's favourite or saved mark is enough, and the newer row's ext_key and folder win when
// it has them.
void restoreToLibrary(sqlite3* db, const TakenLibraryItem& taken) {
  // The columns that travel back into the table. One left out of this list would be lost on
  // restoring, as the INSERT names only these.
  static const QStringList kColumns =
      QStringLiteral(
          "id type ref_id name artist album artwork_url format_ext collection_slug "
          "platform_name filename download_url album_id is_favorite favorited_at added_at "
          "folder_id folder_changed_at fav_changed_at saved ext_key")
          .split(QLatin1Char(' '));
  QStringList marks;
  Params values;
  for (const QString& c : kColumns) {
    marks << QStringLiteral("?");
    values << taken.item.value(c);
  }
  // The right-hand sides of DO UPDATE see the row as it was before the update. The test on
  // is_favorite therefore means "was already a favourite", and keeps that row's own time even
  // though is_favorite is set in the same statement.
  exec(db,
       "INSERT INTO library_items (" + kColumns.join(", ") + ") VALUES (" + marks.join(", ") +
           ") ON CONFLICT(type, ref_id) DO UPDATE SET "
           "favorited_at = CASE WHEN is_favorite = 1 THEN favorited_at ELSE excluded.favorited_at "
           "END, "
           "is_favorite = MAX(is_favorite, excluded.is_favorite), "
           "saved = MAX(saved, excluded.saved), "
           "ext_key = COALESCE(ext_key, excluded.ext_key), "
           "folder_id = COALESCE(folder_id, excluded.folder_id)",
       values);
  // Flags go back by row id, with the values they had when taken. A track row deleted since then
  // matches nothing and is skipped.
  for (const Row& t : taken.trackFlags)
    exec(db, "UPDATE tracks SET is_favorite = ?, in_library = ? WHERE id = ?",
         {t.value("is_favorite"), t.value("in_library"), t.value("id")});
}

// An artist may be stored under its id or under its name, so both are tried as the reference, and
// the name column as well. Without an id the first comparison is against NULL, which is never true
// in SQL, and drops out.
bool removeArtistFromLibrary(sqlite3* db, const QString& name,
                             const std::optional<QString>& artistId) {
  exec(db,
       "DELETE FROM library_items WHERE type='artist' AND (ref_id = ? OR ref_id = ? OR name = ?)",
       {nullable(artistId), name, name});
  return true;
}

// Favouriting creates the row if needed. Withdrawing clears the mark and then deletes the row
// unless it was also added on purpose. Both ways stamp fav_changed_at.
bool setLibraryItemFavorite(sqlite3* db, const QString& type, const QString& refId, bool favourite,
                            const FavouriteDetails& d) {
  const qint64 now = nowSeconds();
  const auto existing = queryOne(db,
                                 "SELECT is_favorite, album_id, fav_changed_at FROM library_items "
                                 "WHERE type = ? AND ref_id = ?",
                                 {type, refId});
  // Withdrawing a favourite from an item that is not stored has nothing to change; favouriting
  // goes on, as it can create the row.
  if (!favourite && !existing) return false;
  if (favourite) {
    // A new row gets saved = 0, so it lives only as long as its favourite, and takes the reference
    // as its name when none is given. An existing row keeps its name, artist and artwork, and its
    // first favorited_at.
    exec(db,
         "INSERT INTO library_items (type, ref_id, name, artist, album, artwork_url, format_ext, "
         "collection_slug, "
         "platform_name, album_id, is_favorite, favorited_at, added_at, saved) "
         "VALUES (?, ?, ?, ?, NULL, ?, NULL, ?, ?, ?, 1, ?, ?, 0) "
         "ON CONFLICT(type, ref_id) DO UPDATE SET is_favorite = 1, album_id = "
         "COALESCE(excluded.album_id, album_id), "
         "favorited_at = COALESCE(favorited_at, excluded.favorited_at)",
         {type, refId, d.name.value_or(refId), nullable(d.artist), nullable(d.artworkUrl),
          nullable(d.collectionSlug), nullable(d.platformName), nullable(d.albumId), now, now});
    exec(db, "UPDATE library_items SET fav_changed_at = ? WHERE type = ? AND ref_id = ?",
         {now, type, refId});
  } else {
    // favorited_at is emptied so that a later favourite gets a fresh time; the COALESCE above
    // would otherwise keep the old one.
    exec(db,
         "UPDATE library_items SET is_favorite = 0, favorited_at = NULL, fav_changed_at = ? WHERE "
         "type = ? AND ref_id = ?",
         {now, type, refId});
    // Must follow the UPDATE, since it looks for is_favorite = 0. A row with saved = 1 stays in
    // the library as an ordinary item.
    exec(
        db,
        "DELETE FROM library_items WHERE type = ? AND ref_id = ? AND saved = 0 AND is_favorite = 0",
        {type, refId});
  }
  return true;
}

// Favouriting goes through addToLibrary, so given details also refresh an existing row, unlike in
// setLibraryItemFavorite, which leaves most of them as stored.
bool setLibraryFavorite(sqlite3* db, const SubsongFavourite& f) {
  if (f.favourite) {
    AddToLibrary a;
    a.type = "track";
    a.refId = f.refId;
    a.name = f.name;
    a.album = f.album;
    a.artist = f.artist;
    a.artworkUrl = f.artworkUrl;
    a.filename = f.filename;
    a.formatExt = f.formatExt;
    a.isFavorite = true;
    // Keeps saved at 0 for a new row, which lets the DELETE below remove it once the favourite is
    // withdrawn. A row already saved stays saved.
    a.explicitAdd = false;
    return addToLibrary(db, a);
  }
  exec(
      db,
      "UPDATE library_items SET is_favorite = 0, favorited_at = NULL WHERE type = ? AND ref_id = ?",
      {"track", f.refId});
  exec(db,
       "DELETE FROM library_items WHERE type = ? AND ref_id = ? AND saved = 0 AND is_favorite = 0",
       {"track", f.refId});
  return true;
}

// The favourite mark is held in both tables, so both are cleared. The WHERE clauses limit the
// writes to rows that carry it.
void clearAllFavorites(sqlite3* db) {
  exec(db, "UPDATE library_items SET is_favorite = 0, favorited_at = NULL WHERE is_favorite = 1");
  exec(db, "UPDATE tracks SET is_favorite = 0 WHERE is_favorite = 1");
}

// Finds the stored reference of a song whichever way its subsong was written. Exact forms come
// first; only subsong 0 goes on to looser matches.
std::optional<QString> libraryRefIdForSong(sqlite3* db, const QString& songId, qint64 sub) {
  const QString s = QString::number(sub);
  // For song "x" and subsong 2 these are "x?subsong=2", "x#2?subsong=0", "x#2?subsong=2" and
  // "x#2".
  const Params forms = {songId + "?subsong=" + s, songId + "#" + s + "?subsong=0",
                        songId + "#" + s + "?subsong=" + s, songId + "#" + s};
  if (const auto r = queryOne(db,
                              "SELECT ref_id FROM library_items WHERE type = 'track' AND ref_id IN "
                              "(?, ?, ?, ?) LIMIT 1",
                              forms))
    return text(r->value("ref_id"));
  // Subsong 0 also stands for the song as a whole, so it may be answered by the bare id or by any
  // stored subsong. For another number that would return a different tune.
  if (sub != 0) return std::nullopt;
  // Prefix tests as binary ranges over the (type, ref_id) index: the id must not act as a
  // LIKE pattern, and a library of thousands of tracks must not be scanned for each song.
  if (const auto r = queryOne(
          db, "SELECT ref_id FROM library_items WHERE type = 'track' AND ref_id = ? LIMIT 1",
          {songId}))
    return text(r->value("ref_id"));
  // Each range runs from the prefix up to, but not including, its upper bound. The order is that
  // of text, so "?subsong=10" comes before "?subsong=2" and is the one returned.
  for (const QString& prefix : {songId + "?subsong=", songId + "#"})
    if (const auto r = queryOne(db,
                                "SELECT ref_id FROM library_items WHERE type = 'track' AND "
                                "ref_id >= ? AND ref_id < ? ORDER BY ref_id LIMIT 1",
                                {prefix, prefixUpperBound(prefix)}))
      return text(r->value("ref_id"));
  return std::nullopt;
}

// Matches the reference exactly, suffix included. An empty stored key is reported as none, so
// callers have a single case to handle.
std::optional<QString> libraryExtKeyOf(sqlite3* db, const QString& refId) {
  const auto v = optText(queryValue(
      db, "SELECT ext_key FROM library_items WHERE type = 'track' AND ref_id = ?", {refId}));
  if (!v || v->isEmpty()) return std::nullopt;
  return v;
}

namespace {
// Track-matching rule: base and sub split from li.ref_id inside SQL.
const char* const kBase =
    "(CASE WHEN instr(li.ref_id, '?subsong=') > 0 THEN substr(li.ref_id, 1, instr(li.ref_id, "
    "'?subsong=') - 1) "
    "ELSE li.ref_id END)";
// instr and substr count from 1. In 'a.mod?subsong=3' the marker is at 6, so the base is the first
// 5 characters and the number starts at 6 + 9 = 15. Without a marker the subsong is 0, and text
// that is not a number also casts to 0, where splitLibraryRefId gives none.
const char* const kSub =
    "(CASE WHEN instr(li.ref_id, '?subsong=') > 0 THEN CAST(substr(li.ref_id, instr(li.ref_id, "
    "'?subsong=') + 9) "
    "AS INTEGER) ELSE 0 END)";
// The first matching track's column: three exclusive lookups instead of one OR, so
// that each uses an index (online id + subsong, online id, file path + subsong).
QString matchedColumn(const QString& column, const QString& extra = {}) {
  // COALESCE moves on when a lookup finds no row and also when the column it finds is NULL. The
  // extra condition is placed inside each lookup, so that a row with an empty string does not end
  // the search. The enclosing query must name its items li, as kBase and kSub refer to it.
  const QString b = kBase, s = kSub;
  const QString sel = "(SELECT t." + column + " FROM tracks t WHERE ";
  const QString tail = extra + " LIMIT 1)";
  return "COALESCE(" + sel + "t.online_id = " + b + " AND t.subsong_idx = " + s + tail + ", " +
         sel + "t.online_id = " + b + " || '#' || " + s + tail + ", " + sel + "t.file_path = " + b +
         " AND t.subsong_idx = " + s + tail + ")";
}

// Every column of the items with the track title, artist, album and artwork resolved from
// the tracks, read from `from` (named li); conditions and order follow.
QString librarySelect(const QString& from = QStringLiteral("library_items li")) {
  // A CASE without ELSE yields NULL, so each resolved column costs lookups only for the items it
  // applies to: the title for references with a subsong, the artist for albums, album and artwork
  // for tracks. An album with an id finds its artist by that id, otherwise by name.
  return "SELECT li.*, "
         "CASE WHEN instr(li.ref_id, '?subsong=') > 0 THEN " +
         matchedColumn("title") +
         " END AS track_title, "
         "CASE WHEN li.type = 'album' THEN (CASE WHEN li.album_id IS NOT NULL THEN "
         "(SELECT t.artist FROM tracks t WHERE t.album_id = li.album_id AND t.artist <> '' LIMIT "
         "1) "
         "ELSE "
         "(SELECT t.artist FROM tracks t WHERE t.meta_album = li.name AND t.artist <> '' LIMIT 1) "
         "END) END "
         "AS resolved_artist, "
         "CASE WHEN li.type = 'track' THEN " +
         matchedColumn("meta_album", " AND t.meta_album <> ''") +
         " END AS resolved_album, "
         "CASE WHEN li.type = 'track' THEN " +
         matchedColumn("artwork_url", " AND t.artwork_url <> ''") +
         " END AS resolved_artwork "
         " FROM " +
         from + " ";
}

// The SQL should come from librarySelect, or the resolved values of the items stay empty.
QList<LibraryItem> itemsOf(sqlite3* db, const QString& sql, const Params& params) {
  QList<LibraryItem> out;
  for (const Row& r : query(db, sql, params)) out.append(LibraryItem::fromRow(r));
  return out;
}
}  // namespace

// folderId counts only when scoped is true, and then none means the items outside any folder. With
// scoped false all folders are read.
QList<LibraryItem> getLibraryItems(sqlite3* db, const std::optional<QString>& type,
                                   const std::optional<QString>& folderId, bool scoped,
                                   std::optional<int> limit, int offset) {
  QStringList conds;
  Params params;
  if (type) {
    conds << "type = ?";
    params << *type;
  }
  if (scoped) {
    if (folderId) {
      conds << "folder_id = ?";
      params << *folderId;
    } else {
      conds << "folder_id IS NULL";
    }
  }
  // Conditions and parameters are appended in pairs, so the placeholders match in order. The
  // offset is used only together with a limit.
  const QString sql =
      librarySelect() + (conds.isEmpty() ? QString() : "WHERE " + conds.join(" AND ")) +
      " ORDER BY added_at DESC" +
      (limit ? QStringLiteral(" LIMIT %1 OFFSET %2").arg(*limit).arg(offset) : QString());
  return itemsOf(db, sql, params);
}

// Sorts by the chosen key and then by name, both in the same direction. Sorting by name leaves the
// key empty, so the name becomes the only key.
QList<LibraryItem> getLibraryItemsPage(sqlite3* db, const QString& type, LibrarySort sort,
                                       bool ascending, int limit) {
  // Only the stored columns: a resolved one would be computed for every item before the limit,
  // and the page is picked first for the same reason.
  QString key;
  switch (sort) {
    case LibrarySort::name:
      break;
    case LibrarySort::artist:
      key = QStringLiteral("lower(COALESCE(li.artist, ''))");
      break;
    case LibrarySort::album:
      key = QStringLiteral("lower(COALESCE(li.album, ''))");
      break;
    case LibrarySort::added:
      key = QStringLiteral("li.added_at");
      break;
  }
  const QString dir = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
  const QString order = (key.isEmpty() ? QString() : key + dir + ", ") + "lower(li.name)" + dir;
  const QString page = "(SELECT * FROM library_items li WHERE li.type = ? ORDER BY " + order +
                       QStringLiteral(" LIMIT %1) li").arg(limit);
  // The order is given again outside, because SQL does not promise that the rows of an ordered
  // subquery stay in order.
  return itemsOf(db, librarySelect(page) + "ORDER BY " + order, {type});
}

LibraryRootPage getLibraryRootPage(sqlite3* db, int limit) {
  LibraryRootPage page;
  // The page is picked before the resolved columns are computed, as above.
  page.newest = itemsOf(db,
                        librarySelect(QStringLiteral("(SELECT * FROM library_items ORDER BY "
                                                     "added_at DESC LIMIT %1) li")
                                          .arg(limit)) +
                            "ORDER BY li.added_at DESC",
                        {});
  // A type with no items gets no entry in countByType, so a reader has to treat a missing key as
  // 0.
  for (const Row& r : query(db, "SELECT type, COUNT(*) AS n FROM library_items GROUP BY type"))
    page.countByType.insert(text(r.value("type")), integer(r.value("n")));
  return page;
}

// The text may be an album's name or its reference. When several albums share it, the one added
// last is returned.
std::optional<LibraryItem> getLibraryAlbum(sqlite3* db, const QString& v) {
  const auto r =
      queryOne(db,
               "SELECT * FROM library_items WHERE type = 'album' AND (name = ? OR ref_id = ?) "
               "ORDER BY added_at DESC LIMIT 1",
               {v, v});
  if (!r) return std::nullopt;
  return LibraryItem::fromRow(*r);
}

bool isInLibrary(sqlite3* db, const QString& type, const QString& refId) {
  // Selecting the constant 1 makes a valid value mean that a row exists, whatever its columns
  // hold. The other membership tests rely on the same.
  return queryValue(db, "SELECT 1 FROM library_items WHERE type = ? AND ref_id = ? LIMIT 1",
                    {type, refId})
      .isValid();
}

namespace {
// With an album id, an item holding that id matches, and failing that an item without an id whose
// reference fits. An item with the same reference but another id does not count, which keeps two
// albums of one name apart. Without an id only the reference is compared.
bool albumTest(sqlite3* db, const QString& refId, const std::optional<QString>& albumId,
               bool favourite) {
  const QString fav = favourite ? " AND is_favorite = 1" : "";
  if (!albumId || albumId->isEmpty())
    return queryValue(
               db,
               "SELECT 1 FROM library_items WHERE type = 'album' AND ref_id = ?" + fav + " LIMIT 1",
               {refId})
        .isValid();
  if (queryValue(
          db,
          "SELECT 1 FROM library_items WHERE type = 'album' AND album_id = ?" + fav + " LIMIT 1",
          {*albumId})
          .isValid())
    return true;
  return queryValue(db,
                    "SELECT 1 FROM library_items WHERE type = 'album' AND album_id IS NULL AND "
                    "ref_id = ?" +
                        fav + " LIMIT 1",
                    {refId})
      .isValid();
}
}  // namespace

bool isAlbumInLibrary(sqlite3* db, const QString& refId, const std::optional<QString>& albumId) {
  return albumTest(db, refId, albumId, false);
}
bool isAlbumFavorite(sqlite3* db, const QString& refId, const std::optional<QString>& albumId) {
  return albumTest(db, refId, albumId, true);
}

// Uses the same three comparisons as removeArtistFromLibrary, so an artist reported here is one
// that function would remove. Keep the two alike.
bool isArtistInLibrary(sqlite3* db, const QString& name, const std::optional<QString>& artistId) {
  return queryValue(db,
                    "SELECT 1 FROM library_items WHERE type = 'artist' AND (ref_id = ? OR ref_id = "
                    "? OR name = ?) LIMIT 1",
                    {nullable(artistId), name, name})
      .isValid();
}

// The reference must come without its suffix: "a.mod" is found through a stored "a.mod?subsong=4".
// The condition uses ?1 throughout, so one bound value is enough.
bool isTrackInLibraryAnySubsong(sqlite3* db, const QString& bareRef) {
  return queryValue(db,
                    QString("SELECT 1 FROM library_items WHERE type = 'track' AND ") +
                        kAnySubsongCond + " LIMIT 1",
                    {bareRef})
      .isValid();
}

bool isTrackFavoriteAnySubsong(sqlite3* db, const QString& bareRef) {
  return queryValue(
             db,
             QString("SELECT 1 FROM library_items WHERE type = 'track' AND is_favorite = 1 AND ") +
                 kAnySubsongCond + " LIMIT 1",
             {bareRef})
      .isValid();
}

bool isLibraryFavorite(sqlite3* db, const QString& type, const QString& refId) {
  return queryValue(db,
                    "SELECT 1 FROM library_items WHERE type = ? AND ref_id = ? AND is_favorite = 1 "
                    "LIMIT 1",
                    {type, refId})
      .isValid();
}

// Three answers: none when the track is not stored, otherwise whether it is a favourite.
// isLibraryFavorite gives false for both of the first two cases.
std::optional<bool> libraryItemFavourite(sqlite3* db, const QString& refId) {
  const QVariant v = queryValue(
      db, "SELECT is_favorite FROM library_items WHERE type = 'track' AND ref_id = ?", {refId});
  if (!v.isValid()) return std::nullopt;
  return integer(v) == 1;
}

// One grouped query gives count and favourites per type; a type without rows reads as 0 and 0.
// Favourites add up tracks and albums only, and playlists add the playlists table to the playlist
// items of the library.
LibraryOverview libraryOverview(sqlite3* db) {
  QHash<QString, QPair<qint64, qint64>> byType;
  for (const Row& r : query(
           db,
           "SELECT type, COUNT(*) AS n, SUM(is_favorite) AS favs FROM library_items GROUP BY type"))
    byType.insert(text(r["type"]), {integer(r["n"]), integer(r["favs"])});
  const qint64 playlists = integer(queryValue(db, "SELECT COUNT(*) AS n FROM playlists"));
  LibraryOverview o;
  o.tracks = byType.value("track").first;
  o.favourites = byType.value("track").second + byType.value("album").second;
  o.playlists = playlists + byType.value("playlist").first;
  o.albums = byType.value("album").first;
  o.artists = byType.value("artist").first;
  return o;
}

}  // namespace localdb
