#pragma once
// The loopback catalogue's data set: a few collections, artists, groups, productions,
// albums with archives, songs (one with subsongs), a demoparty competition, charts, public
// playlists, featured slots, projectM presets and a sound font, consistent across every
// procedure; and the state each account builds (library, plays, own playlists, key-value
// state). Song files are small generated modules, so that a person running the server by
// hand can play what they find. Lives on the server's thread.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct ServerRequest;

// Microseconds since the epoch from an ISO-8601 text with "Z" or an offset; none if unparseable.
std::optional<qint64> parseIsoUs(const QString& text);
// "yyyy-MM-ddTHH:mm:ss.uuuuuu+00:00", as the service writes times.
QString isoFromUs(qint64 us);
// A request parameter as text; empty when absent.
inline QString str(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}
// Case-insensitive substring test; an empty needle matches.
bool containsCi(const QString& hay, const QString& needle);
// One page of rows by "lim"/"from_offset" (or the given keys), each carrying "total_count".
QJsonArray pageOf(const QList<QJsonObject>& rows, const QJsonObject& params,
                  const QString& limKey = QStringLiteral("lim"),
                  const QString& offsetKey = QStringLiteral("from_offset"));
QJsonArray arrayOf(const QList<QJsonObject>& rows);
// One level of a folder tree from (folder of the item, row) pairs: the subfolders of
// `folder` first ("entry_type" "dir", "name", the path under `pathKey`, the number of items
// below under `countKey`, by name), then the rows that lie directly in it.
QList<QJsonObject> treeLevel(const QList<QPair<QString, QJsonObject>>& items, const QString& folder,
                             const QString& pathKey, const QString& countKey);
QString sha256Hex(const QByteArray& bytes);

class CatalogueData {
public:
  CatalogueData();
  // Lays a larger catalogue over the data set (`songs` files in the tracker collection, and
  // the rest around them), so that every browser has more than one page.
  void addBulk(int songs);

  // ---- the data set (internal keys begin with "_" and are never sent) ----
  QList<QJsonObject> collections, artists, groups, productions, albums, songs, tags;
  QList<QJsonObject> parties, competitions, charts, playlists, featured;
  QList<QJsonObject> presetPacks, presets, presetPlaylists;

  const QJsonObject* find(const QList<QJsonObject>& list, const QString& key,
                          const QJsonValue& value) const;
  const QJsonObject* song(const QString& id) const;
  const QJsonObject* artistByKey(const QJsonValue& key) const;
  QStringList artistNames(const QJsonObject& row) const;  // of its "_artists" ids

  // Rows as the service sends them; addresses point at `base` (the request's origin).
  QJsonObject songRow(const QJsonObject& song, const QString& base) const;
  QJsonObject albumRow(const QJsonObject& album, const QString& base) const;  // album search rows
  QJsonObject albumDetails(const QJsonObject& album, const QString& base) const;
  QJsonObject productionRow(const QJsonObject& production) const;
  QJsonObject chartRow(const QJsonObject& chart) const;
  QJsonObject playlistRow(const QJsonObject& playlist, const QString& viewer) const;
  QList<QJsonObject> songsWhere(const std::function<bool(const QJsonObject&)>& keep) const;

  // Bytes behind "/files/..." (songs, album archives, presets, the sound font); empty: none.
  QByteArray file(const QString& path) const;
  void setFile(const QString& path, const QByteArray& bytes) { files_.insert(path, bytes); }
  QString soundFontPath() const;  // the system's General MIDI font, when installed

  // ---- account state ----
  struct Play {
    QString kind;  // "song" or "ext"
    QString songId;
    qint64 subsongIndex = 0;
    QString extKey;
    QJsonValue extRef;
    qint64 playedMs = 0;
    qint64 playedAtUs = 0;
    QString backend;
  };
  struct Account {
    QMap<QString, QJsonObject> library;  // item key -> row with "_updated_us"
    QList<Play> plays;
    QMap<QString, QPair<QJsonValue, qint64>> state;  // key -> (value, updated µs)
    QString email;  // empty: anonymous
    QString displayName = QStringLiteral("Listener");
  };
  QMap<QString, Account> accounts;  // user id -> state
  QString userOfEmail(const QString& email) const;  // empty when no account holds it
  QMap<QString, qint64> presetUses;
  // Songs whose file moved: their context names "/files/moved/<file>".
  QSet<QString> movedSongs;
  QMap<QString, qint64> songPlays;

  // Strictly increasing microseconds that are never a whole millisecond, as the service's.
  qint64 nowUs();

private:
  void buildFiles();
  mutable QHash<QString, qsizetype> songIndex_;  // song id -> position in songs
  void indexArtists();
  QMap<QString, QByteArray> files_;
  QHash<QString, qsizetype> artistIndex_;  // "_key" -> position in artists
  // Song files made when first asked for (the larger catalogue's): path -> title, speed.
  QHash<QString, QPair<QString, int>> lazyMods_;
  mutable QHash<QString, QByteArray> lazyFiles_;
  qint64 lastUs_ = 0;
};

// The song filters of search and browse ("q", collections, platform, format, tags, years,
// rating, podium, album, artist, path) and their order ("sort_by", "sort_dir", "seed").
bool songMatches(const CatalogueData& d, const QJsonObject& song, const QJsonObject& params);
void sortRows(QList<QJsonObject>& rows, const QJsonObject& params, const QString& titleKey);
// One page of songs (sorted data-set rows) as answer rows, each with "total_count".
QJsonArray songPageOf(const CatalogueData& d, const QList<QJsonObject>& songs,
                      const QJsonObject& params, const QString& base);
// The artists' keys ("_key") of a song or album, and whether a song is by an artist.
bool byArtist(const QJsonObject& row, const QJsonObject& artist);

// Handler families of the loopback server, each installed once by the server.
class CatalogueServer;
void installAccountHandlers(CatalogueServer& server);
void installSongHandlers(CatalogueServer& server);
void installSearchHandlers(CatalogueServer& server);
void installBrowseHandlers(CatalogueServer& server);
void installArtistHandlers(CatalogueServer& server);
void installChartHandlers(CatalogueServer& server);
void installLibraryHandlers(CatalogueServer& server);
void installPlaylistHandlers(CatalogueServer& server);
void installPresetHandlers(CatalogueServer& server);
void installArtworkHandlers(CatalogueServer& server);
