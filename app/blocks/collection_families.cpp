/*
 * Decides by slug prefix which collections belong together, and uses that for picker entries,
 * member labels and request parameters. groupCollections goes over its input twice: it first
 * gathers the members by family key, then emits entries in input order. collectionParams goes the
 * other way and turns a chosen filter back into slugs.
 */
#include "blocks/collection_families.h"

#include <QMap>

const QList<CollectionFamily>& collectionFamilies() {
  static const QList<CollectionFamily> families{
      {QStringLiteral("vexor"), QStringLiteral("vexor"), QStringLiteral("vx_")}};
  return families;
}

std::optional<CollectionFamily> collectionFamilyOf(const QString& slug) {
  for (const CollectionFamily& f : collectionFamilies())
    if (slug.startsWith(f.memberPrefix)) return f;
  return std::nullopt;
}

qint64 CollectionFamilyEntry::filesCount() const {
  qint64 sum = 0;
  for (const Collection& c : members) sum += c.filesCount;
  return sum;
}

bool CollectionFamilyEntry::contains(const std::optional<QString>& slug) const {
  if (!slug) return false;
  for (const Collection& c : members)
    if (c.slug == *slug) return true;
  return false;
}

QList<CollectionEntry> groupCollections(const QList<Collection>& collections) {
  // Gathered before anything is emitted, because the first member met must already show whether
  // others follow.
  QMap<QString, QList<Collection>> members;
  for (const Collection& c : collections)
    if (const auto f = collectionFamilyOf(c.slug)) members[f->key].append(c);
  QList<CollectionEntry> out;
  QStringList placed;
  for (const Collection& c : collections) {
    const auto f = collectionFamilyOf(c.slug);
    // The slugs vx_a, other, vx_b give the family and then other; vx_a without a second member
    // stays a single entry.
    if (!f || members.value(f->key).size() == 1) {
      out.append(SingleCollectionEntry{c});
    } else if (!placed.contains(f->key)) {
      placed.append(f->key);
      out.append(CollectionFamilyEntry{f->key, f->label, members.value(f->key)});
    }
  }
  return out;
}

QString collectionMemberLabel(const Collection& collection) {
  const QString base = collection.name.isEmpty() ? collection.slug : collection.name;
  for (const CollectionFamily& f : collectionFamilies()) {
    // Case is ignored in the comparison only: "Vexor Games" becomes "Games" with its capital kept,
    // while a bare "Vexor" stays whole.
    const QString lead = f.label.toLower() + QLatin1Char(' ');
    if (base.toLower().startsWith(lead) && base.size() > lead.size()) return base.mid(lead.size());
  }
  return base;
}

CollectionParams collectionParams(const std::optional<QString>& filter,
                                  const QList<Collection>& loaded) {
  CollectionParams p;
  if (!filter) return p;
  if (!filter->startsWith(kFamilyPrefix)) {
    p.collection = *filter;
    return p;
  }
  // Set even when no loaded slug matches, so an empty list can be told from no filter.
  // "family:vexor" leaves the key "vexor".
  p.family = true;
  const QString key = filter->mid(kFamilyPrefix.size());
  for (const Collection& c : loaded) {
    const auto f = collectionFamilyOf(c.slug);
    if (f && f->key == key) p.collections.append(c.slug);
  }
  return p;
}
