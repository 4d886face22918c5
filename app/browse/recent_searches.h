#pragma once
// Recent searches as the settings keep them ("search.recent"): a plain entry is the query
// itself (no facet and no collection filter was set); a structured entry is the text of a
// JSON object whose keys, written in this order and each only when it applies, are "q",
// "tags", "tcat", "ymin", "ymax", "rmin", "pod" and "col". Decoding gives the chip's label
// and the criteria to restore; an entry that starts with "{" but is no JSON object is a
// plain query. Plain functions, any thread.

#include <QString>
#include <QStringList>
#include <optional>

struct RecentQuery {
  QString q;
  QStringList tags;
  QStringList categories;  // per tag, "" for none; empty when no tag has a category
  std::optional<qint64> yearMin, yearMax;
  double ratingMin = 0;
  std::optional<int> podium;  // 0 any place, 1..3
  std::optional<QString> collection;

  // Tags, years, rating or podium (the collection filter is not a facet).
  bool hasFacets() const;
};

QString encodeRecentQuery(const RecentQuery& query);

struct RecentSearchEntry {
  QString label;
  bool structured = false;
  RecentQuery query;
};
RecentSearchEntry decodeRecentQuery(const QString& raw);
