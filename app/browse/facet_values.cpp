/*
 * Supplies the entries of one facet to the paging base, which runs the fetch lambda for every page
 * and the second lambda to learn whether more follow. With a category, the server filters and
 * pages its tags. Without one, all collections come in a single reply and are filtered and grouped
 * here. targetOf() and playActions() then read the same entries, telling a family from a
 * collection by its key prefix or its member list.
 */
#include "browse/facet_values.h"

#include "blocks/collection_families.h"

namespace {

// Collections without files are dropped first, then those outside the requested family, then those
// whose name and slug both lack the query, compared without case. Order is kept as received until
// groupCollections() takes over.
QList<FacetEntry> collectionEntries(const QList<Collection>& all,
                                    const std::optional<QString>& familyKey,
                                    const QString& query) {
  QList<Collection> kept;
  const QString q = query.toLower();
  for (const Collection& c : all) {
    if (c.filesCount <= 0) continue;
    if (familyKey) {
      const auto family = collectionFamilyOf(c.slug);
      if (!family || family->key != *familyKey) continue;
    }
    if (!q.isEmpty() && !c.name.toLower().contains(q) && !c.slug.toLower().contains(q)) continue;
    kept.append(c);
  }
  QList<FacetEntry> out;
  if (familyKey) {
    for (const Collection& c : kept) out.append({c.filesCount, c.slug, collectionMemberLabel(c), {}});
    return out;
  }
  // A search lists matching collections one by one instead of gathering them, so a family never
  // hides the member that matched. The slug stands in for a missing name.
  if (!q.isEmpty()) {
    for (const Collection& c : kept)
      out.append({c.filesCount, c.slug, c.name.isEmpty() ? c.slug : c.name, {}});
    return out;
  }
  for (const CollectionEntry& e : groupCollections(kept)) {
    if (const auto* one = std::get_if<SingleCollectionEntry>(&e)) {
      const Collection& c = one->collection;
      out.append({c.filesCount, c.slug, c.name.isEmpty() ? c.slug : c.name, {}});
    } else {
      const auto& family = std::get<CollectionFamilyEntry>(e);
      QStringList members;
      for (const Collection& c : family.members) members << c.slug;
      // The prefix keeps a family's key apart from a collection slug, and the members travel along
      // because playing a family needs their slugs.
      out.append({family.filesCount(), kFamilyPrefix + family.key, family.label, members});
    }
  }
  return out;
}

}  // namespace

// The base is initialised before the members, so the lambda has copied category and familyKey by
// the time they are moved into their fields.
FacetValues::FacetValues(SearchClient* client, std::optional<QString> category,
                         std::optional<QString> familyKey, QObject* parent)
    : PagedBrowser(
          new PagedRows<FacetEntry>,
          [client, category, familyKey](QString query, qint64 offset) {
            return fetch(client, category, familyKey, std::move(query), offset);
          },
          // Tags: more while the first page's total exceeds it, then while pages are full.
          [](qint64 loaded, qint64 pageRows, qint64 total, bool first) {
            // With 250 tags, the first page gives 250 > 100 and more is wanted; the third brings
            // 50 and ends it. With exactly 200, the full second page leads to one further, empty
            // request.
            return first ? total > loaded : pageRows >= kTagPage;
          },
          parent),
      client_(client),
      category_(std::move(category)),
      familyKey_(std::move(familyKey)) {
  model()->setParent(this);
  setDebounceMs(kDebounceMs);
}

QCoro::Task<BrowserPage<FacetEntry>> FacetValues::fetch(SearchClient* client,
                                                        std::optional<QString> category,
                                                        std::optional<QString> familyKey,
                                                        QString query, qint64 offset) {
  BrowserPage<FacetEntry> page;
  if (!category) {
    // The collections come whole: there is no next page.
    if (offset > 0) co_return page;
    auto request = client->fetchCollections();
    const QList<Collection> all = co_await request;
    page.rows = collectionEntries(all, familyKey, query);
    co_return page;
  }
  auto request = client->listTags(*category, kTagPage, query, offset);
  const QList<TagItem> tags = co_await request;
  for (const TagItem& t : tags) page.rows.append({t.usageCount, t.name, t.name, {}});
  // The total rides on the tag rows. If it is absent it counts as 0, and the first page is then
  // taken as the last.
  page.total = tags.isEmpty() ? 0 : tags.first().totalCount.value_or(0);
  co_return page;
}

FacetTarget FacetValues::targetOf(const FacetEntry& entry) const {
  if (category_ == QLatin1String("party")) return FacetTarget::Party;
  if (category_ == QLatin1String("group")) return FacetTarget::Group;
  if (!category_)
    return entry.key.startsWith(kFamilyPrefix) ? FacetTarget::Family : FacetTarget::CollectionHub;
  return FacetTarget::Songs;
}

PlayActions FacetValues::playActions(QueueStart start) {
  if (loading()) return {};
  // A copy, so that the indices handed to the resolver keep meaning the same entries if the model
  // is reloaded or filtered before an action runs.
  const QList<FacetEntry> entries = model()->rows();
  SearchClient* client = client_;
  const std::optional<QString> category = category_;
  EntityResolver resolve = [client, category, entries](int i) {
    const FacetEntry& e = entries.at(i);
    CatalogueFilters f;
    f.sortBy = QStringLiteral("name");
    if (!category) {
      // A family plays its member collections (its key names no collection).
      if (e.members.isEmpty())
        f.collection = e.key;
      else
        f.collections = e.members;
    } else {
      f.tags = {e.key};
      f.tagCategories = {*category};
    }
    return client->browse(200, f);
  };
  return entityPlayActions(this, int(entries.size()), resolve, kActionEntities, std::move(start));
}
