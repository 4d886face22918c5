#pragma once
// What the catalogue pages may delete or wipe when a user deletes a download or an album's
// files, or forces a re-download. Only the application's own downloads qualify: a file whose
// path, links resolved, lies strictly inside the online library, and an album folder that
// is this album's own folder there (never the library's root, a collection or artist folder,
// the archive cache, the imports or any folder of the user). A file the user imported keeps
// its catalogue id, so a lookup by id alone can find it: these checks keep it out of reach.
// The checks read the disk; callers run them off the UI thread.

#include "catalogue/search_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class LocalFileHost;

namespace downloads {

// The path when it names an existing file inside the online library; else none.
std::optional<QString> ownDownloadedFile(const QString& path);

// The album's folder in the online library for a folder found beside its files: the folder
// where the library lays out one of the album's rows, when `found` is that folder or lies
// inside it and it is an album folder; else none.
std::optional<QString> ownAlbumFolder(const QString& found, const QList<SearchResult>& albumRows);

// The folder a forced re-download may wipe for the album whose first row (or container row)
// is given: its layout folder when that is an album folder; else none.
std::optional<QString> albumFolderToWipe(const SearchResult& row);

// Deletes the file with its local entries after the player (through host, when given) let go
// of it, checking first, off the UI thread, that it is still the application's own; false when
// it was not (or failed).
QCoro::Task<bool> deleteOwnDownloadedFile(LocalFileHost* host, QString path);

}  // namespace downloads
