#pragma once
// Unpacking archives for the application: every caller goes through the engine's hardened
// extractor (regular files only, never outside the destination, caps on size and entry
// count), run in the worker process quaven_extract and bounded by a deadline. A worker that
// outlives its deadline or is cancelled is killed and waited for before the call answers,
// so nothing writes into the destination afterwards. Also the extension set of files that
// count as playable inside an extracted archive and the text-placeholder test. Blocking:
// call it off the UI thread.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <atomic>
#include <chrono>

namespace archives {

inline constexpr std::chrono::milliseconds kExtractDeadline{120000};
inline constexpr const char* kTimedOut = "archive extraction timed out";
inline constexpr const char* kCancelled = "archive extraction cancelled";

// lha lzh zip 7z rar tar gz xz (lower-case, no dot).
bool isArchiveExt(QStringView ext);
// The chip-music set, the streamed game-audio containers and every decoder's extensions.
bool isExtractedAudioExt(QStringView ext);
// A small text file (at most 64 KiB, at most 5 % unprintable bytes, no NUL): archives of
// game music often hold one named like the song.
bool isTextStub(const QString& file, qint64 size);

struct Extraction {
  int code = -1;  // 0: success
  QString error;
  QString staging;  // on success: the folder holding the members, now the caller's
};

// The worker's executable; empty: quaven_extract beside the application.
void setWorkerProgram(const QString& path);
QString workerProgram();

// Unpacks archivePath into destDir (created when missing); members already there are
// replaced. The caller holds destDir for itself while this runs.
Extraction extractInto(const QString& archivePath, const QString& destDir,
                       std::chrono::milliseconds deadline = kExtractDeadline,
                       const std::atomic_bool* cancel = nullptr);

// An album's ZIP unpacked into its folder by the worker's album rules: a folder shared by
// every member dropped, only audio, images ("artwork.<ext>") and playlists written, names
// sanitised, nothing outside the folder, nothing already there replaced.
struct AlbumUnpack {
  int code = -1;  // 0: success
  QString error;
  std::optional<QByteArray> playlist;  // the bytes of the playlist that orders the album
};
AlbumUnpack unpackAlbum(const QString& archivePath, const QString& albumDir,
                        std::chrono::milliseconds deadline = kExtractDeadline,
                        const std::atomic_bool* cancel = nullptr);

// Unpacks archivePath into a new hidden folder inside parentDir (same file system as the
// caller's destination, so that adopting it is a rename). Runs at most deadline; a set
// cancel flag stops it early. A failed extraction leaves no staging folder. Never throws.
Extraction extractToStaging(const QString& archivePath, const QString& parentDir,
                            std::chrono::milliseconds deadline = kExtractDeadline,
                            const std::atomic_bool* cancel = nullptr);

// Moves every file of the staging folder into dest (created when missing), keeping the
// folders, and removes the staging folder. A file already there with the same content is
// kept and the staged copy dropped; a different one stays untouched and the staged file
// takes "name (n).ext". Nothing in dest is ever replaced. False when a file could not be
// moved (the rest still are).
bool mergeWithoutReplacing(const QString& staging, const QString& dest, QString* error = nullptr);

// Extractions still running, and a bounded wait for them at quit.
int runningExtractions();
void waitForExtractions(std::chrono::milliseconds atMost);

}  // namespace archives
