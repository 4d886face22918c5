/*
 * Keeps three queues in SQLite tables, one each for library or favourite changes, plays known by
 * an ext key and plays known by a song id. Each queue is worked the same way: a row is written
 * with zero attempts, read in batches, then deleted, or counted as failed and left in place for a
 * later batch. Reads move rows at the attempt cap to the end of the order rather than dropping
 * them, so a row leaves its queue through a delete or a replacing insert. The functions hold no
 * state of their own.
 */
#include "persistence/sync_outbox.h"
#include "platform/app_log.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace localdb {

namespace {
// One parameter per id, to match the placeholders(ids.size()) that the callers put in their IN
// lists.
Params idList(const QList<qint64>& ids) {
  Params p;
  for (qint64 id : ids) p << id;
  return p;
}
}  // namespace

void queueLibraryChange(sqlite3* db, const LibraryChange& c) {
  // The kind depends on whether favourite is set, not on its value: favourite = false is still a
  // "favourite" row, storing 0, while an unset one makes a "library" row with a null favourite.
  const QString kind = c.favourite ? QStringLiteral("favourite") : QStringLiteral("library");
  // A replaced row starts again with zero attempts and the current time, so a change that had
  // reached the cap gets its full tries back when the user repeats it.
  exec(db,
       "INSERT OR REPLACE INTO sync_outbox (kind, item_type, item_id, subsong_idx, ext_key, "
       "ext_ref, value, favourite, "
       "changed_at, attempts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
       {kind, c.itemType, c.itemId, c.subsongIdx, nullable(c.extKey), nullable(c.extRef),
        c.value ? 1 : 0, c.favourite ? QVariant(*c.favourite ? 1 : 0) : QVariant(),
        QDateTime::currentSecsSinceEpoch()});
}

std::optional<Row> pendingChangeFor(sqlite3* db, const QString& itemType,
                                    const std::optional<QString>& itemId, qint64 subsong,
                                    const std::optional<QString>& extKey) {
  // A non-empty ext key decides alone, and itemId and subsong are then ignored. Otherwise a
  // missing itemId is searched as an empty string.
  if (extKey && !extKey->isEmpty())
    return queryOne(
        db,
        "SELECT * FROM sync_outbox WHERE item_type = ? AND ext_key = ? ORDER BY id DESC LIMIT 1",
        {itemType, *extKey});
  return queryOne(db,
                  "SELECT * FROM sync_outbox WHERE item_type = ? AND item_id = ? AND subsong_idx = "
                  "? ORDER BY id DESC "
                  "LIMIT 1",
                  {itemType, itemId.value_or(QString()), subsong});
}

qint64 pendingSyncCount(sqlite3* db) {
  return integer(queryValue(db, "SELECT COUNT(*) AS n FROM sync_outbox"));
}

Rows pendingSyncChanges(sqlite3* db, int limit) {
  // The comparison gives 0 or 1 and sorts first: a row with 7 attempts comes before one with 8,
  // however much older the latter is.
  return query(
      db, "SELECT * FROM sync_outbox ORDER BY (attempts >= ?) ASC, changed_at ASC, id ASC LIMIT ?",
      {kMaxOutboxAttempts, limit});
}

void deleteSyncChange(sqlite3* db, qint64 id) {
  exec(db, "DELETE FROM sync_outbox WHERE id = ?", {id});
}

void bumpSyncAttempts(sqlite3* db, qint64 id) {
  exec(db, "UPDATE sync_outbox SET attempts = attempts + 1 WHERE id = ?", {id});
  // Equality, not >=, logs the step from 7 to 8 once; later failures of the same row stay quiet.
  if (integer(queryValue(db, "SELECT attempts FROM sync_outbox WHERE id = ?", {id})) ==
      kMaxOutboxAttempts)
    logLine(logPersistence(),
            QStringLiteral("LocalDb outbox: change %1 failed %2 times, set behind newer changes")
                .arg(id)
                .arg(kMaxOutboxAttempts));
}

QString localLibraryKey(const QString& fileName, qint64 subsongIdx,
                        const std::optional<QString>& relPath, const QString& entryPath,
                        bool whole) {
  // "Song.SID" with subsong 2 and no paths is hashed as "song.sid|||2". Empty parts keep their
  // separators, and any change to order or case folding gives different keys for the same file.
  QStringList parts{fileName.toLower(), relPath.value_or(QString()).toLower(), entryPath.toLower(),
                    QString::number(subsongIdx)};
  if (whole) parts << QStringLiteral("whole");
  return QStringLiteral("local:") +
         QString::fromLatin1(QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(),
                                                      QCryptographicHash::Sha256)
                                 .toHex());
}

void queueExtPlay(sqlite3* db, const QString& extKey, const std::optional<QString>& extRef,
                  qint64 durationMs, qint64 playedAtSecs, std::optional<qint64> playEventId,
                  const std::optional<QString>& backend) {
  // A plain insert, so repeated plays of one key each add a row.
  exec(db,
       "INSERT INTO ext_play_outbox (ext_key, ext_ref, duration_ms, played_at, attempts, "
       "play_event_id, backend) "
       "VALUES (?, ?, ?, ?, 0, ?, ?)",
       {extKey, nullable(extRef), durationMs, playedAtSecs, nullable(playEventId),
        nullable(backend)});
}

Rows pendingExtPlays(sqlite3* db, int limit) {
  return query(
      db,
      "SELECT * FROM ext_play_outbox ORDER BY (attempts >= ?) ASC, played_at ASC, id ASC LIMIT ?",
      {kMaxOutboxAttempts, limit});
}

void deleteExtPlays(sqlite3* db, const QList<qint64>& ids) {
  if (ids.isEmpty()) return;
  exec(db, "DELETE FROM ext_play_outbox WHERE id IN (" + placeholders(ids.size()) + ")",
       idList(ids));
}

void bumpExtPlayAttempts(sqlite3* db, const QList<qint64>& ids) {
  if (ids.isEmpty()) return;
  exec(db,
       "UPDATE ext_play_outbox SET attempts = attempts + 1 WHERE id IN (" +
           placeholders(ids.size()) + ")",
       idList(ids));
  // The cap comes first because its placeholder precedes the IN list.
  const Params p = Params{kMaxOutboxAttempts} + idList(ids);
  // Every listed row has just gone up by one, so those now equal to the cap reached it in this
  // call.
  const qint64 capped =
      integer(queryValue(db,
                         "SELECT COUNT(*) FROM ext_play_outbox WHERE attempts = ? AND id IN (" +
                             placeholders(ids.size()) + ")",
                         p));
  if (capped > 0)
    logLine(logPersistence(),
            QStringLiteral("LocalDb outbox: %1 play(s) failed %2 times, set behind newer plays")
                .arg(capped)
                .arg(kMaxOutboxAttempts));
}

void queueSongPlay(sqlite3* db, const QString& songId, qint64 durationMs, qint64 playedAtSecs,
                   std::optional<qint64> playEventId, const std::optional<QString>& backend) {
  exec(db,
       "INSERT INTO song_play_outbox (song_id, duration_ms, played_at, attempts, play_event_id, "
       "backend) VALUES (?, ?, ?, 0, ?, ?)",
       {songId, durationMs, playedAtSecs, nullable(playEventId), nullable(backend)});
}

Rows pendingSongPlays(sqlite3* db, int limit) {
  return query(
      db,
      "SELECT * FROM song_play_outbox ORDER BY (attempts >= ?) ASC, played_at ASC, id ASC LIMIT ?",
      {kMaxOutboxAttempts, limit});
}

void deleteSongPlay(sqlite3* db, qint64 id) {
  exec(db, "DELETE FROM song_play_outbox WHERE id = ?", {id});
}

void bumpSongPlayAttempts(sqlite3* db, qint64 id) {
  // Reaching the cap is not logged here, unlike in the other two queues.
  exec(db, "UPDATE song_play_outbox SET attempts = attempts + 1 WHERE id = ?", {id});
}

}  // namespace localdb
