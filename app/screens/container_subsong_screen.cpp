/*
 * Shows what one ContainerSubsongs object knows and turns clicks, keys and menu choices back into
 * calls on it. Its changed signal drives rebuild(), which picks the body from bodyState(): a
 * spinner, an error with a retry button, the list, or nothing. Row data is copied from that object
 * into the list model, and the delegate paints the rows and maps clicks to play or options. The
 * constructor connects the signals and builds a first body before it calls start(), because
 * loading can report a change at once. Dialogs and artwork answer later, so their callbacks hold
 * weak pointers.
 */
#include "screens/container_subsong_screen.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "screens/page_parts.h"
#include "blocks/library_button.h"
#include "blocks/library_ref_add.h"
#include "blocks/playlist_track_ids.h"
#include "persistence/user_settings.h"
#include "player/artwork_image.h"
#include "player/artwork_viewer.h"
#include "ui/artist_names.h"
#include "screens/fit_list_view.h"
#include "screens/option_sheets.h"
#include "playback/play_intents.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/painted_icons.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

// The row is taken by value because the coroutine can outlive the call that started it. A
// std::exception from the download ends here, so whoever awaits the task sees a normal finish
// whether or not the file arrived.
QCoro::Task<void> downloadAfterAdd(SearchResult row) {
  try {
    auto fetching = QuavenDb::downloadToLibrary(row);
    co_await std::move(fetching);
  } catch (const std::exception&) {
  }
}

}  // namespace

// The entries as rows for the list's delegate.
class SubsongListModel : public QAbstractListModel {
public:
  explicit SubsongListModel(ContainerSubsongs* c, QObject* parent)
      : QAbstractListModel(parent), c_(c) {}
  // Entries and skipped marks are copied together inside one model reset, so row i means the same
  // subsong in both until the next reset. While there are no entries the model is empty.
  void reset() {
    beginResetModel();
    entries_ = c_->entries().value_or(QList<SubsongInfo>());
    skipped_ = c_->skipped();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // The list is flat: Qt asks for the children of a row by passing that row as parent, and rows
    // have none.
    return parent.isValid() ? 0 : int(entries_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.row() < entries_.size()) return title(index.row());
    return {};
  }
  // The position is not checked here. Callers compare it with rowCount() first, since a row number
  // may date from before the last reset.
  const SubsongInfo& entry(int i) const { return entries_.at(i); }
  // The set holds positions in the list, not index or sub values.
  bool skipped(int i) const { return skipped_.count(i) > 0; }
  // Falls back to a numbered label when ownTitle() gives nothing. The index counts from 0 and the
  // label from 1, so index 0 is shown as 1.
  QString title(int i) const {
    const SubsongInfo& e = entries_.at(i);
    if (const auto own = c_->ownTitle(e)) return *own;
    return l10n().subsongTrackNumber(e.index + 1);
  }
  ContainerSubsongs* subsongs() const { return c_; }

private:
  ContainerSubsongs* c_;
  QList<SubsongInfo> entries_;
  std::set<int> skipped_;
};

namespace {

// Draws each row by hand, so the two buttons exist only as rectangles. Painting, clicks and
// tooltips take those rectangles from the same geometry(), which keeps the hit areas in step with
// what is drawn.
class SubsongRowDelegate : public QStyledItemDelegate {
public:
  enum class Hit { None, Play, Options };
  SubsongRowDelegate(SubsongListModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  // Set by the page. While it is empty, editorEvent() leaves mouse releases unhandled; the key
  // handlers call it as well.
  std::function<void(int row, Hit hit)> onHit;

  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    // Skipped rows are 10 pixels taller to make room for the second line, which gives the reason.
    return {o.rect.width(), model_->skipped(index.row()) ? 58 : 48};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const int i = index.row();
    if (i >= model_->rowCount()) return;
    const SubsongInfo& e = model_->entry(i);
    ContainerSubsongs* c = model_->subsongs();
    const ColorScheme& s = Theme::current();
    const bool skipped = model_->skipped(i);
    // Compared by sub and not by row or index, because these can differ: a UADE file or a server
    // list brings its own subsong numbers.
    const bool isDefault = c->defaultSubsong() && *c->defaultSubsong() == e.sub;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) paintRowHover(*p, o.rect);
    const QRect circle(o.rect.left() + 16, o.rect.center().y() - 14, 28, 28);
    QColor fill = s.primaryContainer, digits = s.onPrimaryContainer;
    // Skipped is tested before default, so a default subsong that is too short gets the grey
    // circle. Its default mark after the title is still painted.
    if (skipped) {
      fill = s.surfaceContainerHighest;
      digits = s.onSurfaceVariant;
    } else if (isDefault) {
      fill = s.primary;
      digits = s.onPrimary;
    }
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawEllipse(circle);
    drawElided(*p, circle, QString::number(e.index + 1),
               fontAt(o.font, o.font.pointSizeF() * 0.95, QFont::Bold), digits, Qt::AlignCenter);
    Geometry g = geometry(o.rect);
    // Trailing: scores, duration.
    int right = g.play.left() - 6;
    // The variable right moves left past each part that is drawn, first the length, then the
    // scores, and what remains goes to the title. A part without a value takes no width.
    QStringList trailing;
    if (e.durationMs) trailing.prepend(QuavenDb::formatDurationMs(*e.durationMs));
    const auto score = c->scores().constFind(e.sub);
    QString scoreText;
    if (score != c->scores().constEnd()) {
      if (score->rating) scoreText += QStringLiteral("\u2605 ") + QString::number(*score->rating, 'f', 1) + QStringLiteral("  ");
      // Popularity is shown from 50 upwards and turned round into a top share: 97 gives 3, while
      // 100 would give 0 and is clamped to 1.
      if (score->popularity && *score->popularity >= 50)
        scoreText += l10n().statsTopPercent(int(std::clamp<qint64>(100 - *score->popularity, 1, 100)));
    }
    const QFont small = fontAt(o.font, o.font.pointSizeF() * 0.86);
    if (!trailing.isEmpty()) {
      // Measured in the same font it is drawn in, with 4 pixels of slack so that the text is not
      // elided in its own box.
      const int w = QFontMetrics(small).horizontalAdvance(trailing.join(QString())) + 4;
      drawElided(*p, QRect(right - w, o.rect.top(), w, o.rect.height()), trailing.join(QString()),
                 small, s.onSurfaceVariant, Qt::AlignVCenter | Qt::AlignRight);
      right -= w + 6;
    }
    if (!scoreText.isEmpty()) {
      const QFont sf = fontAt(o.font, o.font.pointSizeF() * 0.72, QFont::DemiBold);
      const int w = QFontMetrics(sf).horizontalAdvance(scoreText) + 4;
      drawElided(*p, QRect(right - w, o.rect.top(), w, o.rect.height()), scoreText, sf, s.primary,
                 Qt::AlignVCenter | Qt::AlignRight);
      right -= w + 6;
    }
    const QRect text(circle.right() + 14, o.rect.top() + 4, right - circle.right() - 16,
                     o.rect.height() - 8);
    const QString title = model_->title(i);
    // In a skipped row 58 high the text box is 50 high: the title gets 50 / 2 + 2 = 27 and the
    // reason the 23 below it. In other rows the title has the whole box.
    const QRect titleRect = skipped ? QRect(text.left(), text.top(), text.width(), text.height() / 2 + 2) : text;
    const int used = drawElided(*p, titleRect, title, o.font, skipped ? s.onSurfaceVariant : s.onSurface);
    if (isDefault) {
      // The mark follows the drawn width of the title and may reach past the edge of the title
      // box, so only a title that fills the box loses it. In a box 200 wide, a title 198 wide
      // keeps the mark and one 199 wide does not.
      const QRect mark(titleRect.left() + used + 6, titleRect.center().y() - 7, 15, 15);
      if (mark.right() < titleRect.right() + 20) AppIcons::paint(*p, mark, pageglyphs::kDefaultSubsong, s.primary);
    }
    if (skipped) {
      // The limit is shown in whole seconds, rounded to the nearest, so 2500 ms reads as 3.
      const int secs = int(std::llround(double(c->minMs()) / 1000.0));
      drawElided(*p, QRect(text.left(), titleRect.bottom(), text.width(), text.bottom() - titleRect.bottom()),
                 l10n().subsongSkippedShort(secs), fontAt(o.font, o.font.pointSizeF() * 0.78),
                 s.onSurfaceVariant);
    }
    paintRowIconButton(*p, g.play, pageglyphs::kPlay, s.primary, 22, false);
    paintRowIconButton(*p, g.more, pageglyphs::kMore, s.onSurfaceVariant, 20, false);
    p->restore();
  }

  bool editorEvent(QEvent* ev, QAbstractItemModel*, const QStyleOptionViewItem& o,
                   const QModelIndex& index) override {
    // Only a left-button release counts. For the rest false is returned, which leaves the event to
    // the view, and the type test is what makes the cast below valid.
    if (ev->type() != QEvent::MouseButtonRelease || !onHit) return false;
    auto* me = static_cast<QMouseEvent*>(ev);
    if (me->button() != Qt::LeftButton) return false;
    const Geometry g = geometry(o.rect);
    // The whole row plays except for the options square, so the play icon needs no test of its
    // own.
    onHit(index.row(), g.more.contains(me->position().toPoint()) ? Hit::Options : Hit::Play);
    return true;
  }

  bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& o,
                 const QModelIndex& index) override {
    if (!e || index.row() >= model_->rowCount()) return false;
    const Geometry g = geometry(o.rect);
    // The tip is the full title, which the row may have cut short. Over the options button it
    // names the button instead, and the default-track note is added only outside both buttons.
    QString tip = model_->title(index.row());
    if (g.more.contains(e->pos())) tip = l10n().commonOptions();
    ContainerSubsongs* c = model_->subsongs();
    if (c->defaultSubsong() && *c->defaultSubsong() == model_->entry(index.row()).sub &&
        !g.more.contains(e->pos()) && !g.play.contains(e->pos()))
      tip += QStringLiteral(" \u2014 ") + l10n().subsongDefaultTrack();
    QToolTip::showText(e->globalPos(), tip, view);
    return true;
  }

private:
  struct Geometry {
    QRect play, more;
  };
  // Lays the buttons out from the right edge, each 36 pixels square and centred on the row.
  // QRect::right() is left + width - 1, so in a row 400 wide starting at 0 it is 399: options
  // covers 355 to 390 and play 319 to 354, which touch without overlapping.
  static Geometry geometry(const QRect& r) {
    Geometry g;
    g.more = QRect(r.right() - 8 - 36, r.center().y() - 18, 36, 36);
    g.play = QRect(g.more.left() - 36, r.center().y() - 18, 36, 36);
    return g;
  }

  SubsongListModel* model_;
};

}  // namespace

ContainerSubsongScreen::ContainerSubsongScreen(SearchResult row, const AppContext& app,
                                               QWidget* parent)
    : QWidget(parent), app_(app) {
  // The playback callbacks below test this pointer before they use the page, which may be closing
  // when they run.
  QPointer<ContainerSubsongScreen> self(this);
  ContainerPlayback playback;
  // A single subsong plays as the opener's tapped song while this page closes: whatever that
  // asks first stands over the window, not over the page.
  playback.playOne = [self](const SearchResult& r) {
    if (self && self->app_.play) self->app_.play->tapRow(self->window(), r);
  };
  // Returns an empty function when there is no play object, which makes ContainerSubsongs fall
  // back to playOne. The returned function keeps the play object and not the page, so it does not
  // need the page to exist when it is called.
  playback.albumQueue = [self]() -> std::function<void(const QList<SearchResult>&, std::optional<int>)> {
    PlayIntents* play = self ? self->app_.play : nullptr;
    if (!play) return {};
    return [play](const QList<SearchResult>& rows, std::optional<int> at) {
      play->playRows(rows, at);
    };
  };
  // Created first because the format chip, the model and the connections below read from it. The
  // row is moved into it, so later code must use c_->row().
  c_ = new ContainerSubsongs(std::move(row), playback, app_.localFiles, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bar_ = new PageBar(QString(), this);
  if (!c_->row().formatExt.isEmpty()) {
    auto* chip = new Chip(c_->row().formatExt.toUpper(), bar_);
    chip->setLabelPointSize(font().pointSizeF() * 0.8);
    chip->setFocusPolicy(Qt::NoFocus);
    // The chip is a plain label here: it takes no focus and lets clicks through.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->addAction(chip);
  }
  col->addWidget(bar_);
  scroll_ = pageScrollArea(this);
  col->addWidget(scroll_, 1);
  model_ = new SubsongListModel(c_, this);
  connect(c_, &ContainerSubsongs::changed, this, &ContainerSubsongScreen::rebuild);
  // Queued because the signal is emitted from inside the probe coroutine. A direct call would pop
  // the page while that coroutine is still running.
  connect(c_, &ContainerSubsongs::closeRequested, this, &ContainerSubsongScreen::closePage,
          Qt::QueuedConnection);
  // The context object ends this connection with the page. Seconds become rounded milliseconds,
  // 2.5 giving 2500, and setMinMs() ignores an equal value, so a change to another setting causes
  // no rebuild.
  if (UserSettings* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this,
            [this, s] { c_->setMinMs(std::llround(s->minSubsongSeconds() * 1000.0)); });
  rebuild();
  c_->start();
}

// Probing is tested first, because after a download is repeated the old entries are still held
// while the file is read again. With a single subsong the first probe leaves neither error nor
// entries, so the state is "none" until the page closes.
QString ContainerSubsongScreen::bodyState() const {
  if (c_->probing()) return QStringLiteral("probing");
  if (c_->error()) return QStringLiteral("error");
  if (!c_->entries()) return QStringLiteral("none");
  return QStringLiteral("list");
}

void ContainerSubsongScreen::closePage() {
  // Pops only while this page is on top, since pop() would otherwise remove a page above it.
  // Without a navigator nothing happens.
  if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this) nav->pop();
}

// What is shown here is a snapshot. A new favourite state or deletable path reaches the screen
// because rebuild() calls this again and swaps the old header for the new one.
QWidget* ContainerSubsongScreen::buildHeader(QWidget* parent) {
  const ColorScheme& cs = Theme::current();
  const AppLocalizations& t = l10n();
  const SearchResult& row = c_->row();
  auto* header = new QWidget(parent);
  auto* col = new QVBoxLayout(header);
  col->setContentsMargins(16, 12, 16, 8);
  col->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->setAlignment(Qt::AlignTop);
  auto* art = new ArtworkImage(header);
  ArtworkRef ref;
  ref.url = row.artworkUrl.value_or(QString());
  // The path the probe settled on goes before the one the row arrived with.
  ref.localFilePath = c_->localPath().value_or(row.localPath.value_or(QString()));
  ref.album = row.album.value_or(QString());
  ref.platformName = row.platform.value_or(QString());
  // A row without a file name gets a made-up one that still carries the extension, such as x.sid
  // for sid.
  ref.fileName = row.filename.isEmpty() ? QStringLiteral("x.") + row.formatExt : row.filename;
  art->setRef(ref);
  art->setEdge(88);
  art->setBorderRadius(8);
  const QString caption = row.album && !row.album->isEmpty() ? *row.album : row.displayTitle();
  // Artwork may resolve after rebuild() has replaced this header, hence the weak pointer.
  QPointer<ArtworkImage> artGuard(art);
  art->setOnResolved([artGuard, caption](const ArtworkSource& source, const QString& key) {
    if (!artGuard) return;
    // Only a real cover leaves its location in the property; an empty one makes eventFilter() pass
    // the click on. The kind is stored as an int and cast back there.
    const bool real = artworkKeyIsRealCover(key);
    artGuard->setCursor(real ? Qt::PointingHandCursor : Qt::ArrowCursor);
    artGuard->setProperty("cover", real ? source.location : QString());
    artGuard->setProperty("coverKind", int(source.kind));
  });
  art->installEventFilter(this);
  top->addWidget(art, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  auto* title = pageLabel(row.displayTitle(), header);
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.2);
  tf.setWeight(QFont::Bold);
  title->setFont(tf);
  text->addWidget(title);
  QStringList where;
  if (row.platform && !row.platform->isEmpty()) where << *row.platform;
  if (row.year) where << QString::number(*row.year);
  if (!where.isEmpty()) {
    auto* l = pageLabel(where.join(QStringLiteral(" \u00b7 ")), header);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(cs.primary)));
    text->addWidget(l);
  }
  if (!row.artistNames.isEmpty()) {
    QFont f = font();
    f.setItalic(true);
    f.setPointSizeF(f.pointSizeF() * 0.9);
    QPointer<ContainerSubsongScreen> page(this);
    Router* artists = app_.route(Route::Artist);
    const QStringList names = row.artistNames;
    const QStringList ids = row.artistIds;
    // Either all the names are links or none is, depending on the artist route. With fewer ids
    // than names, ids.value(i) yields an empty string instead of reading out of range.
    text->addWidget(new ArtistNames(
        names, QList<bool>(names.size(), artists != nullptr),
        [page, artists, names, ids](int i) {
          if (page && artists)
            artists->openArtist(page, names.value(i), ids.value(i));
        },
        f, header));
  }
  // An unknown length or size is left out of this line, while the count falls back to 0.
  QStringList facts{t.subsongCount(int(c_->entries() ? c_->entries()->size() : 0))};
  if (const auto total = c_->totalDurationMs()) facts << QuavenDb::formatDurationMs(*total);
  if (row.fileSize > 0) facts << pageSizeText(row.fileSize);
  auto* factsLabel = pageLabel(facts.join(QStringLiteral(" \u00b7 ")), header);
  QFont ff = factsLabel->font();
  ff.setPointSizeF(ff.pointSizeF() * 0.86);
  factsLabel->setFont(ff);
  factsLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(cs.onSurfaceVariant)));
  text->addWidget(factsLabel);
  top->addLayout(text, 1);
  col->addLayout(top);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(6);
  auto* playAll = new QPushButton(AppIcons::icon(pageglyphs::kPlay, cs.onPrimary, 18), t.commonPlayAll(), header);
  playAll->setObjectName(QStringLiteral("playAll"));
  playAll->setCursor(Qt::PointingHandCursor);
  connect(playAll, &QPushButton::clicked, this, [this] { c_->playAll(); });
  actions->addWidget(playAll);
  auto* fav = new QToolButton(header);
  fav->setObjectName(QStringLiteral("favourite"));
  fav->setAutoRaise(true);
  fav->setIconSize(QSize(24, 24));
  // The click handler does not switch the icon itself: toggleFavourite() emits changed, and the
  // rebuilt header draws the new state.
  fav->setIcon(AppIcons::icon(c_->favourite() ? pageglyphs::kStarFilled : pageglyphs::kStarOutline,
                              c_->favourite() ? kFavouriteAmber : cs.onSurfaceVariant, 24));
  fav->setToolTip(c_->favourite() ? t.trackOptionsRemoveFromFavorites() : t.trackOptionsAddToFavorites());
  QPointer<ContainerSubsongScreen> self(this);
  connect(fav, &QToolButton::clicked, this, [self] {
    if (!self) return;
    self->c_->toggleFavourite([self](QString ref) -> QCoro::Task<std::optional<QString>> {
      return ensureLibraryRefForAdd(QPointer<QWidget>(self.data()), ref);
    });
  });
  actions->addWidget(fav);
  actions->addStretch(1);
  LibraryButton::Fields f;
  f.type = QStringLiteral("track");
  f.refId = c_->refId();
  f.name = c_->containerName();
  if (!row.artistLabel().isEmpty()) f.artist = row.artistLabel();
  f.album = row.album;
  f.artworkUrl = row.artworkUrl;
  f.formatExt = row.formatExt;
  f.filename = row.filename;
  // Here row is a reference into c_, and the download may start or continue after the page has
  // closed, so the lambda keeps its own copy.
  const SearchResult whole = row;
  // Adding a container to the library also downloads it.
  f.onAdded = [whole]() -> QCoro::Task<void> { return downloadAfterAdd(whole); };
  actions->addWidget(new LibraryButton(f, QuavenDb::library(), header));
  menuButton_ = new QToolButton(header);
  menuButton_->setObjectName(QStringLiteral("menu"));
  menuButton_->setAutoRaise(true);
  menuButton_->setIcon(AppIcons::icon(pageglyphs::kMore, cs.onSurfaceVariant, 24));
  menuButton_->setIconSize(QSize(24, 24));
  menuButton_->setToolTip(t.commonOptions());
  // The menu is a child of the button, which is how menu() finds it and why the two are deleted
  // together.
  auto* m = new QMenu(menuButton_);
  // The menu opens under the button, aligned to its right edge.
  QToolButton* button = menuButton_;
  // The lambda holds a local pointer because menuButton_ is reassigned with each new header. For a
  // button 32 wide and a menu 200 wide the offset is -168, which lines up the right edges.
  connect(menuButton_, &QToolButton::clicked, m, [m, button] {
    m->popup(button->mapToGlobal(QPoint(button->width() - m->sizeHint().width(), button->height())));
  });
  const auto add = [this, m](const QString& value, uint icon, const QString& label) {
    QAction* a = m->addAction(AppIcons::icon(icon, Theme::current().onSurfaceVariant, 20), label);
    // The value is stored on the action too, so an action can be told apart without its translated
    // label.
    a->setData(value);
    connect(a, &QAction::triggered, this, [this, value] { runMenuItem(value); });
  };
  if (app_.route(Route::AddToPlaylist))
    add(QStringLiteral("playlist"), pageglyphs::kPlaylistAdd, t.playerAddToPlaylist());
  if (app_.play) {
    QAction* next = m->addAction(queuePositionIcon(true, cs.onSurfaceVariant), t.commonPlayNext());
    next->setData(QStringLiteral("next"));
    connect(next, &QAction::triggered, this, [this] { runMenuItem(QStringLiteral("next")); });
    QAction* end = m->addAction(queuePositionIcon(false, cs.onSurfaceVariant), t.commonAddToQueueEnd());
    end->setData(QStringLiteral("end"));
    connect(end, &QAction::triggered, this, [this] { runMenuItem(QStringLiteral("end")); });
  }
  // The path is looked up in the background. If it arrives after this header was built, changed
  // rebuilds the header and the two items appear.
  if (c_->deletablePath()) {
    add(QStringLiteral("redownload"), pageglyphs::kRefresh, t.playerRedownload());
    add(QStringLiteral("delete"), pageglyphs::kDelete, t.trackOptionsDeleteDownload());
  }
  menuButton_->setVisible(!m->isEmpty());
  actions->addWidget(menuButton_);
  col->addLayout(actions);
  return header;
}

QMenu* ContainerSubsongScreen::menu() const {
  // Null while the body has no header, because rebuild() clears menuButton_ before it builds
  // another state.
  return menuButton_ ? menuButton_->findChild<QMenu*>() : nullptr;
}

void ContainerSubsongScreen::runMenuItem(const QString& value) {
  // Taken in list order, without the step through rotateToDefaultSubsong() that playAll() makes. A
  // value that matches no branch does nothing.
  const QList<SearchResult> rows = c_->rows();
  if (value == QLatin1String("next") || value == QLatin1String("end")) {
    if (PlayIntents* play = app_.play)
      play->enqueueRows(rows, value == QLatin1String("end") ? PlayIntents::Placement::End
                                                            : PlayIntents::Placement::Next);
  } else if (value == QLatin1String("playlist")) {
    // The router gets a function, so the track ids are worked out only when it asks for them; the
    // rows are captured by value for that later moment.
    if (Router* router = app_.route(Route::AddToPlaylist))
      router->addToPlaylist(window(), [rows] { return trackIdsForResults(rows); });
  } else if (value == QLatin1String("redownload")) {
    redownload();
  } else if (value == QLatin1String("delete")) {
    confirmDelete();
  }
}

QCoro::Task<void> ContainerSubsongScreen::redownload() {
  // The target of the message is fixed before the wait and prefers the root window, so a failure
  // can still be reported after the page has closed.
  QPointer<QWidget> messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  auto running = c_->redownload();
  const bool ok = co_await std::move(running);
  if (!ok && messenger) AppSnack::showOn(messenger, l10n().playerRedownloadUnavailable());
}

QCoro::Task<void> ContainerSubsongScreen::confirmDelete() {
  const std::optional<QString> path = c_->deletablePath();
  if (!path) co_return;
  QPointer<ContainerSubsongScreen> self(this);
  const AppLocalizations& t = l10n();
  QFuture<bool> asked = Dialogs::confirm(window(), t.trackOptionsDeleteDownloadTitle(),
                                         t.trackOptionsDeleteDownloadBody(*path), t.commonDelete(),
                                         t.playerCancel(), true);
  const bool yes = co_await asked;
  // The page may have closed while the dialog was open, so self must be tested before c_ is used.
  // It is tested again after the deletion for the same reason.
  if (!yes || !self) co_return;
  auto deleting = c_->deleteDownload();
  const bool deleted = co_await std::move(deleting);
  if (deleted && self) self->closePage();
}

bool ContainerSubsongScreen::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease) {
    if (auto* art = qobject_cast<ArtworkImage*>(o)) {
      // Reads what buildHeader() stored on the artwork. Without a cover the release goes on to the
      // base class; with one it is consumed and the cover opens full screen.
      const QString cover = art->property("cover").toString();
      if (!cover.isEmpty()) {
        const SearchResult& row = c_->row();
        ArtworkSource source{ArtworkSource::Kind(art->property("coverKind").toInt()), cover};
        showFullscreenArtwork(this, source,
                              row.album && !row.album->isEmpty() ? *row.album : row.displayTitle());
        return true;
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

void ContainerSubsongScreen::rebuild() {
  bar_->setTitle(c_->containerName());
  const ColorScheme& cs = Theme::current();
  const AppLocalizations& t = l10n();
  const QString state = bodyState();
  // The list keeps its place while only marks change.
  if (state == QLatin1String("list") && builtState_ == state && list_) {
    model_->reset();
    if (QWidget* old = scroll_->widget()) {
      auto* header = old->findChild<QWidget*>(QStringLiteral("header"));
      if (header) {
        QWidget* fresh = buildHeader(old);
        fresh->setObjectName(QStringLiteral("header"));
        // The cast relies on the body having been given a QVBoxLayout further down in this method.
        static_cast<QVBoxLayout*>(old->layout())->replaceWidget(header, fresh);
        // Deletion must wait for the event loop: turning the favourite off emits changed inside
        // the click of the old star button, so deleting the header here would destroy a button
        // that is still delivering its signal.
        header->deleteLater();
      }
    }
    return;
  }
  builtState_ = state;
  // Deferred as well, because Retry calls probe(), which emits changed and arrives here while the
  // click on that button is still being handled.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  // Both pointers refer into the body that is going away. The list branch sets them again; in the
  // other states they stay null.
  list_ = nullptr;
  menuButton_ = nullptr;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, kPageBottomClearance);
  col->setSpacing(0);
  if (state == QLatin1String("probing")) {
    auto* s = centredSpinner(body);
    s->setMinimumHeight(240);
    col->addWidget(s);
  } else if (state == QLatin1String("error")) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(24, 48, 24, 24);
    box->setSpacing(12);
    box->addWidget(pageIcon(pageglyphs::kError, cs.error, 48, body));
    // The dereference holds because the state is "error" only when error() has a value.
    auto* text = pageLabel(*c_->error(), body);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(cs.onSurfaceVariant)));
    box->addWidget(text);
    auto* retry = new QPushButton(t.commonRetry(), body);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { c_->probe(); });
    box->addWidget(retry, 0, Qt::AlignHCenter);
    col->addLayout(box);
  } else if (state == QLatin1String("list")) {
    QWidget* header = buildHeader(body);
    header->setObjectName(QStringLiteral("header"));
    col->addWidget(header);
    col->addWidget(pageDivider(body));
    // The model belongs to the page and serves one list widget after another, so it is filled
    // before the new list is attached.
    model_->reset();
    list_ = new FitListView(body);
    auto* delegate = new SubsongRowDelegate(model_, list_);
    delegate->onHit = [this](int row, SubsongRowDelegate::Hit hit) {
      // The row number is checked against the current model, which may have shrunk since the event
      // was made.
      if (row < 0 || row >= model_->rowCount()) return;
      // Copied, because a model reset during playback or the options sheet would replace the list
      // the reference points into.
      const SubsongInfo e = model_->entry(row);
      if (hit == SubsongRowDelegate::Hit::Options) {
        showTrackOptions(this, c_->rowFor(e), &app_, TrackSheetOver::OwnPage);
      } else {
        c_->playEntry(e);
      }
    };
    list_->setItemDelegate(delegate);
    list_->setModel(model_);
    connect(list_, &QListView::activated, this, [this](const QModelIndex& i) {
      if (i.row() < model_->rowCount()) c_->playEntry(model_->entry(i.row()));
    });
    using Hit = SubsongRowDelegate::Hit;
    // Keys go through onHit and so get the same range check as clicks. The delegate is a child of
    // list_, so it lives as long as the view that calls these functions.
    rowkeys::install(
        list_, [delegate](const QModelIndex& i) { delegate->onHit(i.row(), Hit::Play); },
        [delegate](const QModelIndex& i) { delegate->onHit(i.row(), Hit::Options); });
    col->addWidget(list_);
  }
  // Takes up the spare height, so short content stays at the top.
  col->addStretch(1);
  // The scroll area takes ownership of the body, which is why it was created without a parent.
  scroll_->setWidget(body);
}
