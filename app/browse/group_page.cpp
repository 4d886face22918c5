/*
 * Loads a group's details, decides from their counts which tabs to show, and fetches each tab's
 * rows page by page. start() gets the details and then loads the first visible tab; other tabs
 * load when loadTab() is called, and a model's request for more rows leads to loadMore(). Both end
 * in loadPage(), which fills the tab's model and updates its Section. publish() copies that paging
 * state to the model, so it must follow each change the view should see.
 */
#include "browse/group_page.h"

#include <QPointer>

GroupPage::GroupPage(SearchClient* client, QString name, std::optional<QString> tagId,
                     QObject* parent)
    : QObject(parent),
      client_(client),
      name_(std::move(name)),
      tagId_(std::move(tagId)),
      songs_(new SongResultsModel(this)),
      artists_(new ArtistRows(this)),
      albums_(new AlbumRows(this)),
      playlists_(new PlaylistRows(this)),
      productions_(new ProductionRows(this)) {
  for (int i = 0; i < int(Tab::Count); ++i)
    connect(model(Tab(i)), &PagedListModel::moreWanted, this, [this, i] { loadMore(Tab(i)); });
}

// The name from the details wins over the one passed in as soon as it is known, and the page
// requests use it as the group tag.
QString GroupPage::name() const {
  return details_ && !details_->name.isEmpty() ? details_->name : name_;
}

void GroupPage::start() { loadDetails(); }

QCoro::Task<void> GroupPage::loadDetails() {
  QPointer<GroupPage> self(this);
  auto request = client_->getGroupDetails(name_, tagId_);
  const std::optional<GroupDetails> details = co_await request;
  if (!self) co_return;
  details_ = details;
  detailsLoading_ = false;
  visible_.clear();
  // Without details there are no counts to go by, so Productions alone is offered and loaded.
  if (!details) {
    visible_ << Tab::Productions;
  } else {
    const GroupCounts& c = details->counts;
    // Indexed by Tab, so the order must match that enum. Counts of 12, 0, 3, 0 and 1 show Songs,
    // Albums and Productions, and Songs is loaded first. If all are zero, no tab is shown and
    // nothing is loaded.
    const qint64 counts[] = {c.songs, c.artists, c.albums, c.playlists, c.productions};
    for (int i = 0; i < int(Tab::Count); ++i)
      if (counts[i] > 0) visible_ << Tab(i);
  }
  emit changed();
  if (!visible_.isEmpty()) loadTab(visible_.first());
}

// The total from a loaded first page takes precedence over the count in the details; a negative
// total means that none is known yet.
qint64 GroupPage::tabCount(Tab tab) const {
  if (section(tab).total >= 0) return section(tab).total;
  if (!details_) return 0;
  const GroupCounts& c = details_->counts;
  const qint64 counts[] = {c.songs, c.artists, c.albums, c.playlists, c.productions};
  return counts[int(tab)];
}

PagedListModel* GroupPage::model(Tab tab) const {
  switch (tab) {
    case Tab::Songs:
      return songs_;
    case Tab::Artists:
      return artists_;
    case Tab::Albums:
      return albums_;
    case Tab::Playlists:
      return playlists_;
    default:
      return productions_;
  }
}

void GroupPage::publish(Tab tab) {
  const Section& s = section(tab);
  PagedListModel::Paging p;
  p.total = s.total;
  p.hasMore = s.hasMore;
  p.loadingMore = s.loadingMore;
  model(tab)->setPaging(p);
}

// Does nothing once a first page has been tried, even if it failed, or while one is on its way.
void GroupPage::loadTab(Tab tab) {
  Section& s = sections_[size_t(tab)];
  if (s.started || s.loading) return;
  s.loading = true;
  emit changed();
  loadPage(tab, 0);
}

void GroupPage::loadMore(Tab tab) {
  Section& s = sections_[size_t(tab)];
  if (s.loadingMore || !s.hasMore) return;
  // Set before the request goes out, so a repeated wish for more rows does not fetch the same
  // offset twice.
  s.loadingMore = true;
  publish(tab);
  loadPage(tab, model(tab)->itemCount());
}

namespace {
template <typename Row>
void put(PagedRows<Row>* model, const QList<Row>& rows, qint64 offset) {
  if (offset == 0)
    model->replaceRows(rows);
  else
    model->appendRows(rows);
}
// The total is carried by the rows themselves, so an empty page can only report 0.
template <typename Row>
qint64 firstTotal(const QList<Row>& rows) {
  return rows.isEmpty() ? 0 : rows.first().totalCount;
}
}  // namespace

// After every wait the page is checked for having been destroyed before a model is touched. Offset
// 0 replaces the rows and any other offset appends.
QCoro::Task<void> GroupPage::loadPage(Tab tab, qint64 offset) {
  QPointer<GroupPage> self(this);
  const QString group = name();
  CatalogueFilters f;
  f.tags = {group};
  f.tagCategories = {QStringLiteral("group")};
  f.offset = offset;
  qint64 count = 0, total = 0;
  try {
    switch (tab) {
      case Tab::Songs: {
        f.sortBy = QStringLiteral("name");
        auto request = client_->browse(kPageSize, f);
        const QList<SearchResult> rows = co_await request;
        if (!self) co_return;
        if (offset == 0)
          songs_->replaceRows(rows, QString(), false);
        else
          songs_->appendRows(rows);
        count = rows.size();
        total = firstTotal(rows);
        break;
      }
      case Tab::Artists: {
        auto request = client_->searchArtists(QString(), kPageSize, f);
        const QList<ArtistResult> rows = co_await request;
        if (!self) co_return;
        put(artists_, rows, offset);
        count = rows.size();
        total = firstTotal(rows);
        break;
      }
      case Tab::Albums: {
        auto request = client_->searchAlbums(QString(), kPageSize, f);
        QList<ArtistAlbum> rows = co_await request;
        if (!self) co_return;
        // Cleared before the rows reach the model, so the album list has no rating or popularity
        // to show.
        for (ArtistAlbum& a : rows) {
          a.rating.reset();
          a.popularity.reset();
        }
        put(albums_, rows, offset);
        count = rows.size();
        total = firstTotal(rows);
        break;
      }
      case Tab::Playlists: {
        PlaylistListFilters pf;
        pf.tags = f.tags;
        pf.tagCategories = f.tagCategories;
        pf.offset = offset;
        auto request = client_->listPlaylists(kPageSize, pf);
        const QList<Playlist> rows = co_await request;
        if (!self) co_return;
        put(playlists_, rows, offset);
        count = rows.size();
        total = firstTotal(rows);
        break;
      }
      default: {
        // Productions are asked for by group name, not through the tag filters the other tabs use.
        ProductionListOptions o;
        o.group = group;
        o.offset = offset;
        auto request = client_->listProductions(kPageSize, o);
        const QList<ProductionSearchRow> rows = co_await request;
        if (!self) co_return;
        put(productions_, rows, offset);
        count = rows.size();
        total = firstTotal(rows);
        break;
      }
    }
    Section& s = sections_[size_t(tab)];
    // Only the first page sets the total, since an empty later page would turn it into 0. A full
    // page is taken to mean that more follow; if it was the last, one empty request ends the
    // paging.
    if (offset == 0) s.total = total;
    s.hasMore = count >= kPageSize;
  } catch (const std::exception&) {
    if (!self) co_return;
    // A failed tab keeps what it had and is not asked again.
  }
  // Reached after success and failure alike. The flags must be cleared before publish(), or the
  // model would go on showing a page as loading.
  Section& s = sections_[size_t(tab)];
  s.loading = false;
  s.loadingMore = false;
  s.started = true;
  publish(tab);
  emit changed();
}
