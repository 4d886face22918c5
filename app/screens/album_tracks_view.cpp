/*
 * Shows an album's tracks as list rows: the model copies them from the AlbumController and the
 * delegate draws them and turns clicks into hits. The tracks may be followed by one footer row,
 * present while the controller has more to load. The delegate reads a track through RowRole, a
 * pointer into the model's own list, and the changing states through other roles. Drawing, clicks
 * and tooltips all take their rectangles from geometry(), so a click lands on what was painted.
 * Row pointers hold only until the next reset and must not be kept.
 */
#include "screens/album_tracks_view.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "screens/page_parts.h"
#include "screens/album_controller.h"
#include "blocks/podium_widgets.h"
#include "blocks/podiums.h"
#include "ui/app_icons.h"
#include "ui/paged_list_view.h"
#include "ui/row_paint.h"
#include "ui/theme.h"

// ---------------------------------------------------------------- model

AlbumTracksModel::AlbumTracksModel(AlbumController* controller, QObject* parent)
    : QAbstractListModel(parent), c_(controller) {
  // New tracks rebuild the whole model, while the other two signals leave the rows in place, so
  // that a mere change of state does not cost the view its selection and scroll position.
  connect(controller, &AlbumController::tracksChanged, this, &AlbumTracksModel::reset);
  connect(controller, &AlbumController::changed, this, [this] {
    const bool footer = c_ && c_->hasMore();
    // The controller's general signal also fires for things unrelated to the footer; without this
    // test a row would be inserted or removed twice and the count would no longer match what the
    // view was told.
    if (footer == footer_) return;
    if (footer) {
      // The footer sits just after the last track: with 50 tracks it is row 50. The flag must
      // change between the begin and end calls, since rowCount is computed from it.
      beginInsertRows({}, int(rows_.size()), int(rows_.size()));
      footer_ = true;
      endInsertRows();
    } else {
      beginRemoveRows({}, int(rows_.size()), int(rows_.size()));
      footer_ = false;
      endRemoveRows();
    }
  });
  connect(controller, &AlbumController::rowStatesChanged, this, &AlbumTracksModel::statesChanged);
  // Takes over whatever the controller already holds, as tracks loaded before the connections were
  // made send no signal here.
  reset();
}

void AlbumTracksModel::reset() {
  beginResetModel();
  // Replacing the list invalidates pointers handed out through RowRole, which is why it happens
  // inside a model reset. Footer and skipped rows are read in the same step, so the three agree.
  rows_ = c_ ? c_->tracks() : QList<SearchResult>();
  footer_ = c_ && c_->hasMore();
  skipped_ = c_ ? c_->skippedShort() : std::set<int>();
  endResetModel();
}

void AlbumTracksModel::statesChanged() {
  skipped_ = c_ ? c_->skippedShort() : std::set<int>();
  // Names no roles, so the view treats all of them as changed. The range ends at the last track
  // and leaves the footer out; with no tracks there is no valid range to report.
  if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

int AlbumTracksModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size()) + (footer_ ? 1 : 0);
}

const SearchResult* AlbumTracksModel::rowAt(int i) const {
  return i >= 0 && i < rows_.size() ? &rows_.at(i) : nullptr;
}

bool AlbumTracksModel::isFooter(const QModelIndex& index) const {
  // Judged by position alone, without looking at the footer flag; it relies on rowCount exposing
  // that extra row only while there is a footer.
  return index.row() >= rows_.size();
}

QVariant AlbumTracksModel::data(const QModelIndex& index, int role) const {
  const int i = index.row();
  // Answered before the row lookup, because the footer has no track and would otherwise return an
  // empty value like any unknown row.
  if (role == FooterRole) return isFooter(index);
  const SearchResult* r = rowAt(i);
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole:
      return r->displayTitle();
    case RowRole:
      return QVariant::fromValue(quintptr(r));
    case PositionRole:
      // A track without a position is numbered by its place in the list: row 0 shows 1.
      return qlonglong(r->trackPosition.value_or(i + 1));
    case OnDiskRole:
      return c_ && c_->rowOnDisk(i);
    case FavouriteRole:
      return c_ && c_->rowFavourite(i);
    case SkippedSecondsRole:
      // An invalid value means the track is not skipped; subtitleOf and paint use that validity as
      // the flag. Otherwise the minimum length is given in rounded seconds: 2500 ms gives 3.
      if (!c_ || !skipped_.count(i)) return {};
      return int(std::llround(double(c_->minSubsongMs()) / 1000.0));
    case RatingRole:
    case PopularityRole: {
      std::optional<double> rating = r->rating;
      std::optional<qint64> popularity = r->popularity;
      // The subsong's scores stand in only when the row has neither value. A row with a rating but
      // no popularity keeps the gap, so figures from two sources are never mixed.
      if (!rating && !popularity && c_) {
        const auto score = c_->subsongScores().constFind(r->subsongIdx);
        if (score != c_->subsongScores().constEnd()) {
          rating = score->rating;
          popularity = score->popularity;
        }
      }
      if (role == RatingRole) return rating ? QVariant(*rating) : QVariant();
      return popularity ? QVariant(qlonglong(*popularity)) : QVariant();
    }
    default:
      return {};
  }
}

// ---------------------------------------------------------------- delegate

namespace {

const SearchResult* rowOf(const QModelIndex& index) {
  // For the footer the model returns an empty value, which converts to 0 and so to a null pointer;
  // callers must test for it.
  return reinterpret_cast<const SearchResult*>(
      index.data(AlbumTracksModel::RowRole).value<quintptr>());
}

}  // namespace

QSize AlbumTrackDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  if (index.data(AlbumTracksModel::FooterRole).toBool())
    return {option.rect.width(), kPagedFooterHeight};
  return {option.rect.width(), kRowHeight};
}

AlbumTrackDelegate::Geometry AlbumTrackDelegate::geometry(const QRect& rect,
                                                          const QModelIndex& index) const {
  Geometry g;
  const SearchResult* r = rowOf(index);
  // Laid out from the right edge inwards, with each item moving the limit for the next. In a row
  // 400 wide starting at 0, the more button spans 356 to 391 and the state icon 334 to 353, which
  // leaves the limit at 328.
  int right = rect.right() - 8;
  g.more = QRect(right - 35, rect.center().y() - 18, 36, 36);
  right = g.more.left() - 2;
  g.state = QRect(right - 20, rect.center().y() - 10, 20, 20);
  right = g.state.left() - 6;
  // The star and the podium take space only when present; otherwise their rectangles stay invalid,
  // which paint and hitAt test before using them.
  if (index.data(AlbumTracksModel::FavouriteRole).toBool()) {
    g.favourite = QRect(right - 18, rect.center().y() - 9, 18, 18);
    right = g.favourite.left() - 6;
  }
  if (r && r->compoPodium) {
    g.podium = QRect(right - 15, rect.center().y() - 8, 15, 15);
    right = g.podium.left() - 6;
  }
  g.position = QRect(rect.left() + 8, rect.top(), 32, rect.height());
  // The text gets what is left: in the 400 wide row without star or podium it starts at 53 and is
  // 273 wide; with both it shrinks to 228.
  g.text = QRect(g.position.right() + 14, rect.top() + 6, right - g.position.right() - 16,
                 rect.height() - 12);
  return g;
}

QString AlbumTrackDelegate::subtitleOf(const QModelIndex& index) const {
  const SearchResult* r = rowOf(index);
  if (!r) return {};
  const AppLocalizations& t = l10n();
  QStringList parts;
  const QVariant skipped = index.data(AlbumTracksModel::SkippedSecondsRole);
  if (skipped.isValid()) parts << t.subsongSkippedShort(skipped.toInt());
  if (const QString artists = r->artistLabel(); !artists.isEmpty()) parts << artists;
  if (!r->formatExt.isEmpty()) parts << r->formatExt.toUpper();
  // A size is left out when the tracks share one file, as it would repeat the same figure on each
  // row.
  if (r->fileSize > 0 && !sharedFile_) parts << r->fileSizeLabel();
  if (const auto ms = QuavenDb::listDurationMs(*r)) parts << QuavenDb::formatDurationMs(*ms);
  const QVariant rating = index.data(AlbumTracksModel::RatingRole);
  if (rating.isValid()) parts << QStringLiteral("\u2605 ") + QString::number(rating.toDouble(), 'f', 1);
  const QVariant popularity = index.data(AlbumTracksModel::PopularityRole);
  // Popularity counts upwards, so 95 reads as top 5 percent and 98 as top 2. A value of 100 would
  // give 0 and is raised to 1.
  if (popularity.isValid() && popularity.toLongLong() >= 95)
    parts << t.statsTopPercent(int(std::clamp<qint64>(100 - popularity.toLongLong(), 1, 100)));
  return parts.join(QStringLiteral("  \u00b7  "));
}

void AlbumTrackDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  if (index.data(AlbumTracksModel::FooterRole).toBool()) {
    paintPagedFooter(*p, option.rect);
    return;
  }
  const SearchResult* r = rowOf(index);
  if (!r) return;
  const ColorScheme& s = Theme::current();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, option.rect);
  const Geometry g = geometry(option.rect, index);
  const QFont base = option.font;
  const bool skipped = index.data(AlbumTracksModel::SkippedSecondsRole).isValid();
  drawElided(*p, g.position, QString::number(index.data(AlbumTracksModel::PositionRole).toLongLong()),
             base, s.onSurfaceVariant, Qt::AlignVCenter | Qt::AlignRight);
  const QString subtitle = subtitleOf(index);
  // Without a subtitle the title has the full height and is centred in it; with one it keeps the
  // upper half plus 2 pixels and the subtitle starts at its bottom edge.
  const QRect titleRect = subtitle.isEmpty() ? g.text
                                             : QRect(g.text.left(), g.text.top(), g.text.width(),
                                                     g.text.height() / 2 + 2);
  drawElided(*p, titleRect, r->displayTitle(), base, skipped ? s.onSurfaceVariant : s.onSurface);
  if (!subtitle.isEmpty()) {
    const QRect subRect(g.text.left(), titleRect.bottom(), g.text.width(),
                        g.text.bottom() - titleRect.bottom());
    drawElided(*p, subRect, subtitle, fontAt(base, base.pointSizeF() * 0.85), s.onSurfaceVariant);
  }
  if (r->compoPodium && g.podium.isValid()) paintPodiumBadge(*p, g.podium, *r->compoPodium);
  if (g.favourite.isValid()) AppIcons::paint(*p, g.favourite, pageglyphs::kStarFilled, kFavouriteAmber);
  const bool onDisk = index.data(AlbumTracksModel::OnDiskRole).toBool();
  AppIcons::paint(*p, g.state, onDisk ? pageglyphs::kOnDisk : pageglyphs::kCloud,
                  onDisk ? s.primary : s.onSurfaceVariant);
  // The option only says that the pointer is over the row, so its position is read at painting
  // time to highlight the button alone. Without a widget a point outside the button stands in.
  const bool hoverMore = (option.state & QStyle::State_MouseOver) &&
                         g.more.contains(option.widget ? option.widget->mapFromGlobal(QCursor::pos())
                                                       : QPoint(-1, -1));
  paintRowIconButton(*p, g.more, pageglyphs::kMore, s.onSurfaceVariant, 20, hoverMore);
  p->restore();
}

AlbumTrackDelegate::Hit AlbumTrackDelegate::hitAt(const QRect& rowRect, const QModelIndex& index,
                                                  const QPoint& pos) const {
  if (!rowRect.contains(pos) || !rowOf(index)) return Hit::None;
  const Geometry g = geometry(rowRect, index);
  if (g.more.contains(pos)) return Hit::Options;
  // The podium badge is small, so its click area grows by 4 pixels on each side, from 15 to 23.
  // That stays within the gaps of its neighbours. Everything else in the row counts as the row
  // itself.
  if (g.podium.isValid() && g.podium.adjusted(-4, -4, 4, 4).contains(pos)) return Hit::Podium;
  return Hit::Row;
}

bool AlbumTrackDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // The left button acts on release and the right one on press. Returning false leaves the event
  // to the view, as for the left press and for clicks on the footer.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    const Hit hit = hitAt(option.rect, index, me->position().toPoint());
    if (hit == Hit::None) return false;
    emit activated(index, hit);
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    // A right click opens the options, as the "more" button does.
    if (me->button() == Qt::RightButton && rowOf(index)) {
      emit activated(index, Hit::Options);
      return true;
    }
  }
  return false;
}

bool AlbumTrackDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  const SearchResult* r = rowOf(index);
  if (!r || !event || event->type() != QEvent::ToolTip) return false;
  const Geometry g = geometry(option.rect, index);
  // Stays empty over the number, the star and the state icon, and then no tooltip is shown. Over
  // the text the full title and subtitle are given, since the row may have cut them short.
  QString tip;
  if (g.more.contains(event->pos()))
    tip = l10n().commonOptions();
  else if (r->compoPodium && g.podium.contains(event->pos()))
    tip = podiumLabel(*r->compoPodium);
  else if (g.text.contains(event->pos()))
    tip = r->displayTitle() + QLatin1Char('\n') + subtitleOf(index);
  if (tip.isEmpty()) return false;
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}
