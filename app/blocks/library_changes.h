#pragma once
// Adding and removing library items together with their record for the account: a track's
// membership (a catalogue song, or a file of this computer by its local key), an album or a
// catalogue playlist by its catalogue id. Records are written only while an account token
// is stored. The removal of a track writes its record before the row goes, in the same
// transaction, so the record names the key the addition was sent with. No widget.

#include "persistence/library_items.h"

#include <QCoro/QCoroTask>

class LocalDb;

// The catalogue id a library button records for the account, or none (a file of this
// computer, an album without album id): album: albumId; playlist: ref; track: its id part.
std::optional<QString> libraryServerId(const QString& type, const QString& refId,
                                       const std::optional<QString>& albumId);

struct LibraryChangeRequest {
  LibraryItem item;  // type, refId, name and the descriptive fields of a new item
  bool adding = true;
  bool record = false;  // an account token is stored
};
// Writes the change (and its record); the database notifies its listeners.
QCoro::Task<void> applyLibraryChange(LocalDb* db, LibraryChangeRequest request);
