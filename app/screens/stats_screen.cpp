/*
 * Shows listening figures for a chosen period, repainting the whole page from the loader's state.
 * Construction makes a light skeleton with a spinner and starts the queries; queued calls then add
 * the chips and after them the figures' widgets. Chips, bars and the drill chip change only the
 * loader, and its changed signal leads to refreshView, which copies period, drill and figures into
 * the widgets. Every build step ends in a repaint too, so results that arrive before their widgets
 * are not lost. The coroutines check that the screen still exists after each wait before they
 * touch it.
 */
#include "screens/stats_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/library_unavailable.h"
#include "screens/page_parts.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "screens/fit_list_view.h"
#include "screens/stats_widgets.h"
#include "sync/sync_service.h"
#include "ui/app_context.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

// The spinner's least height; refreshView raises it for a while to the height of the figures it
// replaces.
constexpr int kSpinnerHeight = 160;

// The order is shared by sections_, the headers in buildSection and the rows in refreshView, so a
// change here must be made in all three. The first three are also the ones with a full list and
// clickable rows.
enum SectionIndex { kTracks, kAlbums, kArtists, kCollections, kFormats, kEngines };

// Takes cards made without a parent and gives them to the new row widget, which then owns them.
// Equal stretch makes the cards share the width evenly.
QWidget* cardRow(const QList<StatCard*>& cards, QMargins margins, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(margins);
  row->setSpacing(8);
  for (StatCard* c : cards) {
    c->setParent(w);
    row->addWidget(c, 1);
  }
  return w;
}

QLabel* pickerHeading(const QString& text, QWidget* parent) {
  QLabel* l = pageLabel(text, parent);
  l->setFont(scaledFont(l->font(), 1.0, QFont::DemiBold));
  return l;
}

// Formats by the app's chosen language rather than the system locale, so 12345 reads "12,345" in
// US English.
QString statsNumber(qint64 n) { return QLocale(l10n().localeName()).toString(n); }

}  // namespace

// The loader must exist before refreshView runs, since that reads it without a check, and changed
// is connected before load() so that no result goes unseen. Without a given database the shared
// library is used. Each later database change starts another load.
StatsScreen::StatsScreen(const AppContext* app, LocalDb* db, QWidget* parent)
    : QWidget(parent), app_(app), albums_(app), db_(db ? db : QuavenDb::library()) {
  loader_ = new StatsLoader(db_, this);
  build();
  connect(loader_, &StatsLoader::changed, this, &StatsScreen::refreshView);
  if (db_) connect(db_, &LocalDb::changed, this, [this] { loader_->load(); });
  refreshView();
  loader_->load();
  // Only nudges the synchroniser without waiting; whatever it writes to the database comes back
  // through the changed connection above.
  if (SyncService* sync = app_ ? app_->sync : nullptr) sync->kick();
  loadFootprint();
}

// Makes just what refreshView needs before the figures exist: the spinner and the notice. Anything
// added here that refreshView touches ahead of its overview_ check must be created here as well,
// not in the queued steps.
void StatsScreen::build() {
  const AppLocalizations& t = l10n();
  const ColorScheme& cs = Theme::current();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 10, 8, 6);
  auto* title = new QLabel(t.statsTitle(), bar);
  title->setTextFormat(Qt::PlainText);
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.3);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  barRow->addWidget(title, 1);
  refresh_ = new QToolButton(bar);
  refresh_->setObjectName(QStringLiteral("refresh"));
  refresh_->setAutoRaise(true);
  refresh_->setIcon(AppIcons::icon(pageglyphs::kRefresh, cs.onSurfaceVariant, 22));
  refresh_->setIconSize(QSize(22, 22));
  refresh_->setToolTip(t.statsRefresh() + QStringLiteral(" (F5)"));
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QToolButton::clicked, this, [this] { refreshNow(); });
  barRow->addWidget(refresh_);
  outer->addWidget(bar);

  scroll_ = pageScrollArea(this);
  outer->addWidget(scroll_, 1);
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, kPageBottomClearance);
  column_->setSpacing(0);

  spinner_ = new QWidget(content_);
  {
    auto* l = new QVBoxLayout(spinner_);
    l->setContentsMargins(0, 48, 0, 48);
    l->addWidget(centredSpinner(spinner_));
    l->addStretch(1);
  }
  spinner_->setMinimumHeight(kSpinnerHeight);
  column_->addWidget(spinner_);
  unavailable_ = new LibraryUnavailableNotice(content_);
  unavailable_->hide();
  column_->addWidget(unavailable_);

  // The scroll area takes ownership of content_, which was made without a parent. Later steps keep
  // adding to column_ inside it.
  scroll_->setWidget(content_);
  // A click on the page gives it F5; Tab goes from control to control.
  setFocusPolicy(Qt::ClickFocus);
  // The rest costs several times the above under a style sheet: built in the events after,
  // the chips in one and the figures' widgets in the next, while the queries run, so that
  // opening the tab never holds the UI thread long.
  QMetaObject::invokeMethod(this, &StatsScreen::buildChips, Qt::QueuedConnection);
}

// Runs from the event loop after construction, so a load may already have finished. If the screen
// is destroyed first, Qt drops the queued call.
void StatsScreen::buildChips() {
  const AppLocalizations& t = l10n();
  // Period chips, scrolling sideways when narrow (with arrows for the mouse).
  QScrollArea* chipScroll = nullptr;
  // The lambda writes to a local captured by reference, so it has to run inside this constructor
  // call; chipScroll is dereferenced further down.
  auto* chipRail = new HorizontalScrollArrows(
      [&chipScroll](QWidget* parent) -> QAbstractScrollArea* {
        chipScroll = new QScrollArea(parent);
        chipScroll->setFrameShape(QFrame::NoFrame);
        chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipScroll->setWidgetResizable(true);
        return chipScroll;
      },
      0.8, std::nullopt, content_);
  auto* chipBox = new QWidget;
  auto* chipRow = new QHBoxLayout(chipBox);
  chipRow->setContentsMargins(16, 8, 16, 0);
  chipRow->setSpacing(8);
  // These objects supply only the label and key of each chip. Their windows are not kept, because
  // the click handler makes a new period.
  const QList<StatsPeriod> presets = {StatsPeriod::days(7), StatsPeriod::days(30),
                                      StatsPeriod::thisYear(), StatsPeriod::allTime()};
  for (const StatsPeriod& p : presets) {
    auto* chip = new Chip(p.label(t), chipBox);
    chip->setCompact(false);
    chip->setProperty("periodKey", p.key);
    const QString key = p.key;
    connect(chip, &Chip::clicked, this, [this, key] {
      // Built at the moment of choosing: "last 7 days" counts back from now.
      if (key == QLatin1String("d7")) loader_->setPeriod(StatsPeriod::days(7));
      // Each preset needs its own branch here: one added to the list above without it would give a
      // chip that does nothing when clicked.
      if (key == QLatin1String("d30")) loader_->setPeriod(StatsPeriod::days(30));
      if (key == QLatin1String("year")) loader_->setPeriod(StatsPeriod::thisYear());
      if (key == QLatin1String("all")) loader_->setPeriod(StatsPeriod::allTime());
    });
    chips_ << chip;
    chipRow->addWidget(chip);
  }
  pickerChip_ = new Chip(t.statsByMonthOrYear(), chipBox);
  pickerChip_->setCompact(false);
  connect(pickerChip_, &Chip::clicked, this, [this] { pickMonthOrYear(); });
  chipRow->addWidget(pickerChip_);
  chipRow->addStretch(1);
  chipScroll->setWidget(chipBox);
  chipScroll->viewport()->setAutoFillBackground(false);
  // The height is fixed from the finished row, so this has to come after all chips are added; the
  // 4 pixels are slack beyond the row's own hint.
  chipRail->setFixedHeight(chipBox->sizeHint().height() + 4);
  // Position 0 puts the chips above the spinner and the notice, which are already in the column.
  column_->insertWidget(0, chipRail);

  refreshView();
  // Queued from here and not from build(), so the figures always come after the chips and other
  // events can be handled in between.
  QMetaObject::invokeMethod(this, &StatsScreen::buildFigures, Qt::QueuedConnection);
}

// Sets overview_ first, which is the mark refreshView uses to tell that all of these widgets
// exist. Nothing in this method may therefore call refreshView or return to the event loop before
// the last member is set.
void StatsScreen::buildFigures() {
  const AppLocalizations& t = l10n();
  const ColorScheme& cs = Theme::current();
  overview_ = new QWidget(content_);
  auto* ov = new QVBoxLayout(overview_);
  ov->setContentsMargins(0, 0, 0, 0);
  ov->setSpacing(0);
  // refreshView fills these by index: plays, tracks, artists, albums. Reordering the cards means
  // reordering the values there.
  totals_ = {new StatCard(t.statsPlaysLabel()), new StatCard(t.statsTracksLabel()),
             new StatCard(t.statsArtistsLabel()), new StatCard(t.statsAlbumsLabel())};
  ov->addWidget(cardRow(totals_, QMargins(16, 16, 16, 0), overview_));
  listenCard_ = new StatCard(t.statsListenTime());
  listenRow_ = cardRow({listenCard_}, QMargins(16, 8, 16, 0), overview_);
  ov->addWidget(listenRow_);
  chartRow_ = new QWidget(overview_);
  {
    auto* l = new QVBoxLayout(chartRow_);
    l->setContentsMargins(16, 16, 16, 0);
    chart_ = new StatsBarChart(chartRow_);
    l->addWidget(chart_);
    // Taps go straight to the loader, which holds the drill; the screen keeps no copy and reads it
    // back in refreshView.
    connect(chart_, &StatsBarChart::barTapped, loader_, &StatsLoader::onBarTap);
  }
  ov->addWidget(chartRow_);
  drillRow_ = new QWidget(overview_);
  {
    auto* l = new QHBoxLayout(drillRow_);
    l->setContentsMargins(16, 8, 16, 0);
    drillChip_ = new Chip(QString(), drillRow_);
    drillChip_->setDeletable(true);
    drillChip_->setSelected(true);
    // The chip's body and its delete button do the same thing: both end the drill-down.
    connect(drillChip_, &Chip::clicked, loader_, &StatsLoader::clearDrill);
    connect(drillChip_, &Chip::deleteClicked, loader_, &StatsLoader::clearDrill);
    l->addWidget(drillChip_);
    l->addStretch(1);
  }
  ov->addWidget(drillRow_);
  noPlays_ = new QWidget(overview_);
  {
    auto* l = new QVBoxLayout(noPlays_);
    l->setContentsMargins(48, 48, 48, 48);
    l->setSpacing(12);
    l->addWidget(pageIcon(pageglyphs::kStats, cs.onSurfaceVariant, 64, noPlays_));
    auto* text = new QLabel(t.statsNoPlaysInPeriod(), noPlays_);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(cs.onSurfaceVariant)));
    l->addWidget(text);
  }
  ov->addWidget(noPlays_);
  // Every holder starts hidden and gets its layout before buildSection, which fetches that layout
  // again. refreshView shows a holder once it has rows.
  for (int i = 0; i < 6; ++i) {
    Section& section = sections_[i];
    section.holder = new QWidget(overview_);
    auto* l = new QVBoxLayout(section.holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    section.holder->hide();
    ov->addWidget(section.holder);
    buildSection(i);
  }
  column_->addWidget(overview_);

  library_ = new QWidget(content_);
  {
    auto* l = new QVBoxLayout(library_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(statsPlainHeader(t.navLibrary(), library_));
    // Same order as the values array at the end of refreshView. The first three cards form the
    // upper row and the last two the lower one.
    libraryCards_ = {new StatCard(t.statsTracksLabel()), new StatCard(t.libraryFavorites()),
                     new StatCard(t.accountStatPlaylists()), new StatCard(t.statsAlbumsLabel()),
                     new StatCard(t.statsArtistsLabel())};
    l->addWidget(cardRow(libraryCards_.mid(0, 3), QMargins(16, 4, 16, 0), library_));
    l->addWidget(cardRow(libraryCards_.mid(3, 2), QMargins(16, 8, 16, 0), library_));
  }
  column_->addWidget(library_);
  footprint_ = new QWidget(content_);
  footprint_->setObjectName(QStringLiteral("stats-footprint"));
  {
    auto* l = new QVBoxLayout(footprint_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(statsPlainHeader(t.statsLocalFilesSection(), footprint_));
    filesCard_ = new StatCard(t.statsFilesLabel());
    spaceCard_ = new StatCard(t.statsSpaceLabel());
    footprintCards_ = cardRow({filesCard_, spaceCard_}, QMargins(16, 4, 16, 0), footprint_);
    l->addWidget(footprintCards_);
    // Measuring the files takes a moment: the section says it is on its way, never shows
    // cards without figures.
    footprintSpinner_ = new QWidget(footprint_);
    footprintSpinner_->setObjectName(QStringLiteral("stats-footprint-loading"));
    auto* sl = new QHBoxLayout(footprintSpinner_);
    sl->setContentsMargins(16, 8, 16, 8);
    sl->addWidget(new Spinner(24, 3.0, footprintSpinner_));
    sl->addStretch(1);
    l->addWidget(footprintSpinner_);
  }
  column_->addWidget(footprint_);
  column_->addStretch(1);
  // Fills the new widgets from whatever has arrived meanwhile, both figures and footprint; without
  // it they would wait for the next change.
  refreshView();
}

// Expects sections_[i].holder to have a QVBoxLayout already, as the cast is unchecked. Indexes 0
// to 2 get a header that opens the full list and rows that react; 3 to 5 get a plain header and
// passive rows.
void StatsScreen::buildSection(int i) {
  const AppLocalizations& t = l10n();
  const QString headers[6] = {t.statsTopTracks(), t.statsTopAlbums(), t.statsTopArtists(),
                              t.statsByCollection(), t.statsByFormat(), t.statsByEngine()};
  Section& s = sections_[i];
  auto* l = static_cast<QVBoxLayout*>(s.holder->layout());
  s.header = i < 3 ? statsSectionHeader(headers[i], [this, i] { seeAll(i); }, s.holder)
                   : statsPlainHeader(headers[i], s.holder);
  l->addWidget(s.header);
  s.list = addRowList(s.holder, l, &s.model);
  if (i < 3) {
    connect(s.list, &QListView::clicked, this,
            [this, i](const QModelIndex& index) { activateRow(i, index.row()); });
    connect(s.list, &QListView::activated, this,
            [this, i](const QModelIndex& index) { activateRow(i, index.row()); });
    rowkeys::install(s.list, [this, i](const QModelIndex& index) { activateRow(i, index.row()); });
  }
}

// Returns the list and hands the model back through the pointer argument. Model and delegate are
// children of the list and go with it. When artwork arrives only the viewport is repainted, since
// the rows themselves have not changed.
FitListView* StatsScreen::addRowList(QWidget* parent, QVBoxLayout* col, StatsRowsModel** model) {
  auto* list = new FitListView(parent);
  *model = new StatsRowsModel(list);
  auto* delegate = new StatsRowDelegate(*model, list);
  list->setItemDelegate(delegate);
  list->setModel(*model);
  QPointer<FitListView> view(list);
  connect(delegate->images(), &ArtworkListImages::updated, list, [view] {
    if (view) view->viewport()->update();
  });
  col->addWidget(list);
  return list;
}

// False until the deferred widgets are built, until the loader has figures, and while the spinner
// covers a change of period.
bool StatsScreen::figuresShown() const {
  return overview_ && loader_->figures().has_value() && !spinner_->isVisible();
}

// Safe to call at any stage of building and as often as needed: it derives everything from the
// loader and the footprint members and starts no work itself.
void StatsScreen::refreshView() {
  const AppLocalizations& t = l10n();
  const StatsLoader& l = *loader_;
  // Chips: a preset is selected when it is the period; a picked month or year shows on the
  // fifth chip.
  for (Chip* c : chips_) c->setSelected(c->property("periodKey").toString() == l.period().key);
  // A month or year picked in the sheet is not a preset, so its label replaces the generic text on
  // the picker chip, and choosing a preset brings that text back.
  const bool picked = !l.period().isPreset();
  if (pickerChip_) {
    pickerChip_->setSelected(picked);
    pickerChip_->setLabel(picked ? l.period().label(t) : t.statsByMonthOrYear());
  }
  // A library that cannot be read is said in place of the figures that will not come.
  const bool current = l.figuresCurrent();
  // A failed load counts only when there are no current figures; if there are, they stay on the
  // page and the notice stays hidden.
  const bool unreadable = l.failed() && !current;
  if (unreadable) unavailable_->describe(db_);
  unavailable_->setVisible(unreadable);
  // Also a guard: library_, footprint_, the rows and several cards have no initial value in the
  // header and may not be read before buildFigures has set them.
  if (!overview_) {  // until the figures' widgets are built the spinner stands for them
    spinner_->setVisible(!unreadable);
    return;
  }
  // Loading shows the header with the spinner, ready shows it with the cards, failed hides the
  // whole section.
  footprint_->setVisible(footprintState_ != FootprintState::failed);
  footprintCards_->setVisible(footprintState_ == FootprintState::ready);
  footprintSpinner_->setVisible(footprintState_ == FootprintState::loading);
  if (footprintValue_) {
    filesCard_->setValue(statsNumber(footprintValue_->first));
    spaceCard_->setValue(formatStatsBytes(footprintValue_->second));
  }

  const std::optional<StatsFigures>& f = l.figures();
  // Figures of the period before never stand under the chip of another: while it loads,
  // the spinner takes their place, as tall as they were so the page does not jump.
  if (!current && overview_->isVisible())
    spinner_->setMinimumHeight(std::max(kSpinnerHeight, overview_->height()));
  else if (current)
    spinner_->setMinimumHeight(kSpinnerHeight);
  // Spinner, notice and figures exclude one another: current figures show overview_, an unreadable
  // library the notice, anything else the spinner.
  spinner_->setVisible(!current && !unreadable);
  overview_->setVisible(current);
  // Depends on figures existing, not on their being current, so the library's size can stay while
  // another period loads.
  library_->setVisible(f.has_value());
  if (!f) return;
  const StatsOverview& o = f->overview;
  totals_[0]->setValue(statsNumber(o.plays));
  totals_[1]->setValue(statsNumber(o.tracks));
  totals_[2]->setValue(statsNumber(o.artists));
  totals_[3]->setValue(statsNumber(o.albums));
  // Below 60000 ms, one full minute, the row is hidden rather than showing a dash.
  listenRow_->setVisible(o.listenedMs >= 60000);
  listenCard_->setValue(formatListenTime(o.listenedMs));
  // Tests the raw points, because filledTimeline would add zero buckets and a period without plays
  // would then get an empty chart.
  chartRow_->setVisible(!f->timeline.isEmpty());
  // The timeline spans the chosen period even during a drill-down. The drilled bar is found by its
  // label: key "D2024-03-05" gives "2024-03-05".
  chart_->setData(filledTimeline(f->timeline, l.period()), l.period().monthly,
                  l.drill() ? l.drill()->barLabel() : QString());
  drillRow_->setVisible(l.drill().has_value());
  if (l.drill()) drillChip_->setLabel(l.drill()->label(t));
  noPlays_->setVisible(o.plays == 0);
  // Must follow SectionIndex, as the loop below pairs rows[i] with sections_[i].
  const QList<QList<StatsRow>> rows = {
      StatsRowsModel::trackRows(f->topTracks),         StatsRowsModel::groupRows(f->topAlbums, true),
      StatsRowsModel::groupRows(f->topArtists, false), StatsRowsModel::keyRows(f->byCollection, false),
      StatsRowsModel::keyRows(f->byFormat, true),      StatsRowsModel::keyRows(f->byEngine, false)};
  for (int i = 0; i < 6; ++i) {
    Section& section = sections_[i];
    section.model->setRows(rows[i]);
    // The holder contains header and list, so an empty section disappears together with its
    // heading.
    section.holder->setVisible(!rows[i].isEmpty());
  }
  const LibraryOverview& lib = f->library;
  const qint64 values[5] = {lib.tracks, lib.favourites, lib.playlists, lib.albums, lib.artists};
  for (int i = 0; i < 5; ++i) libraryCards_[i]->setValue(statsNumber(values[i]));
}

// Called without being awaited, from the constructor and after each refresh. The result is kept in
// members because it may arrive before the cards exist; first is the number of files, second their
// bytes.
QCoro::Task<void> StatsScreen::loadFootprint() {
  QPointer<StatsScreen> self(this);
  try {
    auto measuring = QuavenDb::localAudioFootprint();
    const QPair<qint64, qint64> fp = co_await std::move(measuring);
    if (!self) co_return;
    footprintValue_ = fp;
    footprintState_ = FootprintState::ready;
    refreshView();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[stats] footprint: ") + QString::fromUtf8(e.what()));
    // Nothing to show: the section goes rather than wait.
    if (!self) co_return;
    // A failure after an earlier success keeps the old figures and the ready state; only a first
    // measurement that fails removes the section.
    if (!footprintValue_) footprintState_ = FootprintState::failed;
    refreshView();
  }
}

// Syncs first so that the load after it sees what the sync brought in. The button stays disabled
// across both waits.
QCoro::Task<void> StatsScreen::refreshNow() {
  QPointer<StatsScreen> self(this);
  refresh_->setEnabled(false);
  if (SyncService* sync = app_ ? app_->sync : nullptr) {
    try {
      auto syncing = sync->syncNow();
      co_await std::move(syncing);
    } catch (const std::exception& e) {
      // A failed sync is only logged, and the figures are still reloaded from the local database.
      logLine(logScreens(), QStringLiteral("[stats] sync: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
  }
  auto loading = loader_->load();
  co_await std::move(loading);
  if (!self) co_return;
  // Not awaited: the button comes back without waiting for the files to be measured.
  loadFootprint();
  refresh_->setEnabled(true);
}

void StatsScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F5) {
    refreshNow();
    return;
  }
  // Other keys go to the base class, which lets them travel on to the parent widgets.
  QWidget::keyPressEvent(e);
}

// Title and window both come from effective(), not from the period() used by chips and timeline,
// so the list opened matches its heading. The window is worked out at the click and handed to the
// page by value.
void StatsScreen::seeAll(int which) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const AppLocalizations& t = l10n();
  const StatsPeriod& p = loader_->effective();
  StatsListPage::Query q;
  q.window = p.window();
  q.merged = loader_->merged();
  QString title;
  if (which == kTracks) {
    q.kind = StatsListPage::Kind::Tracks;
    title = t.statsTopTracksIn(p.label(t));
  } else if (which == kAlbums) {
    q.kind = StatsListPage::Kind::Albums;
    title = t.statsTopAlbumsIn(p.label(t));
  } else {
    q.kind = StatsListPage::Kind::Artists;
    title = t.statsTopArtistsIn(p.label(t));
  }
  nav->push(new StatsListPage(title, q, app_, db_));
}

// Row numbers are looked up in the loader's present figures, hence the size checks for albums and
// artists. An artist opens a list of tracks limited to that artist's key over the same window; the
// last three sections have no branch.
void StatsScreen::activateRow(int section, int row) {
  const std::optional<StatsFigures>& f = loader_->figures();
  if (!f) return;
  if (section == kTracks) {
    playStatTrack(this, f->topTracks, row, app_);
  } else if (section == kAlbums) {
    if (row < f->topAlbums.size()) openStatAlbum(this, f->topAlbums.at(row), albums_);
  } else if (section == kArtists && row < f->topArtists.size()) {
    if (Navigator* nav = Navigator::of(this)) {
      StatsListPage::Query q;
      q.kind = StatsListPage::Kind::Tracks;
      q.window = loader_->effective().window();
      q.merged = loader_->merged();
      q.artist = f->topArtists.at(row).key;
      nav->push(new StatsListPage(f->topArtists.at(row).label, q, app_, db_));
    }
  }
}

// Offers the months the loader reports and the years derived from them. If the query fails or
// finds none, months is empty and no sheet opens.
QCoro::Task<void> StatsScreen::pickMonthOrYear() {
  QPointer<StatsScreen> self(this);
  auto asking = loader_->months();
  QStringList months;
  try {
    months = co_await std::move(asking);
  } catch (const std::exception&) {
  }
  if (!self || months.isEmpty()) co_return;
  QStringList years;
  for (const QString& m : months)
    if (!years.contains(m.left(4))) years << m.left(4);
  // Four-digit years sort correctly as text, so "2024" comes before "2023". The list was collected
  // without repeats: "2024-03" and "2024-01" give one "2024".
  std::sort(years.begin(), years.end(), std::greater<>());
  const AppLocalizations& t = l10n();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(8);
  col->addWidget(pickerHeading(t.statsByYear(), content));
  auto* yearBox = new QWidget(content);
  auto* flow = new FlowLayout(yearBox, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const QString& y : years) {
    auto* chip = new Chip(y, yearBox);
    chip->setCompact(false);
    // The answer is a kind letter plus the value, "y2024" here and "m2024-03" for the month rows.
    // The letter is what tells them apart once the sheet closes.
    QObject::connect(chip, &Chip::clicked, chip, [chip, y] {
      if (ModalSheet* s = ModalSheet::of(chip)) s->finish(QStringLiteral("y") + y);
    });
    flow->addWidget(chip);
  }
  col->addWidget(yearBox);
  col->addSpacing(8);
  col->addWidget(pickerHeading(t.statsByMonth(), content));
  for (const QString& m : months) {
    auto* row = new ListRow(statsMonthLabel(m), content);
    QObject::connect(row, &ListRow::clicked, row, [row, m] {
      if (ModalSheet* s = ModalSheet::of(row)) s->finish(QStringLiteral("m") + m);
    });
    col->addWidget(row);
  }
  QFuture<QVariant> answer = ModalSheet::ask(this, scrollingSheetContent(content));
  const QVariant v = co_await answer;
  // An invalid value means that nothing was chosen, and the period stays as it was. The screen may
  // also have gone while the sheet was open.
  if (!self || !v.isValid()) co_return;
  // The first letter selects the kind and mid(1) removes it: "m2024-03" becomes month("2024-03").
  const QString key = v.toString();
  if (key.startsWith(QLatin1Char('y')))
    loader_->setPeriod(StatsPeriod::year(key.mid(1)));
  else if (key.startsWith(QLatin1Char('m')))
    loader_->setPeriod(StatsPeriod::month(key.mid(1)));
}
