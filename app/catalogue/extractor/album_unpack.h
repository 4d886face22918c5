#pragma once
// Unpacking an album's ZIP archive into its folder of the online library, run inside the
// extraction worker: a folder that every member shares is dropped, only audio, images (as
// "artwork.<ext>") and playlists are written, each name part passes the library's one
// sanitising rule and every target must lie inside the album folder. Nothing already on
// disk is replaced, so a second unpacking only adds what is missing. Blocking.

#include <QByteArray>
#include <QString>
#include <optional>

namespace albumzip {

struct Outcome {
  bool ok = false;
  QString error;
  // The bytes of the playlist that orders the album: the one with the most entry lines,
  // else "!tags.m3u"; none when the archive holds no playlist.
  std::optional<QByteArray> playlist;
};

// Member names: UTF-8 when they read as UTF-8, otherwise the ZIP's old code page (437).
QString memberName(const char* utf8, const char* raw);

Outcome unpack(const QString& archivePath, const QString& albumDir);

}  // namespace albumzip
