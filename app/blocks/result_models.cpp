/*
 * Turns search results into list rows and short labels. SongResultsModel keeps the loaded rows in
 * all_ and, in visible_, the indexes of those the view shows. The filter reads query_ and hide_,
 * so a page added later is judged by the same rule as the first. Changes to visible_ stay between
 * the model's begin and end calls, which attached views rely on.
 */
#include "blocks/result_models.h"

QString albumQualifier(const ArtistAlbum& a) {
  QStringList parts;
  if (a.platform && !a.platform->isEmpty())
    parts << *a.platform;
  else if (a.formatExt && !a.formatExt->isEmpty())
    parts << a.formatExt->toUpper();
  parts << a.collection;
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> albumSizeLabel(const ArtistAlbum& a) {
  if (a.fileSize <= 0) return std::nullopt;
  return byteSizeLabel(a.fileSize);
}

bool hiddenUnderQuery(const SearchResult& row, const QString& query) {
  const bool wholeAlbum =
      row.albumId && !row.matchTrackTitle && !row.trackPosition && row.subsongCount.value_or(0) > 1;
  return wholeAlbum || QuavenDb::matchedAlbumNameOnly(query, row);
}

bool SongResultsModel::hidden(const SearchResult& row) const {
  return hide_ && hiddenUnderQuery(row, query_);
}

void SongResultsModel::replaceRows(QList<SearchResult> rows, const QString& query,
                                   bool hideUnderQuery) {
  beginResetModel();
  all_ = std::move(rows);
  query_ = query;
  hide_ = hideUnderQuery;
  visible_.clear();
  for (int i = 0; i < all_.size(); ++i)
    if (!hidden(all_.at(i))) visible_.append(i);
  endResetModel();
}

void SongResultsModel::revealHidden() {
  if (hide_) replaceRows(all_, query_, false);
}

void SongResultsModel::appendRows(const QList<SearchResult>& rows) {
  QList<int> added;
  for (int i = 0; i < rows.size(); ++i)
    if (!hidden(rows.at(i))) added.append(int(all_.size()) + i);
  // Hidden rows are stored too, so revealHidden() can show them without another fetch. With 50
  // rows held, the new list's row 2 was recorded above as index 52, which is right only once this
  // append has run.
  all_.append(rows);
  if (added.isEmpty()) return;
  beginInsertRows({}, int(visible_.size()), int(visible_.size() + added.size() - 1));
  visible_.append(added);
  endInsertRows();
}

const SearchResult* SongResultsModel::rowAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= itemCount()) return nullptr;
  return &visibleAt(index.row());
}

QList<SearchResult> SongResultsModel::visibleRows() const {
  QList<SearchResult> out;
  out.reserve(visible_.size());
  for (int i : visible_) out.append(all_.at(i));
  return out;
}
