/*
 * Builds the horizontal rails of Home: rows become RailItems, a RailSection frames them under a
 * header, and each rail loads, shows and opens its own content. The catalogue and local rails
 * follow one path: load() awaits the rows, stores them if no newer load has begun, and rebuild()
 * turns them into items and picks the visible body. A card reports only its index, so the stored
 * rows and the items on show must stay in the same order.
 */
#include "screens/home_rails.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "screens/featured_texts.h"
#include "screens/home_refresh.h"
#include "blocks/play_choice_sheet.h"
#include "blocks/song_tile.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

void logFailure(const QString& what, const std::exception& e) {
  logLine(logScreens(), QStringLiteral("[home] ") + what + QStringLiteral(" failed: ") +
                            QString::fromUtf8(e.what()));
}

// Rails append this after their last row, so its index equals the row count; the activation
// handlers rely on that.
RailItem seeAllItem() {
  RailItem item;
  item.key = QStringLiteral("see-all");
  item.seeAll = true;
  return item;
}

}  // namespace

// ---------------------------------------------------------------- items

RailItem songRailItem(const SearchResult& row) {
  RailItem item;
  // The subsong suffix keeps several subsongs of one file apart, as in "42#3". An album row uses
  // its album id, or the song id when it has none.
  item.key = (row.isAlbum ? row.albumId.value_or(row.songId) : row.songId) + QLatin1Char('#') +
             QString::number(row.subsongIdx);
  item.title = row.displayTitle();
  const QString album = row.album.value_or(QString());
  // The artist comes first, then the album unless it would only repeat the title, then the name of
  // the collection.
  if (!row.artistLabel().isEmpty())
    item.subtitle = row.artistLabel();
  else if (!album.isEmpty() && album != item.title)
    item.subtitle = album;
  else
    item.subtitle = QuavenDb::collectionLabel(row.collection);
  item.art = songArtworkRef(row);
  return item;
}

RailItem trackRailItem(const TrackStat& stat) {
  const TrackRecord& t = stat.track;
  RailItem item;
  // A track without an id is identified by its file path and subsong index.
  item.key = t.id.isEmpty() ? t.filePath + QLatin1Char('#') + QString::number(t.subsongIdx) : t.id;
  item.title = t.displayTitle();
  item.subtitle = l10n().homePlaysCount(stat.plays);
  item.art.url = t.artworkUrl.value_or(QString());
  item.art.album = t.metaAlbum.value_or(QString());
  item.art.localFilePath = t.filePath;
  item.art.fileName = t.formatExt.value_or(t.filePath);
  item.art.platformName = t.platformName.value_or(QString());
  return item;
}

RailItem recentRailItem(const RecentEntry& e) {
  RailItem item;
  // The prefix keeps an album and a track with equal keys apart.
  item.key = (e.isAlbum ? QStringLiteral("a|") : QStringLiteral("t|")) + e.key;
  item.title = e.label;
  item.subtitle = e.artist.value_or(QString());
  item.art.url = e.artworkUrl.value_or(QString());
  item.art.album = e.albumName.value_or(QString());
  // For an album the file path is not given as the artwork's local file.
  if (!e.isAlbum) item.art.localFilePath = e.filePath;
  item.art.fileName = e.formatExt.value_or(e.filePath);
  item.art.platformName = e.platformName.value_or(QString());
  item.albumBadge = e.isAlbum;
  item.star = e.isFavorite;
  item.localBadge = e.isLocal();
  return item;
}

// ---------------------------------------------------------------- picker

namespace {
// keyPressEvent() uses int(period_) as an index into this array, so its order has to match the
// enum's values.
constexpr TrendPeriod kPeriods[] = {TrendPeriod::D7, TrendPeriod::D30, TrendPeriod::D90};
constexpr int kLabelPad = 8, kLabelGap = 2, kLabelHeight = 20;
}  // namespace

TrendPeriodPicker::TrendPeriodPicker(TrendPeriod period, QWidget* parent)
    : QWidget(parent), period_(period) {
  setFocusPolicy(Qt::TabFocus);
  a11y::setRole(this, QAccessible::ComboBox);
  setAccessibleName(l10n().homeTrending());
  setPeriod(period);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TrendPeriodPicker::labelFont(bool chosen) const {
  QFont f = font();
  f.setPixelSize(11);
  f.setWeight(chosen ? QFont::Bold : QFont::Normal);
  return f;
}

// Adds up widths from the left: texts 14 and 20 pixels wide give labels of 30 and 36, the first at
// 0 and the second at 30 + 2 = 32. Painting and clicks both use these rectangles, so they agree.
QRect TrendPeriodPicker::labelRect(TrendPeriod p) const {
  int x = 0;
  for (TrendPeriod q : kPeriods) {
    // Widths as if bold, so that choosing never moves the labels.
    const int w = QFontMetrics(labelFont(true)).horizontalAdvance(trendPeriodLabel(q)) + 2 * kLabelPad;
    if (q == p) return QRect(x, (height() - kLabelHeight) / 2, w, kLabelHeight);
    x += w + kLabelGap;
  }
  return {};
}

QSize TrendPeriodPicker::sizeHint() const {
  // Starting at minus one gap cancels the gap added after the last label: three labels of 30 give
  // -2 + 3 * 32 = 94.
  int w = -kLabelGap;
  for (TrendPeriod q : kPeriods)
    w += QFontMetrics(labelFont(true)).horizontalAdvance(trendPeriodLabel(q)) + 2 * kLabelPad +
         kLabelGap;
  return {w, kLabelHeight + 4};
}

// Repaints and tells assistive tools, but does not emit chosen(), so an owner can call it from its
// own handler without a loop.
void TrendPeriodPicker::setPeriod(TrendPeriod p) {
  period_ = p;
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, int(p));
    QAccessible::updateAccessibility(&event);
  }
}

QString TrendPeriodPicker::accessibleValueText() const { return trendPeriodLabel(period_); }

void TrendPeriodPicker::setAccessibleValue(double index) {
  // The fraction is cut off and an index outside the three periods is ignored: 2.7 picks the last
  // one, 3 does nothing.
  const int i = int(index);
  if (i >= 0 && i < 3) choose(kPeriods[i]);
}

// The way in for mouse, keyboard and assistive tools. Choosing the current period again emits
// nothing, so it causes no reload.
void TrendPeriodPicker::choose(TrendPeriod p) {
  if (p == period_) return;
  setPeriod(p);
  emit chosen(p);
}

void TrendPeriodPicker::paintEvent(QPaintEvent*) {
  const ColorScheme& s = Theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (TrendPeriod q : kPeriods) {
    const QRect r = labelRect(q);
    const bool on = q == period_;
    if (on) {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(s.primary, 0.16));
      p.drawRoundedRect(r, 10, 10);
    }
    if (hasFocus() && on) {
      p.setPen(QPen(s.primary, 1));
      p.setBrush(Qt::NoBrush);
      // Half a pixel inwards, so that the one pixel outline lies within the label's rectangle.
      p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    p.setFont(labelFont(on));
    p.setPen(on ? s.primary : s.onSurfaceVariant);
    p.drawText(r, Qt::AlignCenter, trendPeriodLabel(q));
  }
}

void TrendPeriodPicker::mouseReleaseEvent(QMouseEvent* e) {
  // The labels do not overlap, so at most one matches; a release in the gap between two chooses
  // nothing.
  for (TrendPeriod q : kPeriods)
    if (labelRect(q).contains(e->position().toPoint())) choose(q);
}

void TrendPeriodPicker::keyPressEvent(QKeyEvent* e) {
  // There is no wrap-around: Left on the first period and Right on the last go on to QWidget like
  // any unhandled key.
  const int i = int(period_);
  if (e->key() == Qt::Key_Left && i > 0)
    choose(kPeriods[i - 1]);
  else if (e->key() == Qt::Key_Right && i < 2)
    choose(kPeriods[i + 1]);
  else
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------- section frame

RailSection::RailSection(const QString& title, QWidget* parent) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* header = new QWidget(this);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(16, 18, 12, 8);
  hl->setSpacing(8);
  title_ = new QLabel(title, header);
  title_->setTextFormat(Qt::PlainText);
  QFont bold = title_->font();
  bold.setWeight(QFont::Bold);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title_->setFont(bold);
  hl->addWidget(title_, 1);
  column_->addWidget(header);
  rail_ = new RailView(this);
  rail_->setAccessibleName(title);
  // The rail and the whole section stay hidden until showBody() is first called with something to
  // show.
  rail_->hide();
  hide();
}

void RailSection::setTrailing(QWidget* w) {
  // The cast relies on the constructor having given the title's parent a QHBoxLayout. The title
  // has the stretch, so the widget ends up at the right edge.
  static_cast<QHBoxLayout*>(title_->parentWidget()->layout())->addWidget(w);
  // The header comes before the rail it heads (and filters).
  QWidget::setTabOrder(w, rail_);
}

TrendPeriodPicker* RailSection::addPeriodPicker(std::function<void(TrendPeriod)> onChosen) {
  auto* picker = new TrendPeriodPicker(storedTrendPeriod(), this);
  setTrailing(picker);
  // The lambda keeps its own copy of onChosen. It runs on the user's choices only, as setPeriod()
  // on the picker emits nothing.
  connect(picker, &TrendPeriodPicker::chosen, this, [onChosen](TrendPeriod p) {
    onChosen(p);
    storeTrendPeriod(p);
  });
  return picker;
}

void RailSection::setNote(const QString& text) {
  // The label is made on first use and starts hidden; setting a text does not show it,
  // showBody(Body::Note) does.
  if (!note_) {
    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setContentsMargins(16, 4, 16, 4);
    QPalette pal = note_->palette();
    pal.setColor(QPalette::WindowText, Theme::current().onSurfaceVariant);
    note_->setPalette(pal);
    note_->hide();
    column_->addWidget(note_);
  }
  note_->setText(text);
}

// Each body is built when first needed and afterwards only shown or hidden, so at most one is
// visible. Body::Hidden takes the header away as well.
void RailSection::showBody(Body body) {
  if (body == Body::Rail && !arrows_) {
    rail_->show();
    arrows_ = new HorizontalScrollArrows([this](QWidget*) { return rail_; }, 0.8, 55.0 + 6, this);
    arrows_->setFixedHeight(RailView::kHeight);
    // Index 1 is right below the header, ahead of a note or spinner that may have been added
    // earlier.
    column_->insertWidget(1, arrows_);
  }
  if (body == Body::Loading && !spinner_) {
    spinner_ = new QWidget(this);
    auto* sl = new QHBoxLayout(spinner_);
    sl->setContentsMargins(16, 4, 16, 8);
    sl->addWidget(new Spinner(22, 2.0, spinner_));
    sl->addStretch();
    column_->addWidget(spinner_);
  }
  if (arrows_) arrows_->setVisible(body == Body::Rail);
  if (spinner_) spinner_->setVisible(body == Body::Loading);
  if (note_) note_->setVisible(body == Body::Note);
  setVisible(body != Body::Hidden);
}

// ---------------------------------------------------------------- recently played

RecentsRail::RecentsRail(QWidget* parent) : RailSection(l10n().recentlyPlayed(), parent) {
  setNote(l10n().noRecentTracks());
  // Until the first entries arrive the rail shows its note.
  showBody(Body::Note);
  connect(rail(), &RailView::activated, this, [this](int i) {
    if (i >= 0 && i < entries_.size()) emit tapped(entries_[i]);
  });
}

// Compares the old and new lists by their keys in order and by their stars. Equal lists leave the
// rail untouched, changed keys slide to the new order, and the very first call always fills the
// rail without a slide.
void RecentsRail::setEntries(const QList<RecentEntry>& entries) {
  const auto keysOf = [](const QList<RecentEntry>& list) {
    QStringList keys, stars;
    for (const RecentEntry& e : list) {
      // The same prefixes as in recentRailItem(), so an album replaced by a track with the same
      // key counts as a change.
      keys << (e.isAlbum ? QStringLiteral("a|") : QStringLiteral("t|")) + e.key;
      stars << (e.isFavorite ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return std::pair(keys.join(QLatin1Char('\n')), stars.join(QString()));
  };
  const auto [oldKeys, oldStars] = keysOf(entries_);
  const auto [newKeys, newStars] = keysOf(entries);
  const bool changedKeys = oldKeys != newKeys;
  if (!first_ && !changedKeys && oldStars == newStars) return;
  entries_ = entries;
  QList<RailItem> items;
  for (const RecentEntry& e : entries) items << recentRailItem(e);
  if (entries.isEmpty()) {
    rail()->setItems({});
    showEmpty();
  } else {
    showBody(Body::Rail);
    if (first_ || !changedKeys)
      rail()->setItems(items);  // a favourite toggled: no slide
    else
      rail()->animateTo(items);
  }
  first_ = false;
}

void RecentsRail::setHistoryUnreadable(bool unreadable) {
  // Kept even while entries are shown, because a later empty list asks for it in showEmpty().
  unreadable_ = unreadable;
  if (entries_.isEmpty()) showEmpty();
}

// When the history cannot be read the rail disappears instead of claiming that nothing was played.
void RecentsRail::showEmpty() { showBody(unreadable_ ? Body::Hidden : Body::Note); }

// ---------------------------------------------------------------- featured

FeaturedRail::FeaturedRail(const QString& title, PlaySlot play, OpenSeries openSeries,
                           QWidget* parent)
    : RailSection(title, parent),
      play_(std::move(play)),
      openSeries_(std::move(openSeries)),
      generation_(HomeRefresh::instance().generation()) {
  connect(&HomeRefresh::instance(), &HomeRefresh::bumped, this, [this](quint64 g) {
    // The generation was noted at construction, so only a bump to a different one loads again.
    if (g == generation_) return;
    generation_ = g;
    load();
  });
  connect(rail(), &RailView::activated, this, &FeaturedRail::openCard);
  // The first load starts once the page is built: building stays one short step.
  QMetaObject::invokeMethod(this, &FeaturedRail::followLanguage, Qt::QueuedConnection);
}

FeaturedRail::~FeaturedRail() {
  // load() reports its results under this object's pointer, so the pointer is withdrawn before the
  // rail goes. There may be no HomeRefresh left by then.
  if (HomeRefresh* refresh = HomeRefresh::current()) refresh->forget(this);
}

void FeaturedRail::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) followLanguage();
  RailSection::changeEvent(e);
}

void FeaturedRail::followLanguage() {
  const QString code = featuredLanguageCode(l10n().localeName());
  // A language change that leads to the same code does not ask the service again.
  if (code == language_) return;
  language_ = code;
  load();
}

QCoro::Task<void> FeaturedRail::load() {
  // Marks this call as the newest. If load 1 ends after load 2 has begun, its serial is 1 against
  // 2 and its list is dropped.
  const quint64 serial = ++serial_;
  // Reads as null once the rail is destroyed during a wait, so it is tested after each one before
  // any member is touched.
  QPointer<FeaturedRail> self(this);
  QList<FeaturedSlot> members;
  bool failed = false;
  try {
    auto listing = QuavenDb::listFeatured(language_);
    members = co_await listing;
  } catch (const std::exception& e) {
    logFailure(QStringLiteral("featured list"), e);
    failed = true;
  }
  if (!self) co_return;
  HomeRefresh::instance().reportResult(this, failed);
  // The community playlists are an extra: if they fail, that is logged and the featured list is
  // still shown. If the featured list itself failed they are not asked for, and the rail ends up
  // empty and hidden.
  if (!failed) {
    try {
      PlaylistListFilters f;
      f.source = QStringLiteral("user");
      f.onlyPublic = true;
      f.excludeMine = false;
      f.sortBy = QStringLiteral("recent");
      auto listing = QuavenDb::listPlaylists(8, f);
      const QList<Playlist> playlists = co_await listing;
      for (const Playlist& p : playlists) members << communitySlot(p);
    } catch (const std::exception& e) {
      logFailure(QStringLiteral("community playlists"), e);
    }
    if (!self) co_return;
  }
  if (serial != serial_) co_return;  // a newer load holds the rail
  slots_ = members;
  rebuild();
}

// Makes one card per section in the same order, because openCard() uses the card's index to look
// up sections_.
void FeaturedRail::rebuild() {
  const AppLocalizations& t = l10n();
  sections_ = featuredSections(slots_);
  QList<RailItem> items;
  for (const QList<FeaturedSlot>& section : sections_) {
    const FeaturedSlot& s = section.first();
    RailItem item;
    // The position at the end keeps keys distinct when a slot occurs twice: an ungrouped playlist
    // 7 in third place gives "playlist:7::2".
    item.key = s.kind + QLatin1Char(':') + s.id + QLatin1Char(':') + s.groupKey.value_or(QString()) +
               QLatin1Char(':') + QString::number(items.size());
    item.art.url = s.artworkUrl.value_or(QString());
    // A group key makes a group card even when the section has a single slot. Without one the
    // slot's own name is shown, with its author if known and the reason text otherwise.
    if (!s.groupKey.value_or(QString()).isEmpty()) {
      item.title = isCommunitySlot(s) ? t.featuredCommunityTitle() : featuredGroupLabel(s);
      item.subtitle = t.featuredGroupCount(section.size());
    } else {
      item.title = s.name;
      item.subtitle = s.owner && !s.owner->isEmpty() ? t.playlistByAuthor(*s.owner)
                                                     : featuredReasonText(s);
      item.subtitleScrolls = true;
    }
    items << item;
  }
  rail()->setItems(items);
  showBody(items.isEmpty() ? Body::Hidden : Body::Rail);
}

void FeaturedRail::openCard(int index) {
  if (index < 0 || index >= sections_.size()) return;
  const QList<FeaturedSlot>& section = sections_[index];
  const FeaturedSlot& s = section.first();
  // A slot of its own is played directly, while a group opens as a series with all its slots. The
  // community group has a fixed title and passes no reason text.
  if (s.groupKey.value_or(QString()).isEmpty()) {
    if (play_) play_(this, s);
    return;
  }
  const bool community = isCommunitySlot(s);
  if (openSeries_)
    openSeries_(this, community ? l10n().featuredCommunityTitle() : featuredGroupLabel(s),
                community ? QString() : featuredGroupReasonText(s), section);
}

// ---------------------------------------------------------------- catalogue songs

SongRail::SongRail(const QString& title, bool picker, Loader loader, Play play, SeeAll seeAll,
                   QWidget* parent)
    : RailSection(title, parent),
      loader_(std::move(loader)),
      play_(std::move(play)),
      seeAll_(std::move(seeAll)),
      generation_(HomeRefresh::instance().generation()) {
  if (picker) {
    picker_ = addPeriodPicker([this](TrendPeriod p) { setPeriod(p); });
    // Takes over the picker's starting period, so that the first load matches the label shown as
    // chosen.
    period_ = picker_->period();
  }
  connect(&HomeRefresh::instance(), &HomeRefresh::bumped, this, [this](quint64 g) {
    if (g == generation_) return;
    generation_ = g;
    load();
  });
  connect(rail(), &RailView::activated, this, [this](int i) {
    if (i >= 0 && i < rows_.size()) {
      if (play_) play_(this, rows_[i]);
    } else if (i == rows_.size() && seeAll_) {
      seeAll_(this, period_);
    }
  });
  // Queued, so the loader runs only after the constructor has returned to the event loop.
  QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
}

SongRail::~SongRail() {
  if (HomeRefresh* refresh = HomeRefresh::current()) refresh->forget(this);
}

void SongRail::setPeriod(TrendPeriod p) {
  if (!picker_ || period_ == p) return;
  period_ = p;
  // Needed when the period is set from elsewhere; after a choice in the picker it only repeats the
  // value and emits nothing, so there is no loop.
  picker_->setPeriod(p);
  load();
}

QCoro::Task<void> SongRail::load() {
  const quint64 serial = ++serial_;
  QPointer<SongRail> self(this);
  // The rail may be gone when the call ends (the window closed at quit).
  const QString what = title()->text();
  loading_ = true;
  // Runs before the wait: rows already on show stay, and only an empty rail with a picker turns to
  // the spinner.
  rebuild();
  QList<SearchResult> rows;
  bool failed = false;
  try {
    auto loading = loader_(period_);
    rows = co_await loading;
  } catch (const std::exception& e) {
    logFailure(what, e);
    failed = true;
  }
  // An overtaken load leaves loading_ set for the newer one to clear, and does not report its
  // result.
  if (!self || serial != serial_) co_return;
  HomeRefresh::instance().reportResult(this, failed);
  loading_ = false;
  // After a failure the rows are empty, so the rail is cleared and hidden, with or without a
  // picker.
  rows_ = rows;
  rebuild();
}

void SongRail::rebuild() {
  if (rows_.isEmpty()) {
    rail()->setItems({});
    // A rail with a picker shows its header while it loads; otherwise it takes no space.
    showBody(picker_ && loading_ ? Body::Loading : Body::Hidden);
    return;
  }
  QList<RailItem> items;
  for (const SearchResult& r : rows_) items << songRailItem(r);
  if (seeAll_) items << seeAllItem();
  rail()->setItems(items);
  showBody(Body::Rail);
}

// ---------------------------------------------------------------- the user's own trends

LocalTrendRail::LocalTrendRail(const QString& title, bool windowed, LocalDb* db,
                               const AppContext& app, QWidget* parent)
    : RailSection(title, parent), db_(db), app_(app), debounce_(new QTimer(this)) {
  if (windowed) {
    picker_ = addPeriodPicker([this](TrendPeriod p) { setPeriod(p); });
    period_ = picker_->period();
  }
  debounce_->setSingleShot(true);
  debounce_->setInterval(kDebounceMs);
  connect(debounce_, &QTimer::timeout, this, [this] { load(); });
  // Every change starts the timer anew, so a burst of changes leads to one load once the database
  // has been quiet for kDebounceMs.
  if (db_) connect(db_, &LocalDb::changed, debounce_, qOverload<>(&QTimer::start));
  connect(rail(), &RailView::activated, this, [this](int i) {
    if (i >= 0 && i < rows_.size())
      tap(i);
    else if (Router* router = i == rows_.size() ? app_.route(Route::LocalTopTracks) : nullptr)
      router->openLocalTopTracks(this, this->title()->text(), sinceSeconds());
  });
  QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
}

void LocalTrendRail::setPeriod(TrendPeriod p) {
  if (!picker_ || period_ == p) return;
  period_ = p;
  picker_->setPeriod(p);
  load();
}

std::optional<QDateTime> LocalTrendRail::since() const {
  // No period means no lower bound: the statistics and the list behind the see-all card then both
  // start without a limit.
  if (!period_) return std::nullopt;
  return trendPeriodSince(*period_);
}

std::optional<qint64> LocalTrendRail::sinceSeconds() const {
  const std::optional<QDateTime> from = since();
  return from ? std::optional(from->toSecsSinceEpoch()) : std::nullopt;
}

QCoro::Task<void> LocalTrendRail::load() {
  // Without a database nothing is loaded, and the section stays hidden as it was built.
  if (!db_) co_return;
  const quint64 serial = ++serial_;
  QPointer<LocalTrendRail> self(this);
  localdb::StatsWindow window;
  window.from = since();
  auto loading = db_->statsTopTracks(window, kLimit);
  QList<TrackStat> rows = co_await loading;
  if (!self || serial != serial_) co_return;
  // A rail of a handful of single plays says nothing yet.
  if (rows.size() < 4 || rows.first().plays < 2) rows.clear();
  rows_ = rows;
  rebuild();
}

void LocalTrendRail::rebuild() {
  if (rows_.isEmpty()) {
    rail()->setItems({});
    showBody(Body::Hidden);
    return;
  }
  QList<RailItem> items;
  for (const TrackStat& s : rows_) items << trackRailItem(s);
  // The see-all card is offered only when there is a route to open.
  if (app_.route(Route::LocalTopTracks)) items << seeAllItem();
  rail()->setItems(items);
  showBody(Body::Rail);
}

// The caller has checked that the index is within rows_.
QCoro::Task<void> LocalTrendRail::tap(int index) {
  QPointer<LocalTrendRail> self(this);
  // Copied because a reload may replace rows_ while the sheet is open; the index belongs to the
  // list as it was when tapped.
  const QList<TrackStat> rows = rows_;
  const TrackRecord track = rows[index].track;
  PlayChoiceRequest request;
  request.title = track.displayTitle();
  request.subtitle = track.artist.value_or(QString());
  request.track = track;
  PlayIntents* play = app_.play;
  auto asking = showPlayChoiceSheet(this, request, &app_);
  const std::optional<PlayChoice> choice = co_await asking;
  if (!choice || !self || !play) co_return;
  // Playing now starts the whole list at the tapped track, while queueing adds that track alone.
  if (*choice == PlayChoice::Now) {
    QList<TrackRecord> all;
    for (const TrackStat& s : rows) all << s.track;
    play->playLocal(all, index);
    co_return;
  }
  play->enqueueLocal({track}, placementOf(*choice));
}
