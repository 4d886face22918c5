#pragma once
// LibraryMarkers: the library and local-copy markers of catalogue rows (song tiles, album
// tiles), answered from one snapshot of the database instead of a query per row. The
// snapshot is read on the database's worker at creation and again after each of its change
// notifications (already coalesced); changed() fires when the answer for some row may have
// moved, and the lists repaint. One per process over LocalDb::instance() (instance()), or
// one per database in tests. GUI thread.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

#include "persistence/library_markers.h"

class LocalDb;

class LibraryMarkers : public QObject {
  Q_OBJECT
public:
  static LibraryMarkers* instance();
  explicit LibraryMarkers(LocalDb* db, QObject* parent = nullptr);

  // A catalogue song (bare id) or any of its subsongs is in the library.
  bool trackInLibrary(const QString& songId) const;
  // As LocalDb::isAlbumInLibrary, for the album's reference (its id, else its title).
  bool albumInLibrary(const QString& title, const std::optional<QString>& albumId) const;
  // A local copy of an album of that name exists.
  bool hasLocalAlbum(const QString& title) const;
  bool loaded() const { return loaded_; }

  // Reads the snapshot again (the change notification does it by itself).
  QCoro::Task<void> refresh();

signals:
  void changed();

private:
  QPointer<LocalDb> db_;
  localdb::LibraryMarkerSets sets_;
  bool loaded_ = false;
  bool running_ = false;
  bool again_ = false;  // a notification came while a read ran
};
