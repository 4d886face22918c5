/*
 * Answers marker questions from sets held in memory, so a painted row costs a lookup and no query.
 * The constructor subscribes to the database and starts the first refresh; until that finishes the
 * sets are empty and the answers are no.
 */
#include "blocks/library_markers.h"

#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"

LibraryMarkers* LibraryMarkers::instance() {
  static QPointer<LibraryMarkers> markers;
  // The database is also the parent and deletes the markers with it; the QPointer then turns null
  // and the next call creates new ones.
  if (!markers) markers = new LibraryMarkers(LocalDb::instance(), LocalDb::instance());
  return markers;
}

LibraryMarkers::LibraryMarkers(LocalDb* db, QObject* parent) : QObject(parent), db_(db) {
  if (!db) return;
  connect(db, &LocalDb::changed, this, [this] { refresh(); });
  refresh();
}

QCoro::Task<void> LibraryMarkers::refresh() {
  if (running_) {
    again_ = true;
    co_return;
  }
  running_ = true;
  QPointer<LibraryMarkers> self(this);
  // again_ is cleared before the read, so a notification during it is not lost. Three
  // notifications in one read lead to a single further read.
  do {
    again_ = false;
    if (!db_ || !db_->isOpen()) break;
    try {
      auto read = db_->call(&localdb::libraryMarkerSets);
      localdb::LibraryMarkerSets sets = co_await read;
      // The object may be gone after the wait, so no member may be touched before this check.
      if (!self) co_return;
      const bool moved = !loaded_ || sets != sets_;
      sets_ = std::move(sets);
      loaded_ = true;
      if (moved) emit changed();
    } catch (const std::exception& e) {
      // The markers stay as they were.
      if (!self) co_return;
      logLine(logScreens(),
              QStringLiteral("[markers] read failed: ") + QString::fromUtf8(e.what()));
    }
  } while (again_);
  running_ = false;
}

bool LibraryMarkers::trackInLibrary(const QString& songId) const {
  return !songId.isEmpty() && sets_.trackRefs.contains(songId);
}

bool LibraryMarkers::albumInLibrary(const QString& title,
                                    const std::optional<QString>& albumId) const {
  const QString ref = albumLibraryRefId(title, albumId);
  // Without an id only the reference decides; with one, a match in either of the two sets is
  // enough.
  if (!albumId || albumId->isEmpty()) return sets_.albumRefs.contains(ref);
  return sets_.albumIds.contains(*albumId) || sets_.albumRefsNoId.contains(ref);
}

bool LibraryMarkers::hasLocalAlbum(const QString& title) const {
  return !title.isEmpty() && sets_.localAlbums.contains(title);
}
