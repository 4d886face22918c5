#pragma once
// The application's folders for data (~/.local/share/quaven), configuration
// (~/.config/quaven) and cache (~/.cache/quaven): the application is named once and has no
// organisation folder. Builds before this one kept each of them one level deeper, under
// "Quaven/Quaven"; at start the host moves such a folder once to its new place, by renaming
// it, when the new place does not exist yet. A move that fails leaves everything where it
// was and the old names in use, so no data is lost. The library database stores absolute
// paths into the data and cache folders: the moves it has to follow are kept in the data
// folder until the start-up code has rebased them. GUI thread, before anything opens a file
// in these folders.

#include <QList>
#include <QString>
#include <functional>

namespace appfolders {

inline constexpr char kApplicationName[] = "quaven";
inline constexpr char kLegacyName[] = "Quaven";  // organisation and application before

struct Move {
  QString from, to;
  bool operator==(const Move&) const = default;
};

struct Adoption {
  QList<Move> moved;        // folders moved by this start
  bool keepLegacy = false;  // a move failed: the old folders (and names) stay in use
};

// Names the application so that QStandardPaths gives the folders above (legacy: the old
// "Quaven/Quaven" folders).
void applyNames(bool legacy = false);

using RenameFn = std::function<bool(const QString& from, const QString& to)>;

// Moves "<home>/Quaven/Quaven" to "<home>/quaven" for each of the data, configuration and
// cache homes (the XDG base folders) where the first exists and the second does not. All or
// nothing: when a rename fails, the ones made are undone and keepLegacy is set. mayMove
// false (another player still runs on the old folders) moves nothing and sets keepLegacy
// when a move is due. rename is QDir::rename unless a test gives another.
Adoption adoptLegacyFolders(const QString& dataHome, const QString& configHome,
                            const QString& cacheHome, bool mayMove = true, RenameFn rename = {});

// What the application writes is the user's alone (the library, the history, the account id,
// the paths of the user's files): from this call on, every file the process creates is 0600
// and every folder 0700 (the process's umask). The host calls it first thing.
void keepWritesPrivate();
// Makes what an earlier build left under the given folders the user's alone, once: the
// folders themselves and every folder below them 0700, every file without its group and
// other bits. Links are never followed. Done is marked in dataDir; a walk that could not
// finish is tried again at the next start. Blocking: off the UI thread. True once done.
bool makePrivateOnce(const QString& dataDir, const QStringList& folders);

// The moves of the data and cache folders whose stored paths the library has yet to rebase
// (only those that really happened), and the acknowledgement once it has.
QList<Move> pendingRebases(const QString& dataDir);
void clearPendingRebases(const QString& dataDir);

}  // namespace appfolders
