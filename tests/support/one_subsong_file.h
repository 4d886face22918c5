#pragma once
// A console file whose playlist names one subsong: the subsong list plays it at once instead
// of listing it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "catalogue/search_result.h"

// Writes tune.nsf and its tune.m3u into `folder` (made if missing); answers the tune's path,
// or an empty string when a file could not be written.
inline QString writeOneSubsongNsf(const QString& folder) {
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("/tune.nsf");
  for (const auto& [path, text] :
       {std::pair(file, QByteArray("NESM")),
        std::pair(folder + QStringLiteral("/tune.m3u"), QByteArray("tune.nsf::NSF,1,Only,1:30\n"))}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return {};
  }
  return file;
}

// The catalogue row of that file, downloaded to `file`.
inline SearchResult oneSubsongRow(const QString& file) {
  SearchResult row;
  row.songId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5eff");
  row.title = QStringLiteral("Tune");
  row.filename = QStringLiteral("tune.nsf");
  row.formatExt = QStringLiteral("nsf");
  row.localPath = file;
  return row;
}
