/*
 * Lays out an album page as one scrolling column under a pinned bar and keeps it in step with an
 * AlbumController. The controller holds the state: its signals lead to refresh(), which reads
 * everything anew and shows the blocks that fit bodyState(). Presses on buttons and rows go the
 * other way, to the controller or to sheets and other pages, and playback returns through the
 * callbacks wired in the constructor. rebuildMeta() replaces the block under the header when the
 * details' loading state changes, while onScroll() moves the header, fades the bar in and asks for
 * more tracks near the end.
 */
#include "screens/album_detail_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "catalogue/download_manager.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/library_button.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "screens/album_cover_header.h"
#include "screens/album_tracks_view.h"
#include "ui/artist_names.h"
#include "screens/fit_list_view.h"
#include "screens/option_sheets.h"
#include "screens/page_parts.h"
#include "blocks/podium_widgets.h"
#include "blocks/podiums.h"
#include "screens/production_screen.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/focus_order.h"
#include "ui/layer_stack.h"
#include "ui/navigator.h"
#include "ui/row_keys.h"
#include "playback/play_intents.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

QToolButton* albumIconButton(uint code, const QString& tip, QWidget* parent, int px = 24) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setIcon(AppIcons::icon(code, Theme::current().onSurfaceVariant, px));
  b->setIconSize(QSize(px, px));
  b->setToolTip(tip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A task that is finished as soon as it is awaited, for a callback that must return one but has
// nothing to wait for.
QCoro::Task<void> albumTaskDone() { co_return; }

}  // namespace

// The order matters: the controller comes first because the track model is built on it, the
// signals are connected once the widgets they update exist, and start() comes last. Without
// app.play the playback callbacks stay empty and buildActionRow() makes no play button.
AlbumDetailScreen::AlbumDetailScreen(AlbumRef album, const AppContext& app, QWidget* parent)
    : QWidget(parent), app_(app) {
  // The first two callbacks go through the page, so they check that it still exists. The one for
  // local tracks holds just the PlayIntents pointer and does not depend on the page.
  QPointer<AlbumDetailScreen> self(this);
  AlbumPlayback playback;
  if (app_.play)
    playback.playOne = [self](const SearchResult& row) {
      if (self) self->app_.play->tapRow(self, row);
    };
  if (app_.play)
    playback.startAlbumQueue = [self](const QList<SearchResult>& rows, std::optional<int> start) {
      if (self) self->app_.play->playRows(rows, start);
    };
  if (PlayIntents* play = app_.play)
    playback.startLocalQueue = [play](const QList<TrackRecord>& tracks, std::optional<int> start) {
      play->playLocal(tracks, start);
    };
  controller_ = new AlbumController(album, app_.albums, playback, this);
  // The setting is in seconds, the controller counts milliseconds: 2.5 becomes 2500. Rounding
  // keeps a product that lands just below a whole number from losing one. The same conversion runs
  // again below whenever the settings change, so the two must stay alike.
  if (const UserSettings* s = UserSettings::instance())
    controller_->setMinSubsongMs(std::llround(s->minSubsongSeconds() * 1000.0));

  const ColorScheme& cs = Theme::current();
  scroll_ = pageScrollArea(this);
  // Made without a parent: the scroll area takes ownership in setWidget() below.
  content_ = new QWidget;
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(0, 0, 0, kPageBottomClearance);
  col->setSpacing(0);

  header_ = new AlbumCoverHeader(album.name, content_);
  col->addWidget(header_);

  meta_ = new QWidget(content_);
  metaLayout_ = new QVBoxLayout(meta_);
  metaLayout_->setContentsMargins(16, 12, 16, 8);
  metaLayout_->setSpacing(6);
  col->addWidget(meta_);
  col->addWidget(pageDivider(content_));

  // The spinner, error text, download box and track list all sit in the column together. refresh()
  // shows the ones that belong to the current state and hides the others, so nothing is created or
  // moved when the state changes.
  spinner_ = centredSpinner(content_);
  spinner_->setMinimumHeight(160);
  col->addWidget(spinner_);
  error_ = pageLabel(QString(), content_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setContentsMargins(16, 32, 16, 32);
  setTextColour(error_, QColor(0xF4, 0x43, 0x36));
  col->addWidget(error_);

  offline_ = new QWidget(content_);
  {
    auto* row = new QHBoxLayout(offline_);
    row->setContentsMargins(16, 4, 16, 8);
    row->addWidget(pageIcon(pageglyphs::kError, cs.onSurfaceVariant, 18, offline_));
    auto* text = pageLabel(l10n().albumOfflinePartial(), offline_);
    setTextColour(text, cs.onSurfaceVariant);
    row->addWidget(text, 1);
  }
  col->addWidget(offline_);

  downloadBox_ = new QWidget(content_);
  {
    auto* box = new QVBoxLayout(downloadBox_);
    box->setContentsMargins(32, 32, 32, 32);
    box->setSpacing(12);
    box->addWidget(pageIcon(pageglyphs::kArchive, cs.onSurfaceVariant, 48, downloadBox_));
    auto* text = pageLabel(l10n().albumDownloadToSeeTracks(), downloadBox_);
    text->setAlignment(Qt::AlignCenter);
    box->addWidget(text);
    downloadBoxButton_ = new QPushButton(l10n().commonDownload(), downloadBox_);
    downloadBoxButton_->setIcon(AppIcons::icon(pageglyphs::kDownload, cs.onPrimary, 18));
    downloadBoxButton_->setCursor(Qt::PointingHandCursor);
    connect(downloadBoxButton_, &QPushButton::clicked, this,
            [this] { controller_->downloadAlbumOnly(); });
    box->addWidget(downloadBoxButton_, 0, Qt::AlignHCenter);
  }
  col->addWidget(downloadBox_);

  psfHint_ = new QFrame(content_);
  {
    // The name limits the style sheet to this frame; a plain QFrame rule would also reach the
    // labels inside it, since QLabel is a QFrame.
    psfHint_->setObjectName(QStringLiteral("psfHint"));
    psfHint_->setStyleSheet(QStringLiteral("#psfHint { background: %1; border-radius: 12px; }")
                                .arg(cssColor(cs.surfaceContainerHigh)));
    auto* row = new QHBoxLayout(psfHint_);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(pageIcon(pageglyphs::kInfo, cs.primary, 20, psfHint_));
    row->addWidget(pageLabel(l10n().albumNotDownloadedHint(), psfHint_), 1);
  }
  auto* hintWrap = new QWidget(content_);
  auto* hintLayout = new QVBoxLayout(hintWrap);
  hintLayout->setContentsMargins(16, 8, 16, 8);
  hintLayout->addWidget(psfHint_);
  col->addWidget(hintWrap);
  // From here on the member means the wrapper, so hiding the hint in refresh() also removes the
  // margins around it. The styled frame stays inside as its child.
  psfHint_ = hintWrap;

  auto* statsRow = new QWidget(content_);
  {
    auto* row = new QHBoxLayout(statsRow);
    row->setContentsMargins(16, 4, 16, 4);
    stats_ = pageLabel(QString(), statsRow);
    stats_->setFont(scaledFont(font(), 0.86));
    setTextColour(stats_, cs.onSurfaceVariant);
    row->addWidget(stats_, 1);
    statsSpinner_ = new Spinner(14, 2.0, statsRow);
    row->addWidget(statsSpinner_);
  }
  col->addWidget(statsRow);
  // Lets refresh() hide the whole row, label and spinner together, without another member. It is
  // stored as QObject* and has to be read back as that same type.
  stats_->setProperty("row", QVariant::fromValue<QObject*>(statsRow));

  list_ = new FitListView(content_);
  model_ = new AlbumTracksModel(controller_, this);
  delegate_ = new AlbumTrackDelegate(list_);
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  // Mouse and keyboard both end in onTrackActivated(). The part of the row that was hit travels as
  // an int and is cast back to the enum there.
  connect(delegate_, &AlbumTrackDelegate::activated, this,
          [this](const QModelIndex& i, AlbumTrackDelegate::Hit hit) {
            onTrackActivated(i, int(hit));
          });
  // From the keyboard there is no position to test, so the two callbacks name the part themselves:
  // the first acts as a press on the row, the second as one on its options button.
  rowkeys::install(
      list_, [this](const QModelIndex& i) { onTrackActivated(i, int(AlbumTrackDelegate::Hit::Row)); },
      [this](const QModelIndex& i) { onTrackActivated(i, int(AlbumTrackDelegate::Hit::Options)); });
  col->addWidget(list_);

  auto* descriptionBox = new QWidget(content_);
  auto* descriptionLayout = new QVBoxLayout(descriptionBox);
  descriptionLayout->setContentsMargins(16, 12, 16, 24);
  description_ = pageLabel(QString(), descriptionBox);
  description_->setFont(scaledFont(font(), 0.86));
  setTextColour(description_, cs.onSurfaceVariant);
  descriptionLayout->addWidget(description_);
  col->addWidget(descriptionBox);
  col->addStretch(1);
  scroll_->setWidget(content_);
  // Must follow setWidget(), which turns the background fill on.
  content_->setAutoFillBackground(false);

  // The pinned bar over the header: back on a round backing, the title fading in.
  topBar_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(topBar_);
    row->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton(topBar_);
    back->setIcon(AppIcons::icon(pageglyphs::kBack, Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    back->setToolTip(l10n().navBack());
    // The button shows an icon and no text, so a screen reader needs a name to speak.
    back->setAccessibleName(back->toolTip());
    back->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,110); border: none;"
                                       " border-radius: 20px; }"
                                       "QToolButton:hover { background: rgba(0,0,0,160); }"));
    connect(back, &QToolButton::clicked, this, [this] {
      if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    row->addWidget(back);
    topTitle_ = new QLabel(topBar_);
    topTitle_->setTextFormat(Qt::PlainText);
    topTitle_->setFont(scaledFont(font(), 1.15, QFont::DemiBold));
    row->addWidget(topTitle_, 1);
  }
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &AlbumDetailScreen::onScroll);
  // The range changes when tracks arrive or the page is resized, often without the value moving.
  // Running onScroll() again repeats the test for the end of the list, so a batch too short to
  // push the end away is followed by the next one.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { onScroll(scroll_->verticalScrollBar()->value()); });

  connect(controller_, &AlbumController::changed, this, &AlbumDetailScreen::refresh);
  connect(controller_, &AlbumController::tracksChanged, this, &AlbumDetailScreen::refresh);
  // A change in the library or in the downloads goes to the controller and not straight to
  // refresh(), so the page is redrawn from state the controller has already brought up to date.
  if (LocalDb* db = QuavenDb::library())
    connect(db, &LocalDb::changed, this, [this] { controller_->onFilesChanged(); });
  connect(&DownloadManager::instance(), &DownloadManager::changed, this,
          [this] { controller_->onFilesChanged(); });
  if (UserSettings* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this, s] {
      controller_->setMinSubsongMs(std::llround(s->minSubsongSeconds() * 1000.0));
    });

  // Escape and Alt+Left reach it from its controls; the page itself is no stop of Tab.
  setFocusPolicy(Qt::ClickFocus);
  // Builds the block under the header and hides what the first state does not use before loading
  // begins. The signals are connected by now, so whatever start() emits reaches the page.
  refresh();
  controller_->start();
}

// ---------------------------------------------------------------- layout

void AlbumDetailScreen::resizeEvent(QResizeEvent*) {
  // No layout manages these two: the scroll area fills the page and the bar covers its top 56
  // pixels, so the header can be seen through the bar while that is transparent. raise() keeps the
  // bar in front.
  scroll_->setGeometry(rect());
  topBar_->setGeometry(0, 0, width(), AlbumCoverHeader::kPinnedHeight);
  topBar_->raise();
  // The title is shortened to the width it has, so a new width needs a new pass even if the scroll
  // position stays the same.
  onScroll(scroll_->verticalScrollBar()->value());
}

void AlbumDetailScreen::fitList() {
  // The delegate is told first, so that fit() works with the mode the rows will be drawn in.
  delegate_->setSharedFile(controller_->sharedFileAlbum());
  list_->fit();
}

void AlbumDetailScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Later shows, such as coming back from another page, do not move the focus to the back button
  // again.
  if (shownOnce_) return;
  shownOnce_ = true;
  // Opened, the page has the keyboard: at once, or once the layer that opened it (the full
  // player, a sheet) has gone, in place of the control that layer came from.
  QWidget* back = topBar_->findChild<QToolButton*>();
  if (!back) return;
  // A layer that contains this page is not in front of it and does not count. With a layer in
  // front, the focus is handed over when that layer leaves; taking it now would pull the keyboard
  // out of the layer.
  if (QWidget* layer = layers::topmost(this); layer && !layer->isAncestorOf(this))
    layers::handFocusOnLeave(layer, back);
  else if (QWidget* f = QApplication::focusWidget(); !f || !isAncestorOf(f))
    back->setFocus(Qt::OtherFocusReason);
}

// Arrives here when the focused control has not used the key itself. Escape and Alt+Left are
// consumed even if no navigator is found; other keys go on to the base class.
void AlbumDetailScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || (e->key() == Qt::Key_Left && e->modifiers() & Qt::AltModifier)) {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
    return;
  }
  QWidget::keyPressEvent(e);
}

void AlbumDetailScreen::onScroll(int value) {
  header_->setScrollOffset(value);
  // The collapse distance is 280 - 56 = 224. The fade runs over the next 56 pixels: t is 0 up to a
  // value of 224, 0.5 at 252 and 1 from 280 on, when the header has scrolled out completely.
  const int collapse = AlbumCoverHeader::kExpandedHeight - AlbumCoverHeader::kPinnedHeight;
  const double t = std::clamp((value - collapse) / 56.0, 0.0, 1.0);
  const ColorScheme& cs = Theme::current();
  // Shortened from the full name on each call, not from the text on show, so the title grows back
  // when there is more room. The minimum of 40 covers a label that has not been laid out yet.
  topTitle_->setText(topTitle_->fontMetrics().elidedText(controller_->album().name, Qt::ElideRight,
                                                         std::max(40, topTitle_->width())));
  // The bar's fill is its palette, not a style sheet: re-applying a sheet on every scroll
  // step brought back the title's first (transparent) colour.
  QPalette pal = topBar_->palette();
  pal.setColor(QPalette::Window, withOpacity(cs.surface, 0.92 * t));
  topBar_->setPalette(pal);
  // With t at 0 the fill is switched off altogether and the cover stays visible behind the back
  // button.
  topBar_->setAutoFillBackground(t > 0);
  QColor text = cs.onSurface;
  text.setAlphaF(t);
  setTextColour(topTitle_, text);
  QScrollBar* bar = scroll_->verticalScrollBar();
  // With a maximum of 1500, loading starts from a value of 1300. A maximum of 0, as before the
  // first layout, is not taken for the end of the list. loadMore() can be called again at each
  // scroll step within these last 200 pixels.
  if (controller_->hasMore() && bar->maximum() > 0 && value >= bar->maximum() - 200)
    controller_->loadMore();
}

// ---------------------------------------------------------------- state

QString AlbumDetailScreen::bodyState() const {
  // The order sets the priority: a running load hides an earlier error, and an error hides the
  // download prompt. refresh() compares against these exact strings, so a new or renamed state has
  // to be added there too.
  if (controller_->loading()) return QStringLiteral("loading");
  if (controller_->errorText()) return QStringLiteral("error");
  if (controller_->needsDownloadToShowTracks()) return QStringLiteral("download");
  return QStringLiteral("tracks");
}

QString AlbumDetailScreen::statsLine() const { return stats_->text(); }

// Can run at any time and any number of times, since it reads the controller anew and keeps little
// of its own. rebuildMeta() comes before the button updates because it replaces those buttons, and
// fitList() comes last, when the visibility of the blocks is settled.
void AlbumDetailScreen::refresh() {
  const AlbumController& c = *controller_;
  const QString state = bodyState();
  spinner_->setVisible(state == QLatin1String("loading"));
  error_->setVisible(state == QLatin1String("error"));
  if (c.errorText()) error_->setText(*c.errorText());
  const bool showTracks = state == QLatin1String("tracks");
  // Both notices accompany the track list and do not replace it, so they depend on the tracks
  // state as well as on their own condition.
  offline_->setVisible(showTracks && c.offlineFallback());
  downloadBox_->setVisible(state == QLatin1String("download"));
  psfHint_->setVisible(showTracks && c.psfAlbum() && !c.psfDownloaded());
  qobject_cast<QWidget*>(stats_->property("row").value<QObject*>())->setVisible(showTracks);
  list_->setVisible(showTracks);

  // Stats line: tracks · duration · size.
  const AppLocalizations& t = l10n();
  QStringList parts{t.statsTrackCount(int(c.total()))};
  if (auto d = QuavenDb::albumDurationLabel(c.tracks())) {
    // The plus marks a lower bound: with 50 of 120 tracks loaded the duration covers just those
    // 50. A label that already ends in a plus does not get a second one.
    if (c.loaded() < c.total() && !d->endsWith(QLatin1Char('+'))) *d += QLatin1Char('+');
    parts << *d;
  }
  qint64 bytes = 0;
  if (c.localAlbum()) {
    // A local album's size comes from the controller. For others it is the sum over the tracks
    // loaded so far, so it grows as more arrive; a sum of 0 leaves the size out of the line.
    bytes = c.localBytes();
  } else {
    for (const SearchResult& r : c.tracks()) bytes += r.totalFileSize();
  }
  if (bytes > 0) parts << pageSizeText(bytes);
  stats_->setText(parts.join(QStringLiteral("  \u00b7  ")));
  statsSpinner_->setVisible(c.loadingMore());

  // Missing details, a missing description and one of nothing but spaces all end as an empty
  // string.
  const QString description =
      c.details() && c.details()->description ? c.details()->description->trimmed() : QString();
  description_->setText(description);
  // Hides the surrounding box, so its margins do not leave a gap at the end of the page.
  description_->parentWidget()->setVisible(!description.isEmpty());

  // The header follows the details' artwork once they arrive.
  ArtworkRef ref;
  const std::optional<QString> art = c.effectiveArtworkUrl();
  ref.url = art.value_or(QString());
  ref.album = c.album().name;
  const QStringList composers = c.effectiveComposerNames();
  ref.platformName = c.album().platform.value_or(QString());
  if (!c.tracks().isEmpty()) {
    // The name exists just to carry the extension: a first track with the format "mod" gives
    // "x.mod", from which the header can choose a placeholder.
    ref.fileName = QStringLiteral("x.") + c.tracks().first().formatExt;
    if (c.tracks().first().localPath) ref.localFilePath = *c.tracks().first().localPath;
  }
  // An empty address counts as none, the same as a missing one.
  header_->setArtwork(ref, art && !art->isEmpty());

  // 0 means the details are loading, 1 that loading is over without any, 2 that they are here.
  // Comparing this with the state last built for spares the controls a rebuild on ordinary
  // updates; play_ is also null before the first build.
  const int metaState = c.loadingDetails() ? 0 : c.details() ? 2 : 1;
  if (metaState != metaBuiltFor_ || !play_) rebuildMeta();
  // Busy, the buttons stay enabled (the album ignores a second press): a control disabled
  // under the keyboard hands the focus on, and the next Space would press its neighbour.
  if (play_) {
    const bool busy = c.tapBusy();
    // Busy, the pill keeps its size and shows a turning spinner in place of its label.
    if (!busy) play_->setMinimumWidth(0);
    else if (!playSpinner_->isVisible())
      play_->setMinimumWidth(play_->width());
    // The width was fixed above before the label goes: with neither text nor icon the layout could
    // shrink the button.
    play_->setText(busy ? QString() : t.albumPlayAlbum());
    play_->setIcon(busy ? QIcon() : AppIcons::icon(pageglyphs::kPlay, Theme::current().onPrimary, 18));
    // The spinner is a plain child of the button, outside any layout, so it is centred by hand: in
    // a button of 120 by 36 the 18 pixel spinner goes to 51, 9.
    playSpinner_->move((play_->width() - playSpinner_->width()) / 2,
                       (play_->height() - playSpinner_->height()) / 2);
    playSpinner_->setVisible(busy);
  }
  // The same test as in the library button's onAdded callback: an album already on disk,
  // downloaded or local, is not offered for download.
  if (download_) download_->setVisible(!c.albumDownloaded() && !c.localAlbum());
  if (favourite_) {
    const bool fav = c.favourite();
    favourite_->setIcon(AppIcons::icon(fav ? pageglyphs::kStarFilled : pageglyphs::kStarOutline,
                                       fav ? kFavouriteAmber : Theme::current().onSurfaceVariant, 24));
    favourite_->setToolTip(fav ? t.trackOptionsRemoveFromFavorites() : t.trackOptionsAddToFavorites());
    // Until the stored state is known a press could not tell adding from removing, so the star
    // stays disabled.
    favourite_->setEnabled(c.favouriteKnown());
  }
  fitList();
}

// Empties the block under the header and fills it again from the controller. refresh() calls it
// and then sets the buttons' current state, so what is built here may start with default icons and
// visibility.
void AlbumDetailScreen::rebuildMeta() {
  const AlbumController& c = *controller_;
  // Must use the same three codes as refresh(). If they differed, the comparison there would
  // trigger rebuilds without need or miss one that is due.
  metaBuiltFor_ = c.loadingDetails() ? 0 : c.details() ? 2 : 1;
  // The details arriving rebuild the header's controls: the one under the keyboard is found
  // again in the new row.
  QWidget* focused = QApplication::focusWidget();
  // The name is kept, not the pointer, because the widget is about to be deleted. This works for
  // the buttons that buildActionRow() names, such as "playAlbum"; a control without a name gives
  // an empty string and the focus is not restored.
  const QString focusedName =
      focused && meta_->isAncestorOf(focused) ? focused->objectName() : QString();
  while (QLayoutItem* item = metaLayout_->takeAt(0)) {
    // Out of the page now, deleted later: the control that asked may be in its own click.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() gives up ownership of the layout item, and deleting the item does not delete its
    // widget.
    delete item;
  }
  // The old buttons are on their way out, so these must not point at them. playSpinner_ is a child
  // of the old play button and is used in refresh() just when play_ is set, which holds again once
  // a new pair has been made.
  play_ = nullptr;
  download_ = favourite_ = options_ = nullptr;
  const ColorScheme& cs = Theme::current();
  const AppLocalizations& t = l10n();

  auto* name = pageLabel(c.album().name, meta_);
  name->setFont(scaledFont(font(), 1.35, QFont::Bold));
  metaLayout_->addWidget(name);

  if (c.loadingDetails()) {
    auto* row = new QWidget(meta_);
    auto* hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new Spinner(14, 2.0, row));
    auto* text = pageLabel(t.albumLoadingInfo(), row);
    setTextColour(text, cs.onSurfaceVariant);
    hl->addWidget(text, 1);
    metaLayout_->addWidget(row);
  } else if (const auto& d = c.details()) {
    // Each detail is optional, and a missing one leaves out its part or its whole line. Platform
    // and year share a line, with the dot in between when both are present.
    QStringList line;
    if (d->platform && !d->platform->isEmpty()) line << *d->platform;
    if (d->year) line << QString::number(*d->year);
    if (!line.isEmpty()) {
      auto* l = pageLabel(line.join(QStringLiteral(" \u00b7 ")), meta_);
      setTextColour(l, cs.primary);
      metaLayout_->addWidget(l);
    }
    if (d->rating) {
      auto* row = new QWidget(meta_);
      auto* hl = new QHBoxLayout(row);
      hl->setContentsMargins(0, 0, 0, 0);
      hl->setSpacing(4);
      auto* star = new QLabel(row);
      star->setPixmap(AppIcons::pixmap(pageglyphs::kStar, kFavouriteAmber, 16, devicePixelRatioF()));
      hl->addWidget(star);
      // One decimal: 4.27 is shown as 4.3. The votes are left out when their number is unknown or
      // 0.
      QString text = QString::number(*d->rating, 'f', 1);
      if (d->ratingCount && *d->ratingCount > 0)
        text += QStringLiteral("  \u00b7  ") + t.ratingVotes(int(*d->ratingCount));
      hl->addWidget(pageLabel(text, row), 1);
      metaLayout_->addWidget(row);
    }
    if (d->compoPodium) {
      // Copied so that the click handler below does not depend on the details, which the
      // controller may replace later.
      const CompoPodium podium = *d->compoPodium;
      auto* row = new QWidget(meta_);
      auto* hl = new QHBoxLayout(row);
      hl->setContentsMargins(0, 0, 0, 0);
      hl->addWidget(new PodiumBadge(podium, 18, app_, row));
      auto* label = new QToolButton(row);
      label->setAutoRaise(true);
      label->setText(podiumLabel(podium));
      label->setCursor(Qt::PointingHandCursor);
      // Gold for rank 1, silver for rank 2, and bronze for whatever else arrives.
      const QColor colour = podium.rank == 1   ? QColor(0xD4, 0xAF, 0x37)
                            : podium.rank == 2 ? QColor(0xAE, 0xB4, 0xBB)
                                               : QColor(0xB0, 0x70, 0x3C);
      label->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(cssColor(colour)));
      connect(label, &QToolButton::clicked, this,
              [this, podium] { openPodium(this, podium, app_); });
      hl->addWidget(label);
      hl->addStretch(1);
      metaLayout_->addWidget(row);
    }
    for (const AlbumAlias& a : d->aliases) {
      QString text = t.albumAka(a.name);
      // The region wins over the language: an alias with the region "Japan" gets " (Japan)"
      // whatever its language is. With neither, no brackets are added.
      const QString where = a.region && !a.region->isEmpty() ? *a.region : a.language.value_or(QString());
      if (!where.isEmpty()) text += QStringLiteral(" (") + where + QLatin1Char(')');
      auto* l = pageLabel(text, meta_);
      l->setFont(scaledFont(font(), 1.0, QFont::Normal, true));
      metaLayout_->addWidget(l);
    }
    if (!d->productions.isEmpty() || !d->chipNames.isEmpty()) {
      auto* wrap = new QWidget(meta_);
      auto* flow = new FlowLayout(wrap, 6, 6);
      flow->setContentsMargins(0, 2, 0, 2);
      for (const ProductionRef& p : d->productions) {
        auto* chip = new Chip(p.label(), wrap);
        chip->setIconCode(pageglyphs::kProduction);
        chip->setLabelPointSize(font().pointSizeF() * 0.9);
        // The production is captured by value, because the loop's reference points into the
        // details and may not outlive this function's data.
        connect(chip, &Chip::clicked, this, [this, p] { openProduction(this, p, &app_); });
        flow->addWidget(chip);
      }
      for (const QString& chipName : d->chipNames) {
        auto* chip = new Chip(chipName, wrap);
        chip->setLabelPointSize(font().pointSizeF() * 0.9);
        // A fact to read, not a control: full ink, no stop for the mouse or Tab.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        chip->setCursor(Qt::ArrowCursor);
        flow->addWidget(chip);
      }
      metaLayout_->addWidget(wrap);
    }
  }
  const QStringList composers = c.effectiveComposerNames();
  // Composers wait until the details have finished loading, whether or not any came. The block is
  // rebuilt at that moment, so the names appear then.
  if (!composers.isEmpty() && !c.loadingDetails()) {
    const QFont italic = scaledFont(font(), 1.0, QFont::Normal, true);
    // The names react to clicks just where the app can open an artist page; elsewhere the same
    // names stand as plain text. The callback keeps its own copy of the list, so the index it
    // receives still fits after the controller's names change.
    if (app_.can(Route::Artist)) {
      QPointer<AlbumDetailScreen> self(this);
      metaLayout_->addWidget(new ArtistNames(
          composers, QList<bool>(composers.size(), true),
          [self, composers](int i) {
            if (self) self->openArtist(composers.value(i), std::nullopt);
          },
          italic, meta_));
    } else {
      auto* l = pageLabel(composers.join(QStringLiteral(", ")), meta_);
      l->setFont(italic);
      metaLayout_->addWidget(l);
    }
  }
  metaLayout_->addWidget(buildActionRow(meta_));
  // Rebuilt after the track list: Tab goes from the back arrow through them to the list.
  focusorder::placeAfter(topBar_->findChild<QToolButton*>(), focusorder::stops(meta_) << list_);
  if (!focusedName.isEmpty())
    if (QWidget* again = meta_->findChild<QWidget*>(focusedName))
      again->setFocus(Qt::OtherFocusReason);
}

void AlbumDetailScreen::openArtist(const QString& name, std::optional<QString> artistId) {
  // Does nothing when there is no artist route. A missing id is passed on as an empty string.
  if (Router* router = app_.route(Route::Artist))
    router->openArtist(nullptr, name, artistId.value_or(QString()));
}

// Makes the buttons and stores them in the members that refresh() updates. The object names set
// here are what rebuildMeta() uses to give the keyboard focus back after a rebuild, so they have
// to stay unique within the block and the same from one build to the next.
QWidget* AlbumDetailScreen::buildActionRow(QWidget* parent) {
  const AlbumController& c = *controller_;
  const AppLocalizations& t = l10n();
  auto* row = new QWidget(parent);
  auto* hl = new QHBoxLayout(row);
  hl->setContentsMargins(0, 6, 0, 0);
  hl->setSpacing(6);
  if (app_.play) {
    play_ = new QPushButton(t.albumPlayAlbum(), row);
    play_->setObjectName(QStringLiteral("playAlbum"));
    play_->setAccessibleName(t.albumPlayAlbum());  // also while its spinner replaces the label
    play_->setCursor(Qt::PointingHandCursor);
    connect(play_, &QPushButton::clicked, this, [this] { controller_->playAll(); });
    playSpinner_ = new Spinner(18, 2.0, play_);
    playSpinner_->resize(18, 18);
    playSpinner_->hide();
    hl->addWidget(play_);
  }
  download_ = albumIconButton(pageglyphs::kDownload, t.commonDownload(), row);
  download_->setObjectName(QStringLiteral("downloadAlbum"));
  connect(download_, &QToolButton::clicked, this, [this] { controller_->downloadAlbumOnly(); });
  hl->addWidget(download_);
  hl->addStretch(1);
  favourite_ = albumIconButton(pageglyphs::kStarOutline, t.trackOptionsAddToFavorites(), row);
  favourite_->setObjectName(QStringLiteral("favouriteAlbum"));
  connect(favourite_, &QToolButton::clicked, this, [this] { controller_->toggleFavourite(); });
  hl->addWidget(favourite_);
  // These fields are filled once, when the row is built. The rebuild after the details arrive
  // makes a new button with the composer and artwork known by then.
  LibraryButton::Fields f;
  f.type = QStringLiteral("album");
  f.refId = c.libraryRefId();
  f.name = c.album().name;
  const QStringList composers = c.effectiveComposerNames();
  if (!composers.isEmpty()) f.artist = composers.first();
  f.artworkUrl = c.effectiveArtworkUrl();
  f.collectionSlug = c.album().collection;
  f.platformName = c.album().platform;
  f.albumId = c.album().albumId;
  // The callback belongs to the button and may run late, so it watches the controller instead of
  // trusting a bare pointer.
  QPointer<AlbumController> ctl(controller_);
  // Adding an album that is not on disk also downloads it.
  f.onAdded = [ctl] {
    if (ctl && !ctl->albumDownloaded() && !ctl->localAlbum()) ctl->downloadAlbumOnly();
    // The returned task is already complete, so adding to the library does not wait for the
    // download to end.
    return albumTaskDone();
  };
  libraryButton_ = new LibraryButton(f, QuavenDb::library(), row);
  hl->addWidget(libraryButton_);
  options_ = albumIconButton(pageglyphs::kMore, t.commonOptions(), row);
  options_->setObjectName(QStringLiteral("albumOptions"));
  connect(options_, &QToolButton::clicked, this, &AlbumDetailScreen::openOptions);
  hl->addWidget(options_);
  return row;
}

// ---------------------------------------------------------------- actions

void AlbumDetailScreen::openOptions() {
  // Gathers what the options sheet needs as it stands at the click. For an album loaded in parts,
  // r.tracks holds the tracks fetched so far, and the artist is the first composer.
  const AlbumController& c = *controller_;
  AlbumOptionsRequest r;
  r.album = c.album().name;
  r.albumId = c.album().albumId;
  const QStringList composers = c.effectiveComposerNames();
  if (!composers.isEmpty()) r.artist = composers.first();
  r.artworkUrl = c.effectiveArtworkUrl();
  r.collection = c.album().collection;
  r.platform = c.album().platform;
  r.tracks = c.tracks();
  showAlbumOptions(this, *this, r, &app_);
}

bool AlbumDetailScreen::canRedownload() const { return controller_->albumDownloaded(); }

// The argument sets this apart from the download buttons, which leave it at its default.
void AlbumDetailScreen::redownload() { controller_->downloadAlbumOnly(true); }

void AlbumDetailScreen::albumFilesDeleted() {
  // The page stays and goes back to "not downloaded".
  controller_->onAlbumFilesDeleted();
}

void AlbumDetailScreen::onTrackActivated(const QModelIndex& index, int hit) {
  const SearchResult* row = model_->rowAt(index.row());
  // The model gives null for an index without a track, and the press is ignored.
  if (!row) return;
  // A copy, because the pointer leads into the model's data and the actions below may change the
  // track list while the row is still in use.
  const SearchResult r = *row;
  switch (AlbumTrackDelegate::Hit(hit)) {
    case AlbumTrackDelegate::Hit::Options: {
      showTrackOptions(this, r, &app_, TrackSheetOver::OwnPage);
      break;
    }
    case AlbumTrackDelegate::Hit::Podium:
      // The badge may be reported as hit on a row without a podium; then nothing opens.
      if (r.compoPodium) openPodium(this, *r.compoPodium, app_);
      break;
    case AlbumTrackDelegate::Hit::Row:
      controller_->onTrackTap(r);
      break;
    case AlbumTrackDelegate::Hit::None:
      break;
  }
}
