/*
 * Builds the Home page and carries out what its rails ask for. The constructor makes every section
 * once with callbacks into this class; applyOrder() then lays them out and runs again when the
 * settings change. Taps on featured slots and recent entries become coroutines that ask, load and
 * finally hand the tracks to PlayIntents. A widget may vanish during any of those waits, so
 * QPointers are checked again after them and before the widget is used. The library's open state
 * drives the notice and what the recents rail may say.
 */
#include "screens/home_screen.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/library_unavailable.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "screens/chart_screens.h"
#include "screens/competition_screen.h"
#include "screens/featured_series_screen.h"
#include "screens/featured_texts.h"
#include "screens/home_rails.h"
#include "blocks/play_choice_sheet.h"
#include "ui/app_snack.h"
#include "ui/focus_order.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {

// The page's edges fade: opaque content from 16 px below the top to 60 px above the bottom.
class EdgeFade : public QWidget {
public:
  explicit EdgeFade(QWidget* parent) : QWidget(parent) {
    // The fade lies over the whole scroll area, so without this it would swallow clicks and wheel
    // turns meant for the rails.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const double h = height();
    if (h <= 0) return;
    // Gradient stops are fractions of the height: at 800 px, top is 0.02 and bottom 0.925. The
    // caps matter at the extremes: below 40 px top stays at 0.4, and bottom never falls under top,
    // which keeps the stops in order.
    const double top = std::clamp(16.0 / h, 0.0, 0.4);
    const double bottom = std::clamp(1.0 - 60.0 / h, top, 0.98);
    const QColor ground = Theme::current().surface;
    QColor clear = ground;
    clear.setAlpha(0);
    QPainter p(this);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, ground);
    g.setColorAt(top, clear);
    g.setColorAt(bottom, clear);
    g.setColorAt(1.0, ground);
    p.fillRect(rect(), g);
  }
};

}  // namespace

HomeScreen::HomeScreen(PlayerController* controller, const AppContext& app, LocalDb* db,
                       QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      db_(db),
      app_(app),
      asking_(app.play ? std::make_unique<AskingPlay>(app) : nullptr),
      pages_(app),
      recentServices_(RecentPlayServices::standard(db)) {
  // Pages opened from Home get the asking player in their own copy of the context, while app_
  // keeps the root's. Without a root play, asking_ is null and the copy stays as it was.
  if (asking_) pages_.play = asking_.get();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* page = new QWidget;
  sections_ = new QVBoxLayout(page);
  sections_->setContentsMargins(0, 0, 0, 0);
  sections_->setSpacing(0);

  const AppContext* a = &app_;
  // The callbacks below are held by rails and by pages pushed on the navigator, so they check this
  // guarded pointer instead of relying on a bare this.
  QPointer<HomeScreen> self(this);
  unavailable_ = new LibraryUnavailableNotice(page);
  recents_ = new RecentsRail(page);
  connect(recents_, &RecentsRail::tapped, this, [this](const RecentEntry& e) { playRecent(e); });
  featured_ = new FeaturedRail(
      homeSectionLabel(HomeSection::Featured),
      [self](QWidget* context, const FeaturedSlot& slot) {
        if (self) self->playFeatured(context, slot);
      },
      [self](QWidget* context, const QString& title, const QString& subtitle,
             const QList<FeaturedSlot>& members) {
        if (self) self->openSeries(context, title, subtitle, members);
      },
      page);
  yourTrends_ =
      new LocalTrendRail(homeSectionLabel(HomeSection::YourTrends), true, db, app_, page);
  yourAllTimeTop_ =
      new LocalTrendRail(homeSectionLabel(HomeSection::YourAllTimeTop), false, db, app_, page);
  // The captured pointer is to the caller's context, not to a member of this widget, so that
  // context has to outlive every rail and page using the callback.
  const auto play = [a](QWidget* context, const SearchResult& row) {
    playOnlineSong(context, row, a);
  };
  const auto seeAll = [self](QWidget* context, const QString& title,
                             std::optional<TrendPeriod> period) {
    if (!self) return;
    // Worked out now and captured by value, because the loader runs later from the pushed page. It
    // also ends the route name, so the 7-day list is "home-see-all:7d" and the all-time one
    // "home-see-all:all".
    const QString window = period ? trendPeriodId(*period) : QStringLiteral("all");
    Navigator* nav = Navigator::of(context);
    if (!nav) return;
    nav->push(new ChartResultsScreen(
                  title, ChartMode::Songs, std::nullopt,
                  [window]() { return QuavenDb::mostPopularSongs(1000, window); }, self->pages_),
              QStringLiteral("home-see-all:") + window);
  };
  const QString trendingTitle = homeSectionLabel(HomeSection::Trending);
  trending_ = new SongRail(
      trendingTitle, true,
      [](std::optional<TrendPeriod> p) {
        // The rail asks for 20 songs and its "See all" page for 1000 of the same window. A missing
        // period counts as 30 days.
        return QuavenDb::mostPopularSongs(20, trendPeriodId(p.value_or(TrendPeriod::D30)));
      },
      play,
      [seeAll, trendingTitle](QWidget* c, std::optional<TrendPeriod> p) {
        seeAll(c, trendingTitle, p);
      },
      page);
  const QString topTitle = homeSectionLabel(HomeSection::AllTimeTop);
  allTimeTop_ = new SongRail(
      topTitle, false,
      [](std::optional<TrendPeriod>) {
        return QuavenDb::mostPopularSongs(20, QStringLiteral("all"));
      },
      play, [seeAll, topTitle](QWidget* c, std::optional<TrendPeriod>) { seeAll(c, topTitle, {}); },
      page);
  bottom_ = new QWidget(page);
  // As tall as the lower fade, so the last section can be scrolled clear of it.
  bottom_->setFixedHeight(60);
  scroll_->setWidget(page);
  // setWidget() switches the page's autoFillBackground on, so this has to come after that call to
  // have an effect.
  page->setAutoFillBackground(false);
  col->addWidget(scroll_);
  fade_ = new EdgeFade(this);
  fade_->raise();

  if (controller_) {
    // The changed signal reports only later changes, so the rail is filled once by hand.
    recents_->setEntries(controller_->recent());
    connect(controller_, &PlayerController::changed, this, [this] {
      if (controller_) recents_->setEntries(controller_->recent());
    });
  }
  if (UserSettings* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, &HomeScreen::applyOrder);
  // A library opened again (the Library tab's retry) says so with a change notification.
  if (db_) connect(db_, &LocalDb::changed, this, &HomeScreen::showLibraryState);
  // Set by hand for the starting state, since the signal above comes only with a later change.
  showLibraryState();
  applyOrder();
}

// Having no database at all is not the same as a closed one: with a null db_ the notice stays
// hidden and the recents rail is not marked unreadable.
void HomeScreen::showLibraryState() {
  const bool closed = db_ && !db_->isOpen();
  if (closed) unavailable_->describe(db_);
  unavailable_->setVisible(closed);
  recents_->setHistoryUnreadable(closed);
}

QWidget* HomeScreen::section(HomeSection s) const {
  switch (s) {
    case HomeSection::Recents:
      return recents_;
    case HomeSection::Featured:
      return featured_;
    case HomeSection::YourTrends:
      return yourTrends_;
    case HomeSection::YourAllTimeTop:
      return yourAllTimeTop_;
    case HomeSection::Trending:
      return trending_;
    case HomeSection::AllTimeTop:
      break;
  }
  return allTimeTop_;
}

void HomeScreen::applyOrder() {
  const QList<HomeSection> order = storedHomeSections();
  // The settings signal arrives for other settings too, so an unchanged order must not rebuild the
  // layout. order_ starts empty, which lets the constructor's call through.
  if (order == order_) return;
  order_ = order;
  while (sections_->count() > 0) sections_->takeAt(0);  // the widgets stay, in a new order
  sections_->addWidget(unavailable_);
  for (HomeSection s : order_) sections_->addWidget(section(s));
  sections_->addWidget(bottom_);
  // Takes up spare height, so on a tall window the sections stay packed at the top.
  sections_->addStretch(1);
  // Tab goes down the page as it is shown, not in the order the sections were made.
  QList<QWidget*> chain = focusorder::stops(unavailable_);
  for (HomeSection s : order_) chain += focusorder::stops(section(s));
  focusorder::placeAfter(scroll_, chain);
}

// The inset adds to the 60 px kept for the fade: an 80 px bar gives a bottom space of 140 px.
void HomeScreen::setBottomInset(int px) {
  bottomInset_ = px;
  bottom_->setFixedHeight(60 + px);
}

void HomeScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Covers the scroll area but leaves the vertical scroll bar uncovered. isVisible() serves as 0
  // or 1 here, so a hidden bar takes nothing off the width.
  fade_->setGeometry(scroll_->geometry().adjusted(0, 0, -scroll_->verticalScrollBar()->width() *
                                                            scroll_->verticalScrollBar()->isVisible(),
                                                  0));
}

// ---------------------------------------------------------------- featured

void HomeScreen::openSeries(QWidget* context, const QString& title, const QString& subtitle,
                            const QList<FeaturedSlot>& members) {
  Navigator* nav = Navigator::of(context);
  if (!nav) return;
  QPointer<HomeScreen> self(this);
  nav->push(new FeaturedSeriesScreen(
                title, subtitle, members,
                [self](QWidget* c, const FeaturedSlot& s) {
                  if (self) self->playFeatured(c, s);
                },
                app_),
            QStringLiteral("featured-series:") + title);
}

// Chooses by the slot's kind, and any kind not named here is treated as a song. A competition slot
// without an id does nothing.
void HomeScreen::playFeatured(QWidget* context, const FeaturedSlot& slot) {
  if (slot.kind == QLatin1String("playlist")) {
    Playlist p;
    p.id = slot.id;
    p.name = slot.name;
    p.coverUrl = slot.artworkUrl;
    p.trackCount = slot.trackCount;
    p.reviewStatus = QStringLiteral("private");
    // The reason shows under the playlist's name.
    if (const QString reason = featuredReasonText(slot); !reason.isEmpty()) p.description = reason;
    openCataloguePlaylist(context, p, app_);
  } else if (slot.kind == QLatin1String("album")) {
    playFeaturedAlbum(context, slot);
  } else if (slot.kind == QLatin1String("competition")) {
    if (slot.competitionId)
      openCompetition(context, *slot.competitionId, slot.name, &app_,
                      featuredReasonText(slot));
  } else {
    playFeaturedSong(context, slot);
  }
}

// The slot is taken by value and the context as a QPointer because the coroutine outlives the
// call: a reference to the caller's slot could dangle after the first wait.
QCoro::Task<void> HomeScreen::playFeaturedAlbum(QPointer<QWidget> context, FeaturedSlot slot) {
  // The root window is preferred for the failure message, so it can still appear once the page
  // that was tapped has closed.
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context.data();
  TrackRecord album;
  album.title = slot.name;
  album.metaAlbum = slot.name;
  album.albumId = slot.id;
  album.source = QStringLiteral("online");
  album.artworkUrl = slot.artworkUrl;
  album.collectionSlug = slot.collection;
  PlayChoiceRequest request;
  request.title = slot.name;
  request.track = album;
  // Read before the first wait. Nothing after that wait touches a member, so the rest runs without
  // needing this screen.
  PlayIntents* play = app_.play;
  auto asking = showPlayChoiceSheet(context, request, &app_);
  const std::optional<PlayChoice> choice = co_await asking;
  if (!choice || !context || !play) co_return;
  try {
    auto loading = QuavenDb::albumTracks(slot.id, 500, 0, QStringLiteral("position"));
    const QList<SearchResult> tracks = co_await loading;
    // An empty album ends quietly, as does a context closed during the load; only an exception
    // shows a message.
    if (tracks.isEmpty() || !context) co_return;
    if (*choice != PlayChoice::Now)
      play->enqueueRows(tracks, placementOf(*choice));
    else
      play->playRows(tracks, std::nullopt);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[home] featured album failed: ") +
                              QString::fromUtf8(e.what()));
    AppSnack::showOn(messenger, l10n().homeAlbumLoadFailed());
  }
}

// Looks the slot's id up first, since playOnlineSong() needs a full SearchResult. Unlike the album
// path, this one shows no choice sheet of its own.
QCoro::Task<void> HomeScreen::playFeaturedSong(QPointer<QWidget> context, FeaturedSlot slot) {
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context.data();
  const AppContext* a = &app_;
  auto fetching = QuavenDb::getSongContext(slot.id);
  const std::optional<SongContext> song = co_await fetching;
  if (!song) {
    AppSnack::showOn(messenger, l10n().homeSongLoadFailed());
    co_return;
  }
  // Checked after the lookup because the page may have closed meanwhile; playing needs a live
  // context, while the message above goes to the messenger.
  if (!context) co_return;
  auto playing = playOnlineSong(context, song->song, a);
  co_await playing;
}

// ---------------------------------------------------------------- recently played

QCoro::Task<void> HomeScreen::playRecent(RecentEntry entry) {
  // Needed because the code after the sheet still reads recentServices_, a member. It is checked
  // after each of the two waits.
  QPointer<HomeScreen> self(this);
  PlayChoiceRequest request;
  request.title = entry.label;
  request.subtitle = entry.artist.value_or(QString());
  request.track = entry.asTrackRecord();
  PlayIntents* play = app_.play;
  auto asking = showPlayChoiceSheet(this, request, &app_);
  const std::optional<PlayChoice> choice = co_await asking;
  if (!choice || !self || !play) co_return;
  const bool queue = *choice != PlayChoice::Now;
  // Declared outside the try block so that only resolving is covered by the catch; errors from the
  // play calls below are not caught here.
  RecentPlan plan;
  try {
    auto resolving = resolveRecentTap(entry, recentServices_);
    plan = co_await resolving;
  } catch (const std::exception& e) {
    // A failed entry is only logged, with no message on screen.
    logLine(logScreens(), QStringLiteral("[home] recent entry failed: ") +
                              QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self) co_return;
  // The plan's kind says which of its fields to read: local tracks with a start position,
  // catalogue rows, or one single track. In each case any choice other than Now goes to the queue.
  switch (plan.kind) {
    case RecentPlan::Kind::Local:
      if (queue)
        play->enqueueLocal(plan.local, placementOf(*choice));
      else
        play->playLocal(plan.local, plan.start);
      break;
    case RecentPlan::Kind::Catalogue:
      if (queue)
        play->enqueueRows(plan.catalogue, placementOf(*choice));
      else
        play->playRows(plan.catalogue, std::nullopt);
      break;
    case RecentPlan::Kind::Single:
      if (queue)
        play->enqueueLocal({plan.single}, placementOf(*choice));
      else
        play->playLocalFile(recentEntryRecord(entry));
      break;
  }
}
