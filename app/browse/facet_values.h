#pragma once
// FacetValues: the values of one catalogue facet, to pick one and browse it: the tags of one
// category (by use, 100 a page, filtered on the server), or without a category the
// catalogue's collections with files, gathered into families (or the members of one
// family), filtered here. Also where a value leads and the Play all, Radio and Surprise over
// the values listed. Widget-free; GUI thread; owned by its screen.

#include <optional>

#include "browse/browser_paging.h"
#include "blocks/search_client.h"
#include "blocks/entity_play.h"

struct FacetEntry {
  std::optional<qint64> count;
  QString key;    // the tag name, the collection slug, or "family:" + a family key
  QString label;  // shown
  QStringList members;  // a family's collection slugs
};

// Where a value opens.
enum class FacetTarget { Party, Group, Family, CollectionHub, Songs };

class FacetValues : public PagedBrowser<FacetEntry> {
public:
  static constexpr int kTagPage = 100;
  static constexpr int kDebounceMs = 250;
  static constexpr int kActionEntities = 10;

  // No category: the collections (of one family when a family key is given).
  FacetValues(SearchClient* client, std::optional<QString> category,
              std::optional<QString> familyKey, QObject* parent = nullptr);

  bool collectionsMode() const { return !category_; }
  const std::optional<QString>& category() const { return category_; }
  const std::optional<QString>& familyKey() const { return familyKey_; }

  FacetTarget targetOf(const FacetEntry& entry) const;
  // The entries' three play actions (none while loading or empty).
  PlayActions playActions(QueueStart start);

private:
  static QCoro::Task<BrowserPage<FacetEntry>> fetch(SearchClient* client,
                                                    std::optional<QString> category,
                                                    std::optional<QString> familyKey,
                                                    QString query, qint64 offset);

  SearchClient* client_;
  std::optional<QString> category_;
  std::optional<QString> familyKey_;
};
