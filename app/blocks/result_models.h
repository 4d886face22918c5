#pragma once
// The models behind the search screen's result tabs and the artist and group pages: paged
// rows of each kind, plus the song results that can hide the rows a query matched only
// through an album (whole-album rows and album-name-only matches). Widget-free; GUI thread.

#include <QList>
#include <QString>
#include <optional>

#include "blocks/search_client.h"
#include "ui/paged_list_model.h"

// An album result as the lists show it: "platform · collection", else
// "FORMAT · collection", else the collection; and its size label (none for no size).
QString albumQualifier(const ArtistAlbum& album);
std::optional<QString> albumSizeLabel(const ArtistAlbum& album);

using ArtistRows = PagedRows<ArtistResult>;
using AlbumRows = PagedRows<ArtistAlbum>;
using GroupRows = PagedRows<GroupSearchResult>;
using PlaylistRows = PagedRows<Playlist>;
using ProductionRows = PagedRows<ProductionSearchRow>;
using LocalRows = PagedRows<LocalMatch>;

// A row the song list leaves out under a query: a whole-album row (an album id, no matched
// track, no track position, more than one track) or a match through the album name only.
bool hiddenUnderQuery(const SearchResult& row, const QString& query);
// Pages whose rows are all hidden are skipped by themselves, at most this many in a row.
inline constexpr int kMaxHiddenPages = 8;

class SongResultsModel : public PagedListModel {
  Q_OBJECT
public:
  using PagedListModel::PagedListModel;

  // The rows of a new list; with a query, hidden rows are left out of the view.
  void replaceRows(QList<SearchResult> rows, const QString& query, bool hideUnderQuery);
  // Keeps the query and the hiding of the list before.
  void replaceRows(QList<SearchResult> rows) { replaceRows(std::move(rows), query_, hide_); }
  void appendRows(const QList<SearchResult>& rows);
  // An empty list that will hide what the query matched only through an album.
  void resetForQuery(const QString& query) { replaceRows({}, query, !query.isEmpty()); }
  void clear() { replaceRows({}, {}, false); }
  // Shows the rows the query hid, and every later page whole.
  void revealHidden();

  int itemCount() const override { return int(visible_.size()); }
  const QList<SearchResult>& allRows() const { return all_; }
  const SearchResult& visibleAt(int i) const { return all_.at(visible_.at(i)); }
  const SearchResult* rowAt(const QModelIndex& index) const;
  QList<SearchResult> visibleRows() const;

protected:
  QVariant itemData(int, int) const override { return {}; }

private:
  bool hidden(const SearchResult& row) const;

  QList<SearchResult> all_;
  QList<int> visible_;
  QString query_;
  bool hide_ = false;
};
