/*
 * Paints the statistics' bar timeline, figure cards and ranked rows, and turns mouse, keyboard and
 * screen reader input on the bars into one signal. The chart takes its rectangles from
 * statsBarGeometry() and its pointer hits from statsBarAt(), and keeps the hovered and keyboard
 * bars as indexes but the selected one as a period label. Row statistics pass through one of the
 * model's static builders into setRows(), and the delegate reads them back by row number.
 * textsOf() supplies a row's words both to painting and to the model's display and tooltip text,
 * so its order of texts is a contract between them.
 */
#include "screens/stats_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "l10n/app_localizations.h"
#include "screens/page_parts.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "screens/stats_period.h"
#include "ui/app_icons.h"
#include "ui/row_paint.h"
#include "ui/theme.h"

// ---------------------------------------------------------------- bar chart

StatsBarChart::StatsBarChart(QWidget* parent) : QWidget(parent) {
  // Focus by Tab or click is what lets keyPressEvent() receive the arrow keys.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(l10n().statsPlaysLabel());
  a11y::setRole(this, QAccessible::List);
  // Without tracking, move events come only while a button is held, and hovering would neither
  // light a bar nor set its tooltip.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The labels' smaller size is loaded with the page, not in the first paint, which comes
  // with the figures and holds the most.
  QFontMetricsF(labelFont()).height();
}

QFont StatsBarChart::labelFont() const {
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.72);
  return f;
}

QSize StatsBarChart::sizeHint() const {
  // Chart, a gap of 2, one text line and 4 spare: with a 16-pixel font height, 96 + 2 + 16 + 4 =
  // 118. paintEvent() gives the labels whatever lies below the chart and its gap, here 20.
  return {300, kChartHeight + 2 + fontMetrics().height() + 4};
}

void StatsBarChart::setData(QList<StatsPoint> points, bool monthly, QString selected) {
  points_ = std::move(points);
  monthly_ = monthly;
  selected_ = std::move(selected);
  // A keyboard position past the new end is forgotten: bar 11 with 7 new points becomes -1. One
  // still in range stays, though it may now stand for another period.
  if (focusBar_ >= points_.size()) focusBar_ = -1;
  updateGeometry();
  update();
}

// Looks the label up afresh on each call, so the selection follows its period when the points
// change. Gives -1 when no point carries the label.
int StatsBarChart::selectedIndex() const {
  for (int i = 0; i < points_.size(); ++i)
    if (points_[i].period == selected_) return i;
  return -1;
}

// Starts at the widget's origin, so bar rectangles computed from its size alone are already in
// widget coordinates.
QRectF StatsBarChart::chartRect() const { return QRectF(0, 0, width(), kChartHeight); }

void StatsBarChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  const QRectF area = chartRect();
  const QList<StatsBar> bars = statsBarGeometry(points_, area.size());
  const int selected = selectedIndex();
  p.setPen(Qt::NoPen);
  for (int i = 0; i < bars.size(); ++i) {
    const bool isSel = i == selected;
    p.setBrush(isSel ? withOpacity(s.tertiary, 0.25) : withOpacity(s.primary, 0.06));
    p.drawRoundedRect(bars[i].track, 2, 2);
    // The bar is optional; a point without one still shows its track. With a selection the other
    // bars fade to 35 percent, and without one they all keep full colour. Lightening comes last,
    // so a hovered bar stands out in either state.
    if (bars[i].bar) {
      QColor c = s.primary;
      if (isSel)
        c = s.tertiary;
      else if (selected >= 0)
        c = withOpacity(s.primary, 0.35);
      if (i == hoverBar_ || i == focusBar_) c = c.lighter(125);
      p.setBrush(c);
      p.drawRoundedRect(*bars[i].bar, 2, 2);
    }
  }
  // focusBar_ keeps its value when the widget loses focus, so the outline also asks hasFocus().
  if (hasFocus() && focusBar_ >= 0 && focusBar_ < bars.size()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.onSurfaceVariant, 1));
    p.drawRoundedRect(bars[focusBar_].track.adjusted(-1, -1, 1, 1), 2, 2);
  }
  // first() and last() below need at least one point.
  if (points_.isEmpty()) return;
  const QFont f = labelFont();
  // The three labels share this one rectangle and are kept apart only by alignment: first period
  // left, peak in the middle, last period right.
  const QRect labels(0, kChartHeight + 2, width(), height() - kChartHeight - 2);
  drawElided(p, labels, statsShortLabel(points_.first().period, monthly_), f, s.onSurfaceVariant,
             Qt::AlignLeft | Qt::AlignVCenter);
  drawElided(p, labels, l10n().statsChartMax(int(statsPeak(points_))), f, s.onSurfaceVariant,
             Qt::AlignHCenter | Qt::AlignVCenter);
  drawElided(p, labels, statsShortLabel(points_.last().period, monthly_), f, s.onSurfaceVariant,
             Qt::AlignRight | Qt::AlignVCenter);
}

void StatsBarChart::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || points_.isEmpty()) return;
  const QPointF pos = e->position();
  // The label strip below the bars belongs to the widget too, but a click there picks nothing.
  if (!chartRect().contains(pos)) return;
  const int i = statsBarAt(pos.x(), width(), int(points_.size()));
  if (i >= 0) emit barTapped(points_[i].period);
}

void StatsBarChart::mouseMoveEvent(QMouseEvent* e) {
  const int i = chartRect().contains(e->position())
                    ? statsBarAt(e->position().x(), width(), int(points_.size()))
                    : -1;
  // Moves within one bar change nothing, so the tooltip and repaint are spent only when the
  // pointer reaches another bar or leaves the chart.
  if (i != hoverBar_) {
    hoverBar_ = i;
    setToolTip(i >= 0 ? QStringLiteral("%1: %2").arg(points_[i].period).arg(points_[i].plays)
                      : QString());
    update();
  }
}

QString StatsBarChart::accessibleItemName(int index) const {
  if (index < 0 || index >= points_.size()) return {};
  return QStringLiteral("%1: %2").arg(points_[index].period).arg(points_[index].plays);
}

QRect StatsBarChart::accessibleItemRect(int index) const {
  const QRectF area = chartRect();
  const QList<StatsBar> bars = statsBarGeometry(points_, area.size());
  if (index < 0 || index >= bars.size()) return {};
  // toAlignedRect() rounds outwards, so the whole track is covered: edges at 10.4 and 14.6 become
  // 10 and 15.
  return bars[index].track.translated(area.topLeft()).toAlignedRect();
}

void StatsBarChart::activateAccessibleItem(int index) {
  if (index >= 0 && index < points_.size()) emit barTapped(points_[index].period);
}

void StatsBarChart::leaveEvent(QEvent*) {
  // No move event arrives once the pointer is outside, so the highlight has to be cleared here.
  hoverBar_ = -1;
  update();
}

void StatsBarChart::keyPressEvent(QKeyEvent* e) {
  // Keys on an empty chart go to the base class, and the code below may rely on n - 1 being a
  // valid index.
  if (points_.isEmpty()) return QWidget::keyPressEvent(e);
  const int n = int(points_.size());
  // Runs before the switch, so even a first Enter has a valid bar. The start is the selected bar,
  // else the last: with 12 points and no selection, a first Left moves from 11 to 10. Left and
  // Right stop at the ends without wrapping.
  if (focusBar_ < 0) focusBar_ = selectedIndex() >= 0 ? selectedIndex() : n - 1;
  switch (e->key()) {
    case Qt::Key_Left:
      focusBar_ = std::max(0, focusBar_ - 1);
      break;
    case Qt::Key_Right:
      focusBar_ = std::min(n - 1, focusBar_ + 1);
      break;
    case Qt::Key_Home:
      focusBar_ = 0;
      break;
    case Qt::Key_End:
      focusBar_ = n - 1;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit barTapped(points_[focusBar_].period);
      return;
    default:
      // The base class ignores keys it doesn't handle, which lets them travel on to the parent
      // widget.
      return QWidget::keyPressEvent(e);
  }
  setToolTip(accessibleItemName(focusBar_));
  update();
  // Must follow the change of focusBar_, since accessibleCurrentItem() reports that field.
  a11y::itemFocused(this, focusBar_);
}

// ---------------------------------------------------------------- cards and headers

StatCard::StatCard(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Both sizes are loaded with the page, as the chart's labels are.
  QFontMetricsF(valueFont()).height();
  QFontMetricsF(labelFont()).height();
}

QFont StatCard::valueFont() const {
  QFont big = font();
  big.setPointSizeF(big.pointSizeF() * 1.45);
  big.setWeight(QFont::Bold);
  return big;
}

QFont StatCard::labelFont() const {
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.86);
  return small;
}

void StatCard::setValue(const QString& value) {
  // An unchanged figure causes no repaint.
  if (value == value_) return;
  value_ = value;
  update();
}

QSize StatCard::sizeHint() const {
  // Padding of 24, room for the enlarged value and one label line: a font height of 16 gives 24 +
  // 25 + 16 = 65. The factor 1.6 leaves some slack over the 1.45 of valueFont().
  return {80, 24 + int(fontMetrics().height() * 1.6) + fontMetrics().height()};
}

// A card may shrink to half its preferred width, where paintEvent() makes the value smaller; the
// height stays the same.
QSize StatCard::minimumSizeHint() const { return {40, sizeHint().height()}; }

void StatCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(s.surfaceContainerHighest, 0.5));
  p.drawRoundedRect(rect(), 12, 12);
  QFont big = valueFont();
  // Scaled down to fit.
  const int avail = width() - 16;
  // Shrinks by half points until the value fits or the size is 7 or less. A 10-point widget font
  // starts at 14.5 and can go down to 7; text still too wide is then elided by drawElided().
  while (QFontMetrics(big).horizontalAdvance(value_) > avail && big.pointSizeF() > 7)
    big.setPointSizeF(big.pointSizeF() - 0.5);
  const int bigH = QFontMetrics(big).height();
  const QRect valueRect(8, 12, width() - 16, bigH);
  drawElided(p, valueRect, value_, big, s.onSurface, Qt::AlignCenter);
  const QFont small = labelFont();
  // QRect::bottom() is the last row inside the rectangle. A value 23 high covers 12 to 34, so the
  // label starts at 36 with one pixel row between them.
  drawElided(p, QRect(8, valueRect.bottom() + 2, width() - 16, QFontMetrics(small).height()), label_,
             small, s.onSurfaceVariant, Qt::AlignCenter);
}

QWidget* statsSectionHeader(const QString& title, std::function<void()> seeAll, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 24, 8, 0);
  auto* label = new QLabel(title, w);
  // Titles are shown as typed; the label's automatic format could read markup characters as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setWeight(QFont::Bold);
  label->setFont(f);
  row->addWidget(label, 1);
  // An empty std::function throws when called, so the button exists only if there is something to
  // run. The connection holds its own copy of it.
  if (seeAll) {
    auto* button = new QPushButton(l10n().statsSeeAll(), w);
    button->setFlat(true);
    button->setProperty("flat", true);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, w, [seeAll] { seeAll(); });
    row->addWidget(button);
  }
  return w;
}

QWidget* statsPlainHeader(const QString& title, QWidget* parent) {
  auto* label = new QLabel(title, parent);
  label->setTextFormat(Qt::PlainText);
  // The left and top margins match statsSectionHeader(), so both kinds of header line up on a
  // page.
  label->setContentsMargins(16, 24, 16, 4);
  QFont f = label->font();
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  return label;
}

// ---------------------------------------------------------------- rows

void StatsRowsModel::setRows(QList<StatsRow> rows) {
  // The rows are replaced as a whole between the two reset calls, which tell attached views to
  // drop their old indexes.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int StatsRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the invisible root has children.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant StatsRowsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (index.row() >= rows_.size()) return {};
  return StatsRowDelegate::textsOf(rows_.at(index.row())).join(QLatin1Char('\n'));
}

// The rank is just the position plus one, so the list must arrive already sorted. The row keeps a
// copy of the statistic.
QList<StatsRow> StatsRowsModel::trackRows(const QList<TrackStat>& list) {
  QList<StatsRow> out;
  for (int i = 0; i < list.size(); ++i) out.append({StatsRow::Kind::Track, i + 1, list[i]});
  return out;
}

// albums changes only the kind. The kind must always agree with the type held in value, because
// the delegate picks its std::get by kind and a mismatch throws.
QList<StatsRow> StatsRowsModel::groupRows(const QList<GroupStat>& list, bool albums) {
  QList<StatsRow> out;
  for (int i = 0; i < list.size(); ++i)
    out.append({albums ? StatsRow::Kind::Album : StatsRow::Kind::Artist, i + 1, list[i]});
  return out;
}

// upper is only stored here; textsOf() applies it, so the key in the row keeps its own case.
QList<StatsRow> StatsRowsModel::keyRows(const QList<KeyStat>& list, bool upper) {
  QList<StatsRow> out;
  for (int i = 0; i < list.size(); ++i) out.append({StatsRow::Kind::Key, i + 1, list[i], upper});
  return out;
}

StatsRowDelegate::StatsRowDelegate(StatsRowsModel* model, QWidget* view)
    : QStyledItemDelegate(view), model_(model), images_(new ArtworkListImages(this)) {
  // The rows' fonts and the language's plural rules are loaded with the page, not in the
  // rows' first paint, which comes with the figures and holds the most.
  const QFont f = view->font();
  // These sizes repeat those used in paint(): bold for ranks and key counts, 0.86 for second
  // lines, 0.9 for a track's plays. A size changed there has to be changed here to stay preloaded.
  for (const QFont& each : {fontAt(f, f.pointSizeF(), QFont::Bold), fontAt(f, f.pointSizeF() * 0.86),
                            fontAt(f, f.pointSizeF() * 0.9)})
    QFontMetricsF(each).height();
  l10n().homePlaysCount(1);
}

// paint() reads these texts by position: title, artist and plays for a track; name and combined
// counts for an album or artist; key, plays and perhaps a listening time for a key.
QStringList StatsRowDelegate::textsOf(const StatsRow& row) {
  const AppLocalizations& t = l10n();
  switch (row.kind) {
    case StatsRow::Kind::Track: {
      const TrackStat& s = std::get<TrackStat>(row.value);
      QString title = s.track.displayTitle();
      // A track without a title falls back to its online id and then to a question mark, so the
      // first text is not blank.
      if (title.isEmpty()) title = s.track.onlineId.value_or(QString());
      if (title.isEmpty()) title = QStringLiteral("?");
      return {title, s.track.artist.value_or(QString()), t.homePlaysCount(int(s.plays))};
    }
    case StatsRow::Kind::Album:
    case StatsRow::Kind::Artist: {
      const GroupStat& g = std::get<GroupStat>(row.value);
      return {g.label, t.homePlaysCount(int(g.plays)) + QStringLiteral(" \u00b7 ") +
                           t.statsTrackCount(int(g.tracks))};
    }
    case StatsRow::Kind::Key: {
      const KeyStat& k = std::get<KeyStat>(row.value);
      QStringList out{row.upperKey ? k.key.toUpper() : k.key, QString::number(k.plays)};
      // Under a minute there is no third text: 59999 ms leaves it out, 60000 ms adds it. paint()
      // then gives the play count the full height.
      if (k.ms >= 60000) out << formatListenTime(k.ms);
      return out;
    }
  }
  return {};
}

QSize StatsRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const bool key = index.row() < model_->rows().size() &&
                   model_->rows().at(index.row()).kind == StatsRow::Kind::Key;
  // No width of its own: the option's rectangle here is the whole view, scroll bar included,
  // and a row that wide would scroll sideways; a list row takes the viewport's width.
  return {0, key ? 44 : 56};
}

void StatsRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& o,
                             const QModelIndex& index) const {
  // Guards the reference below against an index beyond the current rows.
  if (index.row() >= model_->rows().size()) return;
  const StatsRow& row = model_->rows().at(index.row());
  const ColorScheme& s = Theme::current();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // Keyboard focus is drawn like hover, so the current row can be seen without a mouse.
  if (o.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, o.rect);
  const QStringList texts = textsOf(row);
  // Rank badge: bold for the podium.
  const QRect rank(o.rect.left() + 16, o.rect.top(), 24, o.rect.height());
  drawElided(*p, rank, QString::number(row.rank),
             fontAt(o.font, o.font.pointSizeF(), row.rank <= 3 || row.kind == StatsRow::Kind::Key
                                                     ? QFont::Bold
                                                     : QFont::Normal),
             s.onSurfaceVariant, Qt::AlignCenter);
  const QFont small = fontAt(o.font, o.font.pointSizeF() * 0.86);
  if (row.kind == StatsRow::Kind::Key) {
    // QStringList::value() gives an empty string past the end, so a missing listening time needs
    // no check of its own.
    const QString plays = texts.value(1);
    const QString listen = texts.value(2);
    const QFont bold = fontAt(o.font, o.font.pointSizeF(), QFont::Bold);
    // Both lines share the wider one's width: 20 and 48 pixels give w = 52. In a row spanning 0 to
    // 399 the column then starts at 399 - 16 - 52 = 331.
    const int w = std::max(QFontMetrics(bold).horizontalAdvance(plays),
                           QFontMetrics(small).horizontalAdvance(listen)) + 4;
    const QRect trail(o.rect.right() - 16 - w, o.rect.top() + 2, w, o.rect.height() - 4);
    if (listen.isEmpty()) {
      drawElided(*p, trail, plays, bold, s.onSurface, Qt::AlignRight | Qt::AlignVCenter);
    } else {
      drawElided(*p, QRect(trail.left(), trail.top(), w, trail.height() / 2), plays, bold,
                 s.onSurface, Qt::AlignRight | Qt::AlignBottom);
      drawElided(*p, QRect(trail.left(), trail.center().y(), w, trail.height() / 2), listen, small,
                 s.onSurfaceVariant, Qt::AlignRight | Qt::AlignTop);
    }
    // The name starts 12 after the rank's right edge and its width takes off 20, which leaves 8
    // pixels free before the trailing column.
    drawElided(*p, QRect(rank.right() + 12, o.rect.top(), trail.left() - rank.right() - 20, o.rect.height()),
               texts.value(0), o.font, s.onSurface);
    // This branch returns early, so it must balance the save() above itself.
    p->restore();
    return;
  }
  // Artwork: the track's or group's, else a tinted square (a circle for artists) with a mark.
  const bool artist = row.kind == StatsRow::Kind::Artist;
  const QRectF art(rank.right() + 8, o.rect.center().y() - 20, 40, 40);
  // Half of the 40-pixel side turns the square into a circle for artists.
  const qreal radius = artist ? 20 : 6;
  ArtworkRef ref;
  uint mark = pageglyphs::kNote;
  if (row.kind == StatsRow::Kind::Track) {
    const TrackRecord& tr = std::get<TrackStat>(row.value).track;
    ref.url = tr.artworkUrl.value_or(QString());
    ref.album = tr.metaAlbum.value_or(QString());
    ref.localFilePath = tr.filePath;
    // Takes the part after the last slash: "/music/a.mod" gives "a.mod", and an empty path stays
    // empty.
    ref.fileName = tr.filePath.section(QLatin1Char('/'), -1);
  } else {
    const GroupStat& g = std::get<GroupStat>(row.value);
    ref.url = g.artworkUrl.value_or(QString());
    // For an artist the label is a person's or group's name, not an album's, so the album is left
    // empty.
    ref.album = artist ? QString() : g.label;
    mark = artist ? pageglyphs::kPerson : pageglyphs::kAlbum;
  }
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  // The size is asked for in device pixels, 80 by 80 at a ratio of 2, to stay sharp. A row with
  // neither URL nor file makes no request, and a null image falls through to the tinted mark.
  const QImage img = ref.url.isEmpty() && ref.localFilePath.isEmpty()
                         ? QImage()
                         : images_->image(ref, (art.size() * dpr).toSize());
  if (!img.isNull()) {
    drawArtwork(*p, art, img, ArtworkFit::Cover, radius);
  } else {
    p->setPen(Qt::NoPen);
    p->setBrush(s.primaryContainer);
    p->drawRoundedRect(art, radius, radius);
    AppIcons::paint(*p, art.adjusted(10, 10, -10, -10), mark, s.onPrimaryContainer);
  }
  // The edge of the space still free: each trailing item is placed against it and then moves it
  // left, so the title gets what remains. From 383, plays 60 wide move it to 317, and the history
  // mark to 297.
  int right = o.rect.right() - 16;
  if (row.kind == StatsRow::Kind::Track) {
    const QString plays = texts.value(2);
    const QFont f = fontAt(o.font, o.font.pointSizeF() * 0.9);
    const int w = QFontMetrics(f).horizontalAdvance(plays) + 2;
    drawElided(*p, QRect(right - w, o.rect.top(), w, o.rect.height()), plays, f, s.onSurfaceVariant,
               Qt::AlignRight | Qt::AlignVCenter);
    right -= w + 6;
    if (std::get<TrackStat>(row.value).track.filePath.isEmpty()) {
      // Known only from the account's history: no file on this computer.
      AppIcons::paint(*p, QRect(right - 14, o.rect.center().y() - 7, 14, 14), pageglyphs::kHistory,
                      s.onSurfaceVariant);
      right -= 20;
    }
  } else {
    AppIcons::paint(*p, QRect(right - 20, o.rect.center().y() - 10, 20, 20), pageglyphs::kChevron,
                    s.onSurfaceVariant);
    right -= 26;
  }
  // Starts 12 after the artwork and ends 4 before the free edge. With artwork ending at 87 and
  // right at 297, the text begins at 99 and is 194 wide.
  const QRect text(int(art.right()) + 12, o.rect.top() + 6, right - int(art.right()) - 16,
                   o.rect.height() - 12);
  const QString sub = texts.value(1);
  // A track without an artist gives its title the full height instead of leaving a blank second
  // line.
  if (sub.isEmpty()) {
    drawElided(*p, text, texts.value(0), o.font, s.onSurface);
  } else {
    // The title sits at the bottom of the upper half and the second line at the top of the lower,
    // so they meet in the middle: a 56-pixel row gives 44 of text height, 22 for each.
    drawElided(*p, QRect(text.left(), text.top(), text.width(), text.height() / 2), texts.value(0),
               o.font, s.onSurface, Qt::AlignLeft | Qt::AlignBottom);
    drawElided(*p, QRect(text.left(), text.center().y() + 1, text.width(), text.height() / 2), sub,
               small, s.onSurfaceVariant, Qt::AlignLeft | Qt::AlignTop);
  }
  p->restore();
}
