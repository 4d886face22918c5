#pragma once
// Archives opened from outside the library (dropped, picked, given on the command line):
// each is unpacked once into a cache folder of its own, keyed by its name and size, and its
// playable members become transient tracks. A folder counts as unpacked only with its
// completion marker, which is in place before the folder gets its name. Blocking (disk and
// the extraction thread): call it off the UI thread.

#include <QList>
#include <QString>
#include <atomic>

#include "persistence/track_record.h"

namespace localarchives {

// <cache>/local_archives
QString cacheRoot();
// The archive's cache key: its sanitised name without extension, "_" and its size.
QString cacheKey(const QString& archivePath);
QString cacheDir(const QString& archivePath);

// One transient track per playable member (hidden files and text stubs left out), ordered
// by lower-cased path; empty when the archive is missing or could not be unpacked. Opens of
// one archive at once unpack it once: the later ones wait for the first.
QList<TrackRecord> extractToTracks(const QString& archivePath,
                                   const std::atomic_bool* cancel = nullptr);
// The same after unpacking again, for a cache folder that lost members.
QList<TrackRecord> extractAgain(const QString& archivePath);

}  // namespace localarchives
