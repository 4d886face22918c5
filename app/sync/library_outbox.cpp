/*
 * Turns a library reference into a change for the account and puts it in the sync outbox. Both
 * record functions go through membershipChange, which tells a local file from a catalogue song:
 * the song is sent by id and subsong, the file by a key and a JSON snapshot. They differ in where
 * the key comes from and in whether a favourite follows.
 */
#include "sync/library_outbox.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include "catalogue/search_result.h"
#include "persistence/library_items.h"
#include "persistence/sync_outbox.h"

namespace libraryoutbox {

QString localLibraryKey(const QString& fileName, qint64 subsong,
                        const std::optional<QString>& relPath, const QString& entryPath,
                        bool whole) {
  // The order, the lower case and the separator all enter the hash, so changing one of them gives
  // files keys that no longer match those already stored. Tune.SID, subsong 0, without other paths
  // hashes tune.sid|||0; the whole file hashes tune.sid|||0|whole, and so has a key of its own.
  QStringList parts{fileName.toLower(), relPath.value_or(QString()).toLower(), entryPath.toLower(),
                    QString::number(subsong)};
  if (whole) parts << QStringLiteral("whole");
  return QStringLiteral("local:") +
         QString::fromLatin1(QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(),
                                                      QCryptographicHash::Sha256)
                                 .toHex());
}

namespace {

// The change for the account of a library reference; none for an empty one. storedKey: the
// key the account knows a file outside the catalogue by (none: made from the file).
std::optional<localdb::LibraryChange> membershipChange(const localdb::AppRoots& roots,
                                                       const QString& refId, bool added,
                                                       const TrackTexts& texts,
                                                       const std::optional<QString>& storedKey) {
  const LibraryRefParts parts = splitLibraryRefId(refId);
  if (parts.path.isEmpty()) return std::nullopt;
  const qint64 subsong = parts.subsong.value_or(0);
  const bool localFile =
      parts.path.startsWith(QLatin1Char('/')) || parts.path.contains(QLatin1String(":\\"));
  localdb::LibraryChange c;
  c.itemType = QStringLiteral("song");
  c.value = added;
  c.subsongIdx = subsong;
  if (!localFile) {
    // The id and subsong are normalised together, so the subsong set above is replaced; an id that
    // cannot be normalised is sent as it stands.
    const auto [id, sub] = catalogueSongRef(parts.path, subsong);
    c.itemId = id.value_or(parts.path);
    c.subsongIdx = sub;
    return c;
  }
  PlaylistExtRef ref;
  ref.fileName = parts.path.section(QLatin1Char('/'), -1);
  ref.relPath = localdb::relPathOf(roots, parts.path);
  ref.subsongIdx = subsong;
  // A reference without a subsong still carries subsong 0, so this flag is what separates the
  // whole file from its first subsong.
  ref.whole = !parts.subsong.has_value();
  ref.title = texts.title;
  ref.artist = texts.artist;
  ref.album = texts.album;
  ref.formatExt = texts.formatExt;
  c.extKey = storedKey ? *storedKey
                       : localLibraryKey(ref.fileName, subsong, ref.relPath, QString(), ref.whole);
  c.extRef = QString::fromUtf8(QJsonDocument(ref.toJson()).toJson(QJsonDocument::Compact));
  return c;
}

}  // namespace

void recordTrackMembership(sqlite3* db, const localdb::AppRoots& roots, const QString& refId,
                           bool added, const TrackTexts& texts) {
  // A removal names the key its addition was sent with.
  const std::optional<QString> storedKey =
      added ? std::nullopt : localdb::libraryExtKeyOf(db, refId);
  // An empty reference gives no change and nothing is queued. For a removal without a stored key,
  // the key is computed from the file.
  if (const auto c = membershipChange(roots, refId, added, texts, storedKey))
    localdb::queueLibraryChange(db, *c);
}

void recordTrackRestored(sqlite3* db, const localdb::AppRoots& roots, const QString& refId,
                         const TrackTexts& texts, bool favourite) {
  std::optional<localdb::LibraryChange> c =
      membershipChange(roots, refId, true, texts, localdb::libraryExtKeyOf(db, refId));
  if (!c) return;
  localdb::queueLibraryChange(db, *c);
  // The membership alone would bring it back saved but not as a favourite.
  if (!favourite) return;
  // The second change reuses the first, so it has the same key, snapshot and value true, with the
  // favourite added.
  c->favourite = true;
  localdb::queueLibraryChange(db, *c);
}

}  // namespace libraryoutbox
