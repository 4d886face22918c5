/*
 * Supplies the browser's list with rows and paints them. set() compares the new rows with the
 * present ones by identity and turns the difference into removals, one reordering and insertions,
 * then touch() asks for a repaint of what stayed. The delegate reads the model's public fields
 * directly: the rows, the selection it borrows from its owner, and the folder pictures. A picture
 * missing from memory is requested while painting and drawn by a later repaint.
 */
#include "library/local_library_rows.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <numeric>

#include "library/core/local_browse.h"
#include "blocks/library_icons.h"
#include "player/artwork_images.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/artwork_resolver.h"
#include "ui/app_icons.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

namespace localrows {
constexpr uint kFolder = 0xE1CB;
constexpr uint kPlay = 0xE037;
constexpr uint kChecked = 0xE86C;
constexpr uint kUnchecked = 0xE836;
}  // namespace localrows

using namespace localrows;

QString LocalRow::key() const {
  // Playlist rows have no key, so they cannot be selected; identities() uses their path instead.
  return kind == Folder  ? localDirKey(prefix)
         : kind == Track ? localTrackKey(track.filePath)
                         : QString();
}

// The trailing slash goes first, or the last section would be empty: "a/b/" becomes "a/b", then
// "b".
QString LocalRow::folderName() const { return prefix.chopped(1).section(QLatin1Char('/'), -1); }

int LocalRowsModel::rowCount(const QModelIndex& p) const {
  return p.isValid() ? 0 : int(rows.size());
}

QVariant LocalRowsModel::data(const QModelIndex& i, int role) const {
  if (!i.isValid() || i.row() >= rows.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return rows.at(i.row()).label;
  return {};
}

namespace {
// What a row stands for across refreshes; a second row of the same identity (never expected)
// is told apart by its rank.
QStringList identities(const QList<LocalRow>& rows) {
  QStringList ids;
  QHash<QString, int> seen;
  for (const LocalRow& r : rows) {
    const QString id = r.kind == LocalRow::Playlist ? QStringLiteral("playlist:") + r.path : r.key();
    ids << id + QLatin1Char('#') + QString::number(seen[id]++);
  }
  return ids;
}
}  // namespace

// Rows are removed, moved and inserted rather than the model reset, so that the view keeps
// its current row and selection when the list is refreshed (a play recorded, a file added).
void LocalRowsModel::set(QList<LocalRow> r) {
  // For example, A B C D becoming D A E: B and C are removed in one step, A D is reordered to D A,
  // and E is inserted at row 2.
  const QStringList wanted = identities(r);
  QStringList have = identities(rows);
  const QSet<QString> keep(wanted.begin(), wanted.end());
  // Runs from the end, so a removal does not shift the rows still to be checked; neighbouring rows
  // that go are removed together.
  for (int end = int(rows.size()); end > 0;) {
    if (keep.contains(have.at(end - 1))) {
      --end;
      continue;
    }
    int first = end - 1;
    while (first > 0 && !keep.contains(have.at(first - 1))) --first;
    beginRemoveRows({}, first, end - 1);
    rows.remove(first, end - first);
    have.remove(first, end - first);
    endRemoveRows();
    end = first;
  }
  // What stays, in the new order (a sort that changed moves rows, it does not rebuild them).
  QHash<QString, int> rank;
  for (int i = 0; i < wanted.size(); ++i) rank.insert(wanted.at(i), i);
  QList<int> order(have.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return rank.value(have.at(a)) < rank.value(have.at(b)); });
  // order lists old row numbers in their new sequence. If it is already ascending nothing moved,
  // and the layout signals are skipped.
  if (!std::is_sorted(order.begin(), order.end())) {
    emit layoutAboutToBeChanged();
    QList<LocalRow> moved;
    QStringList movedIds;
    QList<int> to(order.size());
    for (int i = 0; i < order.size(); ++i) {
      moved << rows.at(order.at(i));
      movedIds << have.at(order.at(i));
      to[order.at(i)] = i;
    }
    rows = std::move(moved);
    have = std::move(movedIds);
    // Persistent indexes carry the view's current row and selection. They are mapped through to,
    // which gives the new row for an old one, before layoutChanged tells the view to look again.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList next;
    for (const QModelIndex& i : from) next << index(to.at(i.row()));
    changePersistentIndexList(from, next);
    emit layoutChanged();
  }
  for (int i = 0; i < wanted.size();) {
    if (i < have.size() && have.at(i) == wanted.at(i)) {
      // Same identity, but label, count or track data may differ; the touch() at the end announces
      // it.
      rows[i] = r.at(i);
      ++i;
      continue;
    }
    // New rows up to the next one that stays (what stays is in order by now).
    int last = i;
    while (last + 1 < wanted.size() && wanted.at(last + 1) != have.value(i)) ++last;
    // Past the end of what stays, have.value(i) is an empty string. No identity is empty, as they
    // end in "#" and a rank, so the rest of the list goes in as one run.
    const int n = last - i + 1;
    beginInsertRows({}, i, last);
    rows = rows.first(i) + r.mid(i, n) + rows.sliced(i);
    have = have.first(i) + wanted.mid(i, n) + have.sliced(i);
    endInsertRows();
    i = last + 1;
  }
  touch();
}

void LocalRowsModel::touch() {
  // An empty model has no first or last index to report.
  if (!rows.isEmpty()) emit dataChanged(index(0), index(int(rows.size()) - 1));
}

QRect localFolderPlayRect(const QRect& r) {
  // Shared by the painting and the click test, so both must use this rectangle. In a row 400 wide
  // and 60 high at the origin, right() is 399 and the button starts at x 347, y 10.
  return {r.right() - 52, r.top() + (r.height() - 40) / 2, 40, 40};
}

LocalRowDelegate::LocalRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), images_(new ArtworkListImages(this)) {}

QSize LocalRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {1, kRowHeight};  // stretched to the list's width
}

// The folder's picture clipped to a rounded square, a small folder mark over its lower right
// corner; the plain folder icon while the picture is not decoded, or when it fails.
void LocalRowDelegate::paintFolderLead(QPainter& p, const QRectF& lead, const QString& art) const {
  const ColorScheme& s = Theme::current();
  QImage picture;
  if (!art.isEmpty()) {
    const ArtworkSource source = ArtworkSource::file(art);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize px = artworkPixelSize(lead.size(), dpr);
    // An undecoded picture is requested and the plain icon drawn for now; the list repaints on the
    // ready signal of ArtworkImages.
    if (const auto cached = ArtworkImages::instance().cached(source, px))
      picture = *cached;
    else
      ArtworkImages::instance().request(source, px);
  }
  if (picture.isNull()) {
    AppIcons::paint(p, lead.adjusted(8, 8, -8, -8), kFolder, s.onSurfaceVariant);
    return;
  }
  drawArtwork(p, lead, picture, ArtworkFit::Cover, 6);
  // Overhangs the picture by 4 pixels: a lead square ending at 56, 50 gets an 18 pixel badge from
  // 42, 36 to 60, 54.
  const QRectF badge(lead.right() - 18 + 4, lead.bottom() - 18 + 4, 18, 18);
  QPainterPath box;
  box.addRoundedRect(badge, 6, 6);
  p.fillPath(box, s.surface);
  AppIcons::paint(p, badge.adjusted(2, 2, -2, -2), kFolder, s.onSurfaceVariant);
}

void LocalRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& o,
                             const QModelIndex& index) const {
  // The cast requires the view to use a LocalRowsModel directly; a proxy model in between would
  // break it.
  const auto* m = static_cast<const LocalRowsModel*>(index.model());
  const LocalRow& row = m->rows.at(index.row());
  const ColorScheme& s = Theme::current();
  const QRect r = o.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  if (o.state & QStyle::State_MouseOver) paintRowHover(*p, r);
  if (o.state & QStyle::State_HasFocus) p->fillRect(r, withOpacity(s.primary, 0.08));
  const QRectF lead(r.left() + 16, r.top() + (r.height() - 40) / 2.0, 40, 40);
  const bool checkable = m->selecting && row.kind != LocalRow::Playlist;
  if (checkable) {
    // Selection is looked up by key in the owner's list at each paint, so a changed selection
    // needs a repaint but no change to the rows.
    const bool on = m->selection && m->selection->contains(row.key());
    AppIcons::paint(*p, lead.adjusted(8, 8, -8, -8), on ? kChecked : kUnchecked,
                    on ? s.primary : s.onSurfaceVariant);
  } else if (row.kind == LocalRow::Playlist) {
    LibraryIcons::paint(*p, lead.adjusted(8, 8, -8, -8), LibraryIcon::playlistFile,
                        s.onSurfaceVariant);
  } else if (row.kind == LocalRow::Folder) {
    paintFolderLead(*p, lead, m->folderArt.value(row.folderName()));
  } else {
    ArtworkRef ref;
    ref.url = row.track.artworkUrl.value_or(QString());
    ref.localFilePath = row.track.filePath;
    ref.fileName = QFileInfo(row.track.filePath).fileName();
    ref.platformName = row.track.platformName.value_or(QString());
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage img = images_->image(ref, artworkPixelSize(lead.size(), dpr));
    if (!img.isNull())
      drawArtwork(*p, lead, img, ArtworkFit::Cover, 6);
    else
      paintArtworkPending(*p, lead, 6);
  }
  int right = r.right() - 16;
  if (row.kind == LocalRow::Folder && !m->selecting) {
    paintRowIconButton(*p, localFolderPlayRect(r), kPlay, s.onSurfaceVariant, 22, false);
    // Ends the text 4 pixels before the button. Selection mode draws no button, and the text gets
    // that width back.
    right = localFolderPlayRect(r).left() - 4;
  }
  const int left = int(lead.right()) + 16;
  const QFont small = fontAt(o.font, o.font.pointSizeF() * 0.86);
  const int lineH = QFontMetrics(o.font).height(), smallH = QFontMetrics(small).height();
  const int top = r.top() + (r.height() - lineH - smallH - 2) / 2;
  drawRowTitle(*p, o, index, QRect(left, top, right - left, lineH), row.label, o.font, s.onSurface);
  drawElided(*p, QRect(left, top + lineH + 2, right - left, smallH), row.second, small,
             s.onSurfaceVariant);
  p->restore();
}
