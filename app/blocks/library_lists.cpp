/*
 * Supplies the library lists with their settings, texts, counts and rows. visibleLibraryItems
 * produces rows for LibraryItemsModel::setRows, and missingLocalLibraryRefs produces the set for
 * setMissing. The model joins the two by refId only when it is asked about a row, so they may
 * arrive in either order and a reference without a row does no harm.
 */
#include "blocks/library_lists.h"

#include "persistence/library_identity.h"
#include "persistence/local_db.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace {
// The largest list that missingLocalLibraryRefs searches directly; from 1001 items on, the search
// goes to the thread pool.
constexpr qsizetype kPickOnCallerThread = 1000;
QString orEmpty(const std::optional<QString>& s) { return s ? *s : QString(); }
}  // namespace

const LibraryListKind& LibraryListKind::albums() {
  // The values are matched to the fields by position: nameIsTitle, viewModes, the two grid widths
  // and tracksMissing follow the sorts. A field inserted in the struct must be added at the same
  // place in all three kinds.
  static const LibraryListKind k{QStringLiteral("album"),
                                 LibrarySort::added,
                                 {LibrarySort::name, LibrarySort::artist, LibrarySort::added},
                                 false,
                                 true,
                                 130,
                                 100,
                                 true};
  return k;
}

const LibraryListKind& LibraryListKind::artists() {
  // Artists have no grid modes, so both widths stay 0.
  static const LibraryListKind k{QStringLiteral("artist"),
                                 LibrarySort::name,
                                 {LibrarySort::name, LibrarySort::added},
                                 false,
                                 false,
                                 0,
                                 0,
                                 false};
  return k;
}

const LibraryListKind& LibraryListKind::tracks() {
  static const LibraryListKind k{
      QStringLiteral("track"),
      LibrarySort::added,
      {LibrarySort::name, LibrarySort::artist, LibrarySort::album, LibrarySort::added},
      true,
      true,
      140,
      100,
      true};
  return k;
}

// A name "01.mp3" with title "Dawn", artist "Ray" and album "01.mp3" gives "Dawn · Ray": the album
// repeats the name and is dropped.
QString trackSubtitle(const LibraryItem& item) {
  QStringList parts;
  const QString title = orEmpty(item.trackTitle);
  if (!title.isEmpty() && title != item.name) parts << title;
  if (!orEmpty(item.artist).isEmpty()) parts << *item.artist;
  const QString album = orEmpty(item.album);
  if (!album.isEmpty() && album != item.name) parts << album;
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> librarySecondLine(const LibraryItem& item) {
  const QString title = orEmpty(item.trackTitle);
  if (!title.isEmpty() && title != item.name) return title;
  if (!orEmpty(item.artist).isEmpty()) return *item.artist;
  return std::nullopt;
}

// Three own playlists and two saved ones count as five. An item of an unknown type is counted
// nowhere.
LibraryCounts libraryCounts(const QList<LibraryItem>& items, qint64 userPlaylists) {
  LibraryCounts c;
  c.playlists = userPlaylists;
  for (const LibraryItem& i : items) {
    if (i.type == QLatin1String("playlist"))
      ++c.playlists;
    else if (i.type == QLatin1String("artist"))
      ++c.artists;
    else if (i.type == QLatin1String("album"))
      ++c.albums;
    else if (i.type == QLatin1String("track"))
      ++c.tracks;
  }
  return c;
}

QList<LibraryItem> visibleLibraryItems(const QList<LibraryItem>& items, const QString& query,
                                       LibrarySort sort, bool ascending) {
  return sortLibraryItems(filterLibraryItems(items, query), sort, ascending);
}

// The list is flat: a valid parent is a row, and rows have no children.
int LibraryItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LibraryItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const LibraryItem& item = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return item.name;
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
      return item.name;
    case MissingRole:
      return missing_.contains(item.refId);
    case RefIdRole:
      return item.refId;
    default:
      return {};
  }
}

void LibraryItemsModel::setRows(QList<LibraryItem> rows) {
  // Old and new rows with the same refId count as the same item, even when their other fields
  // differ.
  replaceRows(rows_, std::move(rows), [](auto& a, auto& b) { return a.refId == b.refId; });
}

// An unchanged set causes no repaint. Otherwise all rows are reported, without working out which
// ones moved; an empty model has no valid index to report.
void LibraryItemsModel::setMissing(QSet<QString> missing) {
  if (missing == missing_) return;
  missing_ = std::move(missing);
  if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Works in three steps: pick the local items, find the files behind local albums, then ask the
// presence cache about them all. The database knows albums by name while the cache works with ids,
// so byId carries the paths over.
QCoro::Task<QSet<QString>> missingLocalLibraryRefs(LocalDb* db, QList<LibraryItem> all) {
  // Only local items can be missing. Picking them out of a whole library (20,000 items) took
  // most of a frame on the UI thread; a page is picked at once.
  auto pick = [](const QList<LibraryItem>& list) {
    QList<LibraryItem> local;
    for (const LibraryItem& i : list)
      if (i.isLocal()) local.append(i);
    return local;
  };
  QList<LibraryItem> items;
  if (all.size() <= kPickOnCallerThread) {
    items = pick(all);
  } else {
    // The list moves into the task, which owns it while this coroutine waits; only the local items
    // are copied out.
    QFuture<QList<LibraryItem>> picking =
        QtConcurrent::run([pick, all = std::move(all)] { return pick(all); });
    items = co_await picking;
  }
  QSet<QString> albumNames;
  for (const LibraryItem& i : items)
    if (i.type == QLatin1String("album") && i.isLocal()) albumNames.insert(i.name);
  QHash<QString, QStringList> byId;
  if (!albumNames.isEmpty() && db) {
    auto reading = db->filePathsForLocalAlbums(albumNames);
    const QHash<QString, QStringList> byName = co_await reading;
    // A name the database did not return yields an empty path list, and two albums of the same
    // name get the same paths.
    for (const LibraryItem& i : items)
      if (i.type == QLatin1String("album") && i.isLocal()) byId.insert(i.id, byName.value(i.name));
  }
  auto checking = LibraryPresence::shared().missingLocalLibraryRefs(items, byId);
  const QSet<QString> missingIds = co_await checking;
  // The answer comes back as ids and is turned into refIds, because the model looks missing items
  // up by those.
  QSet<QString> refs;
  for (const LibraryItem& i : items)
    if (missingIds.contains(i.id)) refs.insert(i.refId);
  co_return refs;
}
