#pragma once
// The flat favourites list: favourite tracks, whole files (one entry per subsong) and
// albums turned into playable TrackRecords. Reading is split in two so the subsong probe,
// which asks the audio engine, runs on the caller's thread while the SQL runs on
// LocalDb's worker: collectFavourites there, assembleFavourites here.

#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <functional>
#include <optional>

namespace localdb {

// Subsong count of a file; may throw (counts as 0).
using SubsongProbe = std::function<int(const QString& filePath)>;

// What one favourite item contributes, before the probe has been asked.
struct FavouriteGroup {
  QList<TrackRecord> rows;
  // Set when the probe may add placeholder subsongs for this file.
  std::optional<QString> probePath;
  // Placeholders take these only when the file has no row to copy from.
  std::optional<QString> onlineIdFallback;
  QString sourceFallback = QStringLiteral("online");
};

QList<FavouriteGroup> collectFavourites(sqlite3* db);
// Placeholders (empty id) are made only with a probe; a later copy of a catalogue track
// replaces the kept one only when the kept file is gone and its own exists.
QList<TrackRecord> assembleFavourites(const QList<FavouriteGroup>& groups,
                                      const SubsongProbe& probe,
                                      const std::function<bool(const QString&)>& exists);
QList<TrackRecord> getFavorites(sqlite3* db, const SubsongProbe& probe,
                                const std::function<bool(const QString&)>& exists);
std::optional<QString> getFavoritesArtworkUrl(sqlite3* db);

// Subsong i of filePath that has no row yet; tmpl may be null.
TrackRecord favouritePlaceholder(const QString& filePath, qint64 subsong, const TrackRecord* tmpl,
                                 const std::optional<QString>& onlineIdFallback,
                                 const QString& sourceFallback);

}  // namespace localdb
