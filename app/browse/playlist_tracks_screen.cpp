/*
 * Loads a playlist's tracks when the screen is made and shows them under a header, in a page that
 * scrolls as a whole. load() asks the catalogue, stores the answer in tracks_ and calls build(),
 * which ends in refilter(). The list model holds no tracks, just indices into tracks_, so a
 * filtered row still knows its place in the playlist. Clicks and keys come through the delegate's
 * onClick to tapRow() or to the track options. tracks_ must stay unchanged once build() has run,
 * because the model points to it.
 */
#include "browse/playlist_tracks_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "browse/browser_widgets.h"
#include "browse/playlist_browsing.h"
#include "blocks/catalogue_texts.h"
#include "l10n/app_localizations.h"
#include "blocks/library_button.h"
#include "blocks/list_filter_field.h"
#include "player/artwork_image.h"
#include "player/artwork_images.h"
#include "player/artwork_list_images.h"
#include "blocks/podium_widgets.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

constexpr uint kPlaylistIcon = 58620;
constexpr uint kVideo = 58455;
constexpr uint kMore = 58372;
constexpr uint kPlayAllIcon = 0xE037;
constexpr int kRowHeight = 60;
constexpr int kFilterFrom = 17;

}  // namespace

// The visible tracks (indices into the whole playlist) as list rows.
class PlaylistTrackRows : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;
  // Keeps a pointer to the caller's list and copies nothing of it, so the list must outlive the
  // model. The reset makes views drop row positions taken from the old filter.
  void set(const QList<SearchResult>* tracks, QList<int> visible) {
    beginResetModel();
    tracks_ = tracks;
    visible_ = std::move(visible);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(visible_.size());
  }
  // Delegates paint the rows; screen readers read them as shown.
  QVariant data(const QModelIndex& index, int role) const override {
    const SearchResult* t = role == Qt::AccessibleTextRole ? track(index.row()) : nullptr;
    return t ? QVariant(spokenSong(*t)) : QVariant();
  }
  // A row out of range gives -1, which track() turns into null. With visible_ = {4, 9}, row 1
  // gives 9 and row 2 gives -1.
  int playlistIndex(int row) const { return visible_.value(row, -1); }
  const SearchResult* track(int row) const {
    const int i = playlistIndex(row);
    return tracks_ && i >= 0 ? &tracks_->at(i) : nullptr;
  }

private:
  const QList<SearchResult>* tracks_ = nullptr;
  QList<int> visible_;
};

namespace {

class TrackRowDelegate : public QStyledItemDelegate {
public:
  TrackRowDelegate(PlaylistTrackRows* rows, bool options, QObject* parent)
      : QStyledItemDelegate(parent),
        rows_(rows),
        options_(options),
        images_(new ArtworkListImages(this)) {}
  ArtworkListImages* images() const { return images_; }
  std::function<void(int row, bool options)> onClick;

  // Stretched to the list's width: a width taken from the option would stay cached in the
  // uniform-sized list after the window narrows, and the options hit test would miss.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const SearchResult* t = rows_->track(index.row());
    if (!t) return;
    const ColorScheme& s = Theme::current();
    const QRect r = option.rect;
    // Taken from the playlist index and not from the visible row, so filtering does not renumber
    // the places.
    const TrackPlace place = trackPlace(*t, rows_->playlistIndex(index.row()));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) paintRowHover(*p, r);
    int textLeft;
    if (t->artworkUrl && !t->artworkUrl->isEmpty()) {
      const QRectF art(r.left() + 16, r.top() + (r.height() - 44) / 2.0, 44, 44);
      ArtworkRef ref;
      ref.url = *t->artworkUrl;
      ref.album = t->album.value_or(QString());
      ref.fileName = t->formatExt;
      ref.platformName = t->platform.value_or(QString());
      const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
      // Asked for in device pixels. While the picture is null the placeholder is drawn; the
      // updated signal connected in build() repaints the list later, and paint() asks again.
      const QImage picture = images_->image(ref, artworkPixelSize(art.size(), dpr));
      if (!picture.isNull())
        drawArtwork(*p, art, picture, ArtworkFit::Cover, 8);
      else
        paintArtworkPending(*p, art, 8);
      // The place as a badge on the artwork's bottom-left corner.
      QFont f = option.font;
      f.setPointSizeF(place.medal ? 9.75 : 7.5);
      f.setWeight(QFont::Bold);
      const QFontMetrics fm(f);
      const QRectF badge(art.left(), art.bottom() - fm.height(), fm.horizontalAdvance(place.label) + 6,
                         fm.height());
      // The top-right and bottom-left corners are rounded by k, the other two stay square.
      QPainterPath path;
      const qreal k = 5;
      path.moveTo(badge.topLeft());
      path.lineTo(badge.right() - k, badge.top());
      path.quadTo(badge.topRight(), QPointF(badge.right(), badge.top() + k));
      path.lineTo(badge.bottomRight());
      path.lineTo(badge.left() + k, badge.bottom());
      path.quadTo(badge.bottomLeft(), QPointF(badge.left(), badge.bottom() - k));
      path.closeSubpath();
      p->fillPath(path, QColor(0, 0, 0, 153));
      if (place.medal) {
        paintMedal(*p, badge.adjusted(2, 1, -2, -1), place.position, f);
      } else {
        p->setFont(f);
        p->setPen(Qt::white);
        p->drawText(badge, Qt::AlignCenter, place.label);
      }
      // The artwork ends 60 px from the row's left edge, so the text starts at 76. Without artwork
      // the 36 px cell ends at 52 and the text starts at 68.
      textLeft = int(art.right()) + 16;
    } else {
      QFont f = option.font;
      f.setPointSizeF(place.medal ? 15 : 10.5);
      f.setWeight(QFont::Bold);
      const QRect cell(r.left() + 16, r.top(), 36, r.height());
      if (place.medal) {
        paintMedal(*p, QRectF(cell.center().x() - 13, cell.center().y() - 13, 26, 26),
                   place.position, f);
      } else {
        p->setFont(f);
        p->setPen(s.onSurfaceVariant);
        p->drawText(cell, Qt::AlignCenter, place.label);
      }
      textLeft = r.left() + 16 + 36 + 16;
    }
    // The text ends 4 px before the options button, or before the 8 px margin when there is none.
    // In a row from 0 to 399 that is 351 with the button and 387 without.
    const int right = r.right() - 8 - (options_ ? 36 : 0) - 4;
    if (options_)
      paintRowIconButton(*p, QRect(r.right() - 8 - 36, r.top() + (r.height() - 36) / 2, 36, 36),
                         kMore, s.onSurfaceVariant, 20, false);
    const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
    const int lineH = QFontMetrics(option.font).height();
    const QString subtitle = trackSubtitle(*t);
    const int smallH = subtitle.isEmpty() ? 0 : QFontMetrics(small).height() + 2;
    // Title and subtitle are centred as one block. With a 20 px title line and a smallH of 18 the
    // top is (60 - 38) / 2 = 11; without a subtitle it is 20.
    const int top = r.top() + (r.height() - lineH - smallH) / 2;
    const int width = std::max(0, right - textLeft);
    // The video mark takes 20 px from the title's width: a gap of 6 and an icon of 14. used puts
    // the mark right behind the drawn title and not at the far edge.
    const int used = drawElided(*p, QRect(textLeft, top, width - (t->hasVideo ? 20 : 0), lineH),
                                t->displayTitle(), option.font, s.onSurface);
    if (t->hasVideo)
      AppIcons::paint(*p, QRectF(textLeft + used + 6, top + (lineH - 14) / 2.0, 14, 14), kVideo,
                      s.primary);
    if (!subtitle.isEmpty())
      drawElided(*p, QRect(textLeft, top + lineH + 2, width, smallH - 2), subtitle, small,
                 s.onSurfaceVariant);
    p->restore();
  }

  // A click counts when the left button is released inside the row. Its press and double click are
  // reported as handled without doing anything; other buttons and events return false.
  bool editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    auto* me = dynamic_cast<QMouseEvent*>(e);
    if (!me || me->button() != Qt::LeftButton) return false;
    if (e->type() == QEvent::MouseButtonRelease && option.rect.contains(me->pos())) {
      // The same left edge as the button drawn in paint(), so the two must change together. The
      // hit area runs on to the row's right edge and over its full height: in a row ending at 399
      // it starts at x = 355.
      const bool onOptions = options_ && me->position().x() >= option.rect.right() - 8 - 36;
      if (onClick) onClick(index.row(), onOptions);
      return true;
    }
    return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
  }

private:
  PlaylistTrackRows* rows_;
  bool options_;
  ArtworkListImages* images_;
};

// The format is fixed to plain text because a QLabel otherwise detects markup by itself, and names
// and descriptions come from the server.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

PlaylistTracksScreen::PlaylistTracksScreen(Playlist playlist, const AppContext& app,
                                           std::optional<QString> note, QWidget* parent,
                                           bool oneByOne)
    : QWidget(parent),
      playlist_(std::move(playlist)),
      app_(app),
      oneByOne_(oneByOne),
      note_(std::move(note)),
      client_(app_.catalogue) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(playlist_.name, this));
  content_ = new QWidget;
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(0);
  body_ = new BrowserBody(content_, this);
  col->addWidget(body_, 1);
  // Comes last because load() uses body_ at once: the coroutine runs inside this call up to its
  // first wait.
  load();
}

QCoro::Task<void> PlaylistTracksScreen::load() {
  // The request may end after the screen is gone, so self is checked before a member is touched,
  // in the failure path too.
  QPointer<PlaylistTracksScreen> self(this);
  body_->showLoading();
  try {
    auto request = client_->playlistTracks(playlist_.id);
    QList<SearchResult> tracks = co_await request;
    if (!self) co_return;
    // Stored before build(), which reads the count and hands the list's address to the model.
    tracks_ = std::move(tracks);
    build();
    body_->showContent();
  } catch (const std::exception& e) {
    if (self) body_->showError(catalogueFailureText(e, QStringLiteral("playlist tracks")));
  }
}

// Needs tracks_ to be filled. It adds to contentLayout_ without clearing it, so a second run would
// stack a second page under the first.
void PlaylistTracksScreen::build() {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  // The field stands outside the scroll area and stays in sight while the page scrolls. With 16
  // tracks or fewer filter_ stays null, which users of filter() must expect.
  if (tracks_.size() >= kFilterFrom) {
    filter_ = new ListFilterField(QString(), content_);
    connect(filter_, &ListFilterField::queryChanged, this, &PlaylistTracksScreen::refilter);
    contentLayout_->addWidget(filter_);
  }
  auto* scroll = new QScrollArea(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  contentLayout_->addWidget(scroll, 1);
  auto* page = new QWidget;
  auto* pc = new QVBoxLayout(page);
  pc->setContentsMargins(0, 0, 0, 16);
  pc->setSpacing(0);

  // Header.
  auto* header = new QWidget(page);
  auto* hr = new QHBoxLayout(header);
  hr->setContentsMargins(16, 12, 16, 0);
  hr->setSpacing(16);
  if (playlist_.coverUrl && !playlist_.coverUrl->isEmpty()) {
    auto* cover = new ArtworkImage(header);
    ArtworkRef ref;
    ref.url = *playlist_.coverUrl;
    cover->setRef(ref);
    cover->setEdge(96);
    cover->setBorderRadius(8);
    hr->addWidget(cover, 0, Qt::AlignTop);
  } else {
    auto* cover = new QLabel(header);
    cover->setFixedSize(96, 96);
    cover->setAlignment(Qt::AlignCenter);
    cover->setPixmap(AppIcons::pixmap(kPlaylistIcon, s.onSurfaceVariant, 40, devicePixelRatioF()));
    cover->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                             .arg(cssColor(s.surfaceContainerHighest)));
    hr->addWidget(cover, 0, Qt::AlignTop);
  }
  auto* facts = new QVBoxLayout;
  facts->setSpacing(0);
  auto* name = plainLabel(playlist_.name, header);
  QFont nf = name->font();
  nf.setPointSizeF(nf.pointSizeF() * 1.3);
  nf.setWeight(QFont::Bold);
  name->setFont(nf);
  // Leaves room for three lines, and text beyond them is cut. At a line spacing of 20 px the limit
  // is 62 px.
  name->setMaximumHeight(QFontMetrics(nf).lineSpacing() * 3 + 2);
  facts->addWidget(name);
  facts->addSpacing(4);
  const QString secondary = QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant));
  auto* count = plainLabel(t.statsTrackCount(tracks_.size()), header);
  count->setStyleSheet(secondary);
  facts->addWidget(count);
  if (playlist_.authorName && !playlist_.authorName->isEmpty()) {
    facts->addSpacing(2);
    facts->addWidget(plainLabel(t.playlistByAuthor(*playlist_.authorName), header));
  }
  const QString description = playlist_.description.value_or(QString());
  // A note that repeats the description is left out, so the same text does not appear twice.
  if (note_ && !note_->isEmpty() && *note_ != description) {
    facts->addSpacing(6);
    auto* note = plainLabel(*note_, header);
    QFont f = note->font();
    f.setItalic(true);
    note->setFont(f);
    facts->addWidget(note);
  }
  if (!description.isEmpty()) {
    facts->addSpacing(6);
    auto* d = plainLabel(description, header);
    d->setStyleSheet(secondary);
    d->setMaximumHeight(d->fontMetrics().lineSpacing() * 3 + 2);
    facts->addWidget(d);
  }
  // Packed at the top without a stretch: a stretch would make the header grow with the page
  // and push the Play all row down the screen.
  hr->addLayout(facts, 1);
  hr->setAlignment(facts, Qt::AlignTop);
  pc->addWidget(header);

  // Actions.
  auto* actionsRow = new QWidget(page);
  auto* ar = new QHBoxLayout(actionsRow);
  ar->setContentsMargins(16, 12, 16, 4);
  ar->setSpacing(8);
  playAll_ = new QPushButton(AppIcons::icon(kPlayAllIcon, s.onPrimary, 18), t.commonPlayAll(),
                             actionsRow);
  playAll_->setCursor(Qt::PointingHandCursor);
  playAll_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                     " padding: 8px 16px; } QPushButton:disabled { background: %3; color: %4; }")
          .arg(cssColor(s.primary), cssColor(s.onPrimary),
               cssColor(withOpacity(s.onSurface, 0.12)), cssColor(withOpacity(s.onSurface, 0.38))));
  playAll_->setEnabled(!tracks_.isEmpty());
  connect(playAll_, &QPushButton::clicked, this, &PlaylistTracksScreen::playFrom);
  ar->addWidget(playAll_);
  ar->addWidget(new LibraryButton(playlistLibraryFields(playlist_, 24, 8), nullptr, actionsRow));
  ar->addStretch();
  // Counts the whole playlist: refilter() does not change it.
  count_ = plainLabel(t.playlistTrackCount(tracks_.size()), actionsRow);
  count_->setWordWrap(false);
  count_->setStyleSheet(secondary);
  ar->addWidget(count_);
  pc->addWidget(actionsRow);

  // Tracks: the outer area scrolls, the list lays out every row.
  rows_ = new PlaylistTrackRows(this);
  list_ = new QListView(page);
  list_->setModel(rows_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  // Lets the view measure one row for all of them, which holds because sizeHint() gives each row
  // the same size.
  list_->setUniformItemSizes(true);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  auto* delegate = new TrackRowDelegate(rows_, app_.can(Route::TrackOptions), list_);
  QPointer<PlaylistTracksScreen> self(this);
  // Mouse and keys share this handler. The options branch returns before tapRow(), so asking for
  // the options does not start playback, even when no router is found.
  delegate->onClick = [self](int row, bool options) {
    if (!self) return;
    if (options) {
      Router* router = self->app_.route(Route::TrackOptions);
      if (const SearchResult* t = self->rows_->track(row); t && router)
        router->openTrackOptions(self, *t);
      return;
    }
    self->tapRow(row);
  };
  list_->setItemDelegate(delegate);
  // Keys go through the delegate's onClick and so act as a click does. The second handler does
  // nothing where the rows have no options button.
  rowkeys::install(
      list_, [delegate](const QModelIndex& i) { delegate->onClick(i.row(), false); },
      [delegate, options = app_.can(Route::TrackOptions)](const QModelIndex& i) {
        if (options) delegate->onClick(i.row(), true);
      });
  // The list is as tall as its rows and the page scrolls: the row the keys move to is brought
  // into the page's sight.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, scroll, page](const QModelIndex& current) {
            if (!current.isValid()) return;
            // visualRect() is in the viewport's coordinates, while the scroll area needs the
            // page's. The margin is half a row plus 4: for a 60 px row, 34 px around its centre
            // brings the whole row into sight.
            const QRect r = list_->visualRect(current);
            const QPoint at = list_->viewport()->mapTo(page, r.center());
            scroll->ensureVisible(at.x(), at.y(), 0, r.height() / 2 + 4);
          });
  // Pictures can arrive after their row was painted, so the list is painted again and paint()
  // picks them up.
  const auto repaint = [this] { list_->viewport()->update(); };
  connect(delegate->images(), &ArtworkListImages::updated, this, repaint);
  pc->addWidget(list_);
  pc->addStretch();
  scroll->setWidget(page);
  // Must follow setWidget(), which turns the background fill on for the widget it is given.
  page->setAutoFillBackground(false);
  // Needs both rows_ and list_, so it ends the build. It fills the model for the first time and
  // gives the list its first height.
  refilter(QString());
}

void PlaylistTracksScreen::refilter(const QString& text) {
  // Each call starts again from the whole of tracks_, so shortening the text brings rows back.
  rows_->set(&tracks_, visibleTrackIndices(tracks_, text));
  // 20 rows give 20 * 60 + 2 = 1202 px. The height must follow each change of rows: with the
  // list's scroll bars off, one too short would hide its last rows and one too tall would leave a
  // gap.
  list_->setFixedHeight(rows_->rowCount() * kRowHeight + 2);
}

void PlaylistTracksScreen::tapRow(int visibleRow) {
  // rows_ is null until the tracks are in, so an early call from outside does nothing, and neither
  // does a row out of range.
  const int i = rows_ ? rows_->playlistIndex(visibleRow) : -1;
  if (i < 0) return;
  if (!app_.play) return;
  // The queue is the whole playlist started at i, not just the filtered rows. If the filter shows
  // tracks 4 and 9, a tap on row 1 plays tracks_ from index 9.
  if (oneByOne_)
    app_.play->tapRow(this, tracks_.at(i));
  else
    app_.play->playRows(tracks_, i);
}

// Leaves the filter out of account: the whole of tracks_ is played, with no start index given.
void PlaylistTracksScreen::playFrom() {
  if (tracks_.isEmpty()) return;
  if (!app_.play) return;
  if (oneByOne_)
    app_.play->tapRow(this, tracks_.first());
  else
    app_.play->playRows(tracks_, std::nullopt);
}
