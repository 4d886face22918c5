#pragma once
// The rules behind the player's track options: the artist names of a credit, which engines
// have a settings page, which files count as downloaded, the library toggle of the current
// track (the library item and, with an account, its record for the user's other devices,
// in one batch), and which of a local track's artists the catalogue knows. No widgets.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "persistence/library_items.h"

class LocalDb;

namespace playeroptions {

// The settings page title of an engine back-end, or none when it has no page.
std::optional<QString> engineSettingsTitle(const QString& backend);
// A file of the online library (its path holds "/online/").
bool isDownloadedFile(const QString& path);
bool offersRedownload(const QString& path, const QString& onlineId);

struct LibraryTrackFields {
  QString title, artist, album, albumId, artworkUrl, filename;
};
// Adds or removes the track's library item; with an account, records the change for sync.
// A removal answers what it took, for an undo (none: nothing was removed).
QCoro::Task<std::optional<localdb::TakenLibraryItem>> setTrackInLibrary(LocalDb* db, QString refId,
                                                                        bool add,
                                                                        LibraryTrackFields fields);
// Undoes a removal: the item as it was, favourite and its time included, and the account told.
QCoro::Task<void> restoreTrackInLibrary(LocalDb* db, localdb::TakenLibraryItem taken,
                                        LibraryTrackFields fields);

// Makes a reference addable to the library, as the library decides it (a catalogue song,
// a durable import whose file exists, a download with its catalogue id). Files that would
// first need importing are refused here unless the shell hands the library's way. None:
// refused or cancelled. stillMounted: whether the asking screen is still there.
QCoro::Task<std::optional<QString>> ensureAddableRef(LocalDb* db, QString refId,
                                                     std::function<bool()> stillMounted);

// The names the catalogue knows, compared without regard to case; a failing lookup only
// skips its name. lookup answers the catalogue's artist names for a query (throws on
// failure); by default the catalogue client's artist search.
using ArtistLookup = std::function<QCoro::Task<QStringList>(QString name)>;
QCoro::Task<QSet<QString>> knownCatalogueArtists(QStringList names, ArtistLookup lookup = {});

}  // namespace playeroptions
