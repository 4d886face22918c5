/*
 * Reads and writes three cache tables keyed by digest and applies fetched tune data to rows of the
 * tracks table. UADE and SID data take one row per subsong plus a header row, numbered -1 for UADE
 * and 0 for SID, and a stored tune is told from an unknown one by having rows at all. Both upserts
 * replace a digest's whole row set inside one transaction. STIL covers are kept as JSON text in a
 * single column, written by encodeSidCovers and read by decodeSidCovers.
 */
#include "persistence/format_caches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace localdb;

namespace {
// An absent key and a JSON null both give none, while an empty string stays an empty string. Other
// scalars become text, so the number 5 reads as "5".
std::optional<QString> jsonText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return v.isString() ? v.toString() : v.toVariant().toString();
}

bool blank(const std::optional<QString>& s) { return !s || s->isEmpty(); }
}  // namespace

SidSubsongCache SidSubsongCache::fromRow(const QVariantMap& r) {
  SidSubsongCache c;
  c.subsongIdx = integer(r.value("subsong_idx"));
  c.lengthMs = optInt(r.value("length_ms"));
  c.stilName = optText(r.value("stil_name"));
  c.stilAuthor = optText(r.value("stil_author"));
  c.stilTitle = optText(r.value("stil_title"));
  c.stilArtist = optText(r.value("stil_artist"));
  c.stilComment = optText(r.value("stil_comment"));
  c.stilCovers = decodeSidCovers(optText(r.value("stil_covers")));
  return c;
}

bool SapInfoCache::isEmpty() const {
  return blank(stilName) && blank(stilAuthor) && blank(stilTitle) && blank(stilArtist) &&
         blank(stilComment) && stilCovers.isEmpty();
}

std::optional<QString> encodeSidCovers(const QList<SidCover>& covers) {
  if (covers.isEmpty()) return std::nullopt;
  // Keys in a fixed order, so the text is written by hand rather than through QJsonObject
  // (which sorts them).
  QStringList objects;
  // A cover with no values is still written, as {}, and decodes to a cover with three absent
  // fields, so the number and order of covers survive a round trip.
  for (const SidCover& c : covers) {
    QStringList members;
    const auto add = [&](const char* key, const std::optional<QString>& v) {
      if (!v) return;
      // Wrapping the text in a one-element array leaves quoting and escaping to Qt. The value A
      // gives ["A"], and dropping the first and last byte leaves "A" with its quotes.
      const QByteArray value = QJsonDocument(QJsonArray{*v}).toJson(QJsonDocument::Compact);
      members << QStringLiteral("\"%1\":%2")
                     .arg(QLatin1String(key), QString::fromUtf8(value.mid(1, value.size() - 2)));
    };
    add("title", c.title);
    add("artist", c.artist);
    add("comment", c.comment);
    objects << u'{' + members.join(u',') + u'}';
  }
  return u'[' + objects.join(u',') + u']';
}

QList<SidCover> sidCoversFromJson(const QJsonValue& value) {
  QList<SidCover> out;
  if (!value.isArray()) return out;
  for (const QJsonValue& e : value.toArray()) {
    if (!e.isObject()) continue;
    const QJsonObject o = e.toObject();
    out << SidCover{jsonText(o, "title"), jsonText(o, "artist"), jsonText(o, "comment")};
  }
  return out;
}

QList<SidCover> decodeSidCovers(const std::optional<QString>& json) {
  if (!json || json->isEmpty()) return {};
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray()) return {};
  return sidCoversFromJson(doc.array());
}

namespace localdb {

std::optional<UadeInfo> getUadeCache(sqlite3* db, const QString& md5) {
  const Rows rows =
      query(db, "SELECT * FROM uade_cache WHERE md5 = ? ORDER BY subsong_idx ASC", {md5});
  if (rows.isEmpty()) return std::nullopt;
  // The upsert repeats the tune-wide fields on every row, so one row is enough to read them. The
  // ascending order makes that the -1 header, which the loop below then leaves out of the
  // subsongs.
  const Row& head = rows.first();
  UadeInfo info;
  info.minSubsong = optInt(head.value("min_subsong")).value_or(1);
  info.subsongCount = optInt(head.value("subsong_count")).value_or(0);
  info.format = optText(head.value("format"));
  info.channels = optInt(head.value("channels"));
  // Empty text means no authors, but text that does not parse as an array throws, unlike covers,
  // which fall back to an empty list.
  if (const QString authors = text(head.value("authors")); !authors.isEmpty()) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(authors.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
      throw DbError("uade_cache: malformed authors for " + md5);
    for (const QJsonValue& a : doc.array())
      info.authors << (a.isString() ? a.toString() : a.toVariant().toString());
  }
  info.album = optText(head.value("album"));
  info.year = optInt(head.value("year"));
  for (const Row& r : rows) {
    const qint64 idx = optInt(r.value("subsong_idx")).value_or(-1);
    if (idx < 0) continue;
    info.subsongs << UadeSubsong{idx, optInt(r.value("length_ms")), optText(r.value("songend"))};
  }
  return info;
}

void upsertUadeCache(sqlite3* db, const QString& md5, const UadeInfo& info, qint64 now) {
  QJsonArray authors;
  for (const QString& a : info.authors) authors << a;
  const QString authorsJson =
      QString::fromUtf8(QJsonDocument(authors).toJson(QJsonDocument::Compact));
  transaction(db, [&] {
    // Deleting first drops subsongs the new info no longer has: going from subsongs 0 to 3 down to
    // 0 and 1 must not leave 2 and 3 behind.
    exec(db, "DELETE FROM uade_cache WHERE md5 = ?", {md5});
    Statement insert(
        db,
        "INSERT INTO uade_cache (md5, subsong_idx, min_subsong, subsong_count, format, channels, "
        "authors, "
        "album, year, length_ms, songend, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto row = [&](qint64 idx, const QVariant& length, const QVariant& songend) {
      insert.bind({md5, idx, info.minSubsong, info.subsongCount, nullable(info.format),
                   nullable(info.channels), authorsJson, nullable(info.album), nullable(info.year),
                   length, songend, now});
      insert.step();
      insert.reset();
    };
    // Written even when there are no subsongs; otherwise the digest would have no row and
    // getUadeCache would report it as never stored.
    row(-1, QVariant(), QVariant());
    // A negative index would collide with the header row.
    for (const UadeSubsong& s : info.subsongs)
      if (s.idx >= 0) row(s.idx, nullable(s.lengthMs), nullable(s.songend));
  });
}

std::optional<QList<SidSubsongCache>> getSidInfoCache(sqlite3* db, const QString& md5) {
  const Rows rows =
      query(db, "SELECT * FROM sid_info WHERE md5 = ? ORDER BY subsong_idx ASC", {md5});
  if (rows.isEmpty()) return std::nullopt;
  QList<SidSubsongCache> out;
  // Row 0 is left to getSidGlobalStilCache, but it counts in the emptiness test above, so a tune
  // with only that row gives an empty list.
  for (const Row& r : rows)
    if (integer(r.value("subsong_idx")) > 0) out << SidSubsongCache::fromRow(r);
  return out;
}

std::optional<SidSubsongCache> getSidGlobalStilCache(sqlite3* db, const QString& md5) {
  const auto row =
      queryOne(db, "SELECT * FROM sid_info WHERE md5 = ? AND subsong_idx = 0 LIMIT 1", {md5});
  if (!row) return std::nullopt;
  SidSubsongCache c = SidSubsongCache::fromRow(*row);
  // upsertSidInfoCache writes row 0 even without a tune-wide block, so a row with only blank STIL
  // fields must read as none. The caller cannot tell this from an unknown digest; getSidInfoCache
  // makes that distinction.
  if (blank(c.stilName) && blank(c.stilAuthor) && blank(c.stilTitle) && blank(c.stilArtist) &&
      blank(c.stilComment) && c.stilCovers.isEmpty())
    return std::nullopt;
  return c;
}

void upsertSidInfoCache(sqlite3* db, const QString& md5, const QList<SidSubsongCache>& subsongs,
                        const std::optional<SidSubsongCache>& global, qint64 now) {
  transaction(db, [&] {
    exec(db, "DELETE FROM sid_info WHERE md5 = ?", {md5});
    Statement insert(
        db,
        "INSERT INTO sid_info (md5, subsong_idx, length_ms, stil_name, stil_author, stil_title, "
        "stil_artist, stil_comment, stil_covers, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?)");
    const auto row = [&](qint64 idx, const QVariant& length, const SidSubsongCache* c) {
      if (c)
        insert.bind({md5, idx, length, nullable(c->stilName), nullable(c->stilAuthor),
                     nullable(c->stilTitle), nullable(c->stilArtist), nullable(c->stilComment),
                     nullable(encodeSidCovers(c->stilCovers)), now});
      else
        insert.bind({md5, idx, length, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                     QVariant(), now});
      insert.step();
      insert.reset();
    };
    // The index and length are fixed here, so a subsongIdx or lengthMs held in global is ignored.
    row(0, QVariant(), global ? &*global : nullptr);
    // Row 0 is the tune-wide block; a subsong numbered 0 or less would overwrite it.
    for (const SidSubsongCache& s : subsongs)
      if (s.subsongIdx > 0) row(s.subsongIdx, nullable(s.lengthMs), &s);
  });
}

std::optional<SapInfoCache> getSapInfoCache(sqlite3* db, const QString& md5) {
  const auto r = queryOne(db, "SELECT * FROM sap_info WHERE md5 = ?", {md5});
  if (!r) return std::nullopt;
  return SapInfoCache{
      optText(r->value("stil_name")),    optText(r->value("stil_author")),
      optText(r->value("stil_title")),   optText(r->value("stil_artist")),
      optText(r->value("stil_comment")), decodeSidCovers(optText(r->value("stil_covers")))};
}

void upsertSapInfoCache(sqlite3* db, const QString& md5, const SapInfoCache& i, qint64 now) {
  exec(db,
       "INSERT OR REPLACE INTO sap_info (md5, stil_name, stil_author, stil_title, stil_artist, "
       "stil_comment, "
       "stil_covers, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
       {md5, nullable(i.stilName), nullable(i.stilAuthor), nullable(i.stilTitle),
        nullable(i.stilArtist), nullable(i.stilComment), nullable(encodeSidCovers(i.stilCovers)),
        now});
}

// Builds the SET list from the fields present and appends each value along with its placeholder,
// so params keeps the order of the question marks; the two WHERE values must come last. Duration
// and title overwrite what is stored, while the artist is guarded. True means an UPDATE ran, not
// that a row matched.
bool updateSidTrackMeta(sqlite3* db, const QString& filePath, qint64 subsong,
                        const SidTrackMeta& m) {
  QStringList sets;
  Params params;
  if (m.durationS) {
    sets << "duration_s = ?";
    params << *m.durationS;
  }
  if (m.title) {
    sets << "title = ?";
    params << *m.title;
  }
  const bool clear = m.artistToClear && !m.artistToClear->isEmpty();
  // One assignment for the artist: SQLite would apply only the last of two.
  if (m.artist && clear) {
    // With artistToClear X and artist Y, a stored X, empty or NULL artist becomes Y and a stored Z
    // stays. The value compared is bound before the value written.
    sets << "artist = CASE WHEN artist IS NULL OR artist = '' OR artist = ? THEN ? ELSE artist END";
    params << *m.artistToClear << *m.artist;
  } else if (m.artist) {
    // NULLIF turns '' into NULL, so COALESCE takes the new artist for both NULL and empty and
    // keeps any other stored name.
    sets << "artist = COALESCE(NULLIF(artist, ''), ?)";
    params << *m.artist;
  } else if (clear) {
    // A NULL artist does not satisfy the comparison and stays NULL through the ELSE.
    sets << "artist = CASE WHEN artist = ? THEN NULL ELSE artist END";
    params << *m.artistToClear;
  }
  if (sets.isEmpty()) return false;
  params << filePath << subsong;
  exec(db, "UPDATE tracks SET " + sets.join(", ") + " WHERE file_path = ? AND subsong_idx = ?",
       params);
  return true;
}

}  // namespace localdb
