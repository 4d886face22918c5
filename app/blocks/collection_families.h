#pragma once
// Collection families: collections whose slugs share a member prefix can be chosen whole
// ("family:" + key) or one by one. The table holds one family; the helpers find a slug's
// family, group a collection list into picker entries (a family stands as one entry only
// when two or more of its members are listed, in the place of its first member) and
// shorten a member's label. Plain values, any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "catalogue/browse_records.h"

struct CollectionFamily {
  QString key;
  QString label;
  QString memberPrefix;
};

const QList<CollectionFamily>& collectionFamilies();
std::optional<CollectionFamily> collectionFamilyOf(const QString& slug);

struct SingleCollectionEntry {
  Collection collection;
};
struct CollectionFamilyEntry {
  QString key;
  QString label;
  QList<Collection> members;

  qint64 filesCount() const;
  bool contains(const std::optional<QString>& slug) const;
};
using CollectionEntry = std::variant<SingleCollectionEntry, CollectionFamilyEntry>;

QList<CollectionEntry> groupCollections(const QList<Collection>& collections);
QString collectionMemberLabel(const Collection& collection);

// The collection filter as request parameters: one slug, or the slugs of a family among the
// loaded collections, or neither.
struct CollectionParams {
  std::optional<QString> collection;
  QStringList collections;
  bool family = false;  // a family filter (its list may be empty while nothing is loaded)
};
inline const QString kFamilyPrefix = QStringLiteral("family:");
CollectionParams collectionParams(const std::optional<QString>& filter,
                                  const QList<Collection>& loaded);
