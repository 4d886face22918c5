#pragma once
// Records of the catalogue's browse calls: a page of a collection's folder tree, tags,
// collections, the groups of a collection and a collection's overview. Plain values, any
// thread.

#include "catalogue/chart_records.h"
#include "catalogue/search_result.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

struct FolderEntry {
  QString name;
  QString dirPath;
  qint64 songCount = 0;

  static FolderEntry fromJson(const QJsonObject& o);
};

// One page of a collection folder: subfolders and files, each in answer order.
struct FolderPage {
  QList<FolderEntry> folders;
  QList<SearchResult> tracks;
  qint64 total = 0;  // the largest "total_count" of the page's rows
};

struct TagItem {
  QString slug;
  QString name;
  std::optional<QString> category;
  std::optional<qint64> usageCount;
  std::optional<qint64> totalCount;  // tags matching the request

  static TagItem fromJson(const QJsonObject& o);  // FormatException without slug or name
};

struct Collection {
  QString slug;
  QString name;
  qint64 filesCount = 0;

  static Collection fromJson(const QJsonObject& o);  // FormatException without slug or name
};

struct CollectionGroupRow {
  std::optional<QString> tagId;
  QString name;
  qint64 artistCount = 0;
  qint64 songCount = 0;

  static CollectionGroupRow fromJson(const QJsonObject& o);
};

struct CollectionOverview {
  qint64 songCount = 0, artistCount = 0, albumCount = 0, groupCount = 0;
  QList<QPair<QString, qint64>> countries;  // country, number of artists
  std::optional<qint64> yearMin, yearMax;
  QList<QPair<QString, qint64>> formats;  // extension, number of files
  QList<ChartPlaylist> charts;

  static CollectionOverview fromJson(const QJsonObject& o);
};
