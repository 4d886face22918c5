/*
 * Draws the page of one artist from the state held in an ArtistPage. The constructor builds the
 * fixed widgets, connects to the page and starts it; from then on each changed signal and each tab
 * switch runs refresh(), which reads the page's state again. Chips and the option sheet do not
 * filter anything themselves: they copy the page's filters, change one field and hand the copy to
 * setFilters(), and the outcome comes back through changed. The header is built once, when the
 * details are in, while the filter chips are made again on every refresh.
 */
#include "browse/artist_results_screen.h"

#include <QApplication>
#include <QCollator>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <chrono>

#include "blocks/browse_glyphs.h"
#include "browse/group_screen.h"
#include "blocks/result_lists.h"
#include "l10n/app_localizations.h"
#include "blocks/library_button.h"
#include "blocks/note_markdown.h"
#include "blocks/podium_widgets.h"
#include "blocks/radio_surprise_buttons.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/spinner.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"

using namespace browse_glyphs;

namespace {

// Icon code of the group chips in the About panel.
constexpr uint kPeople = 0xF233;
// One length for opening and closing, since a single animation runs both ways.
constexpr int kAboutRevealMs = 180;

QLabel* plain(const QString& text, QWidget* parent, double scale = 1.0, bool muted = false) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  if (scale != 1.0) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
  }
  if (muted)
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  return l;
}

// The lambda holds its own copy of the address, as the caller's string may be gone by the time of
// the click.
QPushButton* linkButton(const QString& text, const QString& address, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setIcon(AppIcons::icon(kOpen, Theme::current().primary, 16));
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, b, [b, address] { openExternalLink(b, address); });
  return b;
}

}  // namespace

// The context is kept by reference, so it must outlive the screen. The page is made before the
// lists because the songs list takes its model from it.
ArtistResultsScreen::ArtistResultsScreen(QString name, std::optional<QString> artistId,
                                         std::optional<QString> collection, const AppContext& app,
                                         TagTap onTagTap, QWidget* parent)
    : QWidget(parent), app_(app), onTagTap_(std::move(onTagTap)), client_(app_.catalogue) {
  // A handler passed in wins. Without one, tags go to the router if it serves the tag search, a
  // missing category being sent as an empty string. With neither, onTagTap_ stays empty and
  // rebuildHeader() leaves the tag chips out.
  if (Router* router = onTagTap_ ? nullptr : app_.route(Route::TagSearch))
    onTagTap_ = [router](const QString& tag, std::optional<QString> category) {
      router->openTagSearch(tag, category.value_or(QString()));
    };
  page_ = new ArtistPage(client_, name, artistId, collection, this);
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bar_ = new PageBar(name, this);
  LibraryButton::Fields item;
  item.type = QStringLiteral("artist");
  // The library entry refers to the artist by id, or by name when the id is missing or empty.
  item.refId = artistId && !artistId->isEmpty() ? *artistId : name;
  item.name = name;
  if (collection) item.collectionSlug = collection;
  bar_->addAction(new LibraryButton(item, nullptr, bar_));
  col->addWidget(bar_);

  // Spinner, error text and content share the body. refresh() picks one by its pointer, so their
  // order here does not matter.
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  error_ = plain(QString(), body_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().error)));
  body_->addWidget(error_);
  content_ = new QWidget(body_);
  auto* cc = new QVBoxLayout(content_);
  cc->setContentsMargins(0, 0, 0, 0);
  cc->setSpacing(0);
  header_ = new QWidget(content_);
  // The style rule below selects by this name, so its fill and bottom line stay off the labels and
  // chips inside.
  header_->setObjectName(QStringLiteral("artistHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  header_->setStyleSheet(
      QStringLiteral("#artistHeader { background: %1; border-bottom: 1px solid %2; }")
          .arg(cssColor(withOpacity(Theme::current().surfaceContainerHighest, 0.35)),
               cssColor(Theme::current().outlineVariant)));
  new QVBoxLayout(header_);
  header_->layout()->setContentsMargins(16, 6, 16, 4);
  // Stays hidden until rebuildHeader() has found something to show.
  header_->hide();
  cc->addWidget(header_);

  filterBar_ = new QWidget(content_);
  filterRow_ = new QHBoxLayout(filterBar_);
  filterRow_->setContentsMargins(12, 4, 12, 0);
  filterRow_->setSpacing(8);
  // Made once: rebuildFilterBar() takes it out of the row and puts it back, while the chips are
  // replaced.
  play_ = new RadioSurpriseButtons(false, filterBar_);
  cc->addWidget(filterBar_);

  tabs_ = new QTabBar(content_);
  styleUnderlineTabs(tabs_);
  // The tab index is used directly as the index into tabPages_, so tabs and pages must be added in
  // the same order: 0 Tracks, 1 Albums.
  tabs_->addTab(t.statsTracksLabel());
  tabs_->addTab(t.statsAlbumsLabel());
  cc->addWidget(tabs_);
  tabPages_ = new QStackedWidget(content_);
  cc->addWidget(tabPages_, 1);

  // Tracks.
  auto* songsStack = new QStackedWidget;
  // Page 0 is the spinner and page 1 the list, here and in the albums stack. refresh() casts both
  // tab pages to QStackedWidget and switches them by these numbers, so neither may be wrapped in
  // another widget.
  songsStack->addWidget(centredSpinner(songsStack));
  songs_ = new PagedListView;
  songs_->setModel(page_->songs());
  auto* noSongs = plain(t.searchNoSongs(), nullptr);
  noSongs->setAlignment(Qt::AlignCenter);
  songs_->setEmptyWidget(noSongs);
  songs_->setCountText([](qint64 shown, const PagedListModel::Paging& p) {
    return countBarText(shown, p.total, false, p.hasMore);
  });
  new SongTileActions(
      songs_->view(), [m = page_->songs()](const QModelIndex& i) { return m->rowAt(i); },
      SongTileOptions{}, app_);
  songsStack->addWidget(songs_);
  tabPages_->addWidget(songsStack);

  // Albums, filtered here.
  albumRows_ = new AlbumRows(this);
  QPointer<ArtistResultsScreen> self(this);
  const bool canPlay = app_.play != nullptr;
  auto* albumsStack = new QStackedWidget;
  albumsStack->addWidget(centredSpinner(albumsStack));
  albums_ = makeResultList<ArtistAlbum>(
      albumRows_, [canPlay](const ArtistAlbum& a) { return albumFace(a, canPlay, true); },
      t.browseNoAlbum(),
      [self](const ArtistAlbum& a, int part, const QModelIndex& index) {
        if (!self) return;
        // Only a click on the row itself opens the album page; a click on another part falls
        // through to playing.
        if (part == ResultRowDelegate::kRowClick) {
          openAlbumPage(self, {a.album, a.albumId, a.platform, a.collection, a.artworkUrl},
                        self->app_);
          return;
        }
        playAlbumRow(self.data(), self->albums_, index, a, &self->app_);
      },
      nullptr);
  albums_->setCountText({});
  albumsStack->addWidget(albums_);
  tabPages_->addWidget(albumsStack);
  // Connected only now: QTabBar emits currentChanged as soon as its first tab is added, and
  // refresh() needs both tab pages. A switch has to refresh because the podium chip takes its
  // number from the open tab.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
    tabPages_->setCurrentIndex(i);
    refresh();
  });
  body_->addWidget(content_);
  col->addWidget(body_, 1);

  connect(page_, &ArtistPage::changed, this, &ArtistResultsScreen::refresh);
  connect(page_, &ArtistPage::podiumUnavailable, this,
          [this] { AppSnack::show(this, l10n().searchPodiumUnavailable()); });
  connect(&QuavenDbSignals::instance(), &QuavenDbSignals::serverLacksChanged, page_,
          &ArtistPage::onServerCapabilities);
  // Started after the connections, so a change reported at once is not missed. The refresh that
  // follows draws the first state in either case.
  page_->start();
  refresh();
}

// Brings the widgets in line with the page. It can run often with little new, so the album rows
// are guarded by a key and the header by a flag.
void ArtistResultsScreen::refresh() {
  const AppLocalizations& t = l10n();
  const ArtistPage& p = *page_;
  const QList<ArtistAlbum> albums = p.filteredAlbums();
  // Replaced only when the albums or the filters moved: a reset would lose the scroll.
  const ArtistPage::Filters& f = p.filters();
  // An unset filter is written as "-": 12 albums with format mod and podium 1 give 12|-|mod|-|1.
  // albumsKey_ starts empty, which no such key equals, so the first refresh fills the rows.
  const QString key = QStringList{QString::number(p.albums().size()), f.collection.value_or("-"),
                                  f.format.value_or("-"), f.platform.value_or("-"),
                                  f.podium ? QString::number(*f.podium) : QStringLiteral("-")}
                          .join(QLatin1Char('|'));
  if (key != albumsKey_) {
    albumsKey_ = key;
    albumRows_->replaceRows(albums);
  }
  // The title counts the songs the list holds (the page's collection and filters narrow
  // both); the artist's catalogue count stands in only until the list has answered.
  const bool listed = !p.songsLoading() && !p.error();
  // With 340 songs in the details and 25 in the list, the title says 340 during loading and 25
  // afterwards. A count of 0 is left out of the subtitle.
  const qint64 songCount = !listed && p.details() && p.details()->songCount.value_or(0) > 0
                               ? *p.details()->songCount
                               : p.total();
  QStringList sub;
  if (songCount > 0) sub << t.browseLoadedSongs(songCount);
  if (!albums.isEmpty()) sub << t.searchAlbumsCount(albums.size());
  bar_->setSubtitle(sub.join(QStringLiteral("  ·  ")));

  // The full spinner goes as soon as either songs or albums are in; the slower tab then shows its
  // own. After that an error covers the whole content, even if the other half has loaded.
  if (p.albumsLoading() && p.songsLoading())
    body_->setCurrentWidget(spinner_);
  else if (p.error()) {
    error_->setText(*p.error());
    body_->setCurrentWidget(error_);
  } else {
    body_->setCurrentWidget(content_);
  }
  tabs_->setTabText(0, p.total() > 0
                           ? t.searchTabWithCount(t.statsTracksLabel(), QString::number(p.total()))
                           : t.statsTracksLabel());
  tabs_->setTabText(1, !albums.isEmpty() ? t.searchTabWithCount(t.statsAlbumsLabel(),
                                                                QString::number(albums.size()))
                                         : t.statsAlbumsLabel());
  static_cast<QStackedWidget*>(tabPages_->widget(0))->setCurrentIndex(p.songsLoading() ? 0 : 1);
  static_cast<QStackedWidget*>(tabPages_->widget(1))->setCurrentIndex(p.albumsLoading() ? 0 : 1);
  // Once only, so later refreshes leave an open About panel and its scroll position alone.
  if (p.details() && !headerBuilt_) rebuildHeader();
  rebuildFilterBar();
}

// Needs the details to be present, which refresh() checks before the call. Facts line, tag chips
// and About panel are each added only if they have content, and the header is shown only if at
// least one was.
void ArtistResultsScreen::rebuildHeader() {
  headerBuilt_ = true;
  const AppLocalizations& t = l10n();
  const ArtistDetails& d = *page_->details();
  auto* lay = static_cast<QVBoxLayout*>(header_->layout());
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QStringList facts;
  if (d.country) facts << *d.country;
  if (d.realName && *d.realName != page_->name()) facts << *d.realName;
  bool any = false;
  if (!facts.isEmpty()) {
    auto* f = plain(facts.join(QStringLiteral("  ·  ")), header_, 0.86);
    // Room for two lines of text and 2 px; a longer line of facts is cut off.
    f->setMaximumHeight(f->fontMetrics().lineSpacing() * 2 + 2);
    lay->addWidget(f);
    any = true;
  }
  if (onTagTap_ && !d.nonGroupTags().isEmpty()) {
    auto* box = new QWidget(header_);
    auto* flow = new FlowLayout(box, 6, 2);
    flow->setContentsMargins(0, 4, 0, 6);
    for (const ArtistTag& tag : d.nonGroupTags()) {
      auto* chip = new Chip(tag.name, box);
      chip->setLabelPointSize(8.5);
      QPointer<ArtistResultsScreen> self(this);
      // The tag is captured by value, because the loop's reference is gone long before a click.
      connect(chip, &Chip::clicked, this, [self, tag] {
        if (self && self->onTagTap_) self->onTagTap_(tag.name, tag.category);
      });
      flow->addWidget(chip);
    }
    lay->addWidget(box);
    any = true;
  }
  // A list with a single country does not call for the panel: its origin row needs two or more.
  const bool hasAbout = d.bio || d.notes || d.realName || d.birthDate || d.interviewUrl ||
                        !d.aliases.isEmpty() || d.countries.size() > 1 ||
                        !d.groupNames().isEmpty() || !d.amp.isEmpty() || !d.collections.isEmpty();
  if (hasAbout) {
    any = true;
    auto* toggle = new QPushButton(t.navAbout(), header_);
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setIcon(AppIcons::icon(aboutExpanded_ ? kCollapse : kExpand,
                                   Theme::current().onSurfaceVariant, 20));
    toggle->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 4px 0; color: %1; }")
            .arg(cssColor(Theme::current().onSurface)));
    lay->addWidget(toggle, 0, Qt::AlignLeft);

    auto* panel = new QScrollArea(header_);
    panel->setWidgetResizable(true);
    panel->setFrameShape(QFrame::NoFrame);
    panel->viewport()->setAutoFillBackground(false);
    // At most 38 % of the window's height, 304 px of 800, so the lists below keep their room;
    // longer content scrolls.
    panel->setMaximumHeight(int(window()->height() * 0.38));
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* pc = new QVBoxLayout(inner);
    pc->setContentsMargins(0, 0, 0, 6);
    pc->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Adds one label and value to the grid and moves on to the next row. It works on locals by
    // reference, so it must not be kept beyond this function.
    const auto fact = [&](const QString& label, const QString& value) {
      auto* l = plain(label, inner, 0.9);
      QFont f = l->font();
      f.setWeight(QFont::DemiBold);
      l->setFont(f);
      l->setFixedWidth(92);
      grid->addWidget(l, row, 0, Qt::AlignTop);
      grid->addWidget(plain(value, inner, 0.9), row, 1);
      ++row;
    };
    if (d.realName && *d.realName != page_->name()) fact(t.artistRealName(), *d.realName);
    if (!d.aliases.isEmpty()) fact(t.artistAliases(), d.aliases.join(QStringLiteral(", ")));
    if (d.birthDate)
      fact(t.artistBorn(),
           *d.birthDate + (d.birthSource ? QStringLiteral("  (") + *d.birthSource + QLatin1Char(')')
                                         : QString()));
    if (d.countries.size() > 1)
      fact(t.searchCategoryOrigin(), d.countries.join(QStringLiteral(", ")));
    if (!d.collections.isEmpty())
      fact(t.browseCollections(), d.collections.join(QStringLiteral(", ")));
    pc->addLayout(grid);
    if (!d.groupNames().isEmpty()) {
      pc->addWidget(plain(t.searchCategoryGroup(), inner, 0.9));
      auto* gbox = new QWidget(inner);
      auto* flow = new FlowLayout(gbox, 6, 2);
      for (const QString& g : d.groupNames()) {
        auto* chip = new Chip(g, gbox);
        chip->setIconCode(kPeople);
        chip->setLabelPointSize(8.5);
        QPointer<ArtistResultsScreen> self(this);
        // The screen can be gone or stand outside a Navigator at the click; in both cases nothing
        // is pushed.
        connect(chip, &Chip::clicked, this, [self, g] {
          if (!self) return;
          if (Navigator* nav = Navigator::of(self))
            nav->push(new GroupScreen(g, std::nullopt, self->app_), QStringLiteral("group:") + g);
        });
        flow->addWidget(chip);
      }
      pc->addWidget(gbox);
    }
    for (const ArtistAmp& amp : d.amp)
      pc->addWidget(plain(
          QStringLiteral("AMP: ") + amp.handle +
              (amp.moduleCount > 0 ? QStringLiteral("  ·  ") + t.artistModules(amp.moduleCount)
                                   : QString()),
          inner, 0.9));
    if (d.interviewUrl)
      pc->addWidget(linkButton(t.artistInterview(), *d.interviewUrl, inner), 0, Qt::AlignLeft);
    if (d.bio) {
      auto* bio = plain(*d.bio, inner, 0.9);
      bio->setTextInteractionFlags(Qt::TextSelectableByMouse);
      pc->addWidget(bio);
    }
    if (d.notes)
      pc->addWidget(new NoteMarkdown(
          *d.notes, [this](const QString& a) { openExternalLink(this, a); }, inner));
    // The button shows only the host, while the click opens the full address.
    if (d.notesUrl)
      pc->addWidget(linkButton(QUrl(*d.notesUrl).host(), *d.notesUrl, inner), 0, Qt::AlignLeft);
    panel->setWidget(inner);
    // Needed again here, because setWidget() turns the background fill on for the widget it takes.
    inner->setAutoFillBackground(false);
    panel->setVisible(aboutExpanded_);
    lay->addWidget(panel);
    // The panel fades in while it grows from its top (and out while it shrinks), 180 ms.
    auto* fade = new QGraphicsOpacityEffect(panel);
    panel->setGraphicsEffect(fade);
    auto* reveal = new QVariantAnimation(panel);
    reveal->setDuration(kAboutRevealMs);
    reveal->setStartValue(0.0);
    reveal->setEndValue(1.0);
    const int limit = int(window()->height() * 0.38);
    // Here t is the progress from 0 to 1, not the localisations. The target is the smaller of the
    // content's height and the limit: content of 500 px, a limit of 304 and t at 0.5 give 152 px
    // at half opacity. Measuring against the limit alone would let a short panel reach full size
    // before the fade is done.
    connect(reveal, &QVariantAnimation::valueChanged, panel,
            [panel, fade, inner, limit](const QVariant& v) {
              const double t = v.toDouble();
              const int full = std::min(limit, inner->sizeHint().height());
              panel->setMaximumHeight(int(std::lround(full * t)));
              fade->setOpacity(t);
            });
    // A closing panel can be hidden only now, or its shrinking would not be seen. The limit is put
    // back because a closing run leaves the maximum height at 0.
    connect(reveal, &QVariantAnimation::finished, panel, [this, panel, limit] {
      panel->setVisible(aboutExpanded_);
      panel->setMaximumHeight(limit);
    });
    connect(toggle, &QPushButton::clicked, this, [this, toggle, panel, reveal] {
      aboutExpanded_ = !aboutExpanded_;
      toggle->setIcon(AppIcons::icon(aboutExpanded_ ? kCollapse : kExpand,
                                     Theme::current().onSurfaceVariant, 20));
      // stop() emits no finished signal, so a click during a run does not trigger the handler
      // above. Starting from the stopped state begins at 0 when going forward and at 1 when going
      // backward.
      reveal->stop();
      reveal->setDirection(aboutExpanded_ ? QAbstractAnimation::Forward
                                          : QAbstractAnimation::Backward);
      // Shown before the start, since the growth of a hidden panel would not be seen.
      panel->setVisible(true);
      reveal->start();
    });
  }
  header_->setVisible(any);
}

// Lays the row out anew from the page's state: play buttons first, then a chip for each filter
// worth offering.
void ArtistResultsScreen::rebuildFilterBar() {
  const AppLocalizations& t = l10n();
  // The chips are made anew on every change (a value picked in a chip's sheet is one): the
  // keys stay on the chip they were on, not on the page's first control.
  const QWidget* focused = QApplication::focusWidget();
  // Remembered by object name, since the chip itself is about to go and its successor gets the
  // same name.
  const QString focusName =
      focused && filterBar_->isAncestorOf(focused) ? focused->objectName() : QString();
  while (filterRow_->count() > 0) {
    QLayoutItem* item = filterRow_->takeAt(0);
    // A rebuild can begin inside a chip's own signal, if setFilters() reports the change at once.
    // deleteLater() keeps that chip alive until the signal has returned.
    if (QWidget* w = item->widget(); w && w != play_) w->deleteLater();
    delete item;
  }
  QPointer<ArtistResultsScreen> self(this);
  const ArtistPage& p = *page_;
  PlayActions actions;
  // Without rows the action stays empty. With them, the rows are read again at the click, so songs
  // loaded since then are played too.
  if (!p.songs()->allRows().isEmpty())
    actions.playAll = [self] {
      if (!self) return;
      const QList<SearchResult> rows = self->page_->songs()->allRows();
      if (PlayIntents* play = self->app_.play) play->playRows(rows, std::nullopt);
    };
  actions.radio = [self]() {
    // The pointer is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with this temporary lambda as soon as it is
    // suspended.
    [](QPointer<ArtistResultsScreen> s) -> QCoro::Task<void> {
      if (!s) co_return;
      try {
        auto picking =
            s->page_->randomSongs(50, QString::number(QDateTime::currentMSecsSinceEpoch()));
        const QList<SearchResult> rows = co_await picking;
        // The screen may have been closed during the wait, so the pointer is tested again. An
        // empty answer or a failed request plays nothing.
        if (!s || rows.isEmpty()) co_return;
        if (PlayIntents* play = s->app_.play) play->playRows(rows, std::nullopt);
      } catch (const std::exception&) {
      }
    }(self);
  };
  actions.surprise = [self]() {
    [](QPointer<ArtistResultsScreen> s) -> QCoro::Task<void> {
      if (!s) co_return;
      // Microseconds make it much less likely than milliseconds that two quick presses send the
      // same seed.
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      try {
        auto picking = s->page_->randomSongs(1, QString::number(us));
        const QList<SearchResult> rows = co_await picking;
        if (s && !rows.isEmpty() && s->app_.play) s->app_.play->tapRow(s, rows.first());
      } catch (const std::exception&) {
      }
    }(self);
  };
  play_->setActions(actions);
  filterRow_->addWidget(play_);
  filterRow_->addSpacing(12);

  const ArtistPage::Filters f = p.filters();
  // Makes the chip of one text filter. With one option or none there is nothing to choose, so no
  // chip appears, unless a value is set: then it must stay, or the filter could not be removed.
  // upper changes only the label, not the value stored.
  const auto chip = [&](const QString& name, const QString& title, const QStringList& options,
                        const std::optional<QString>& current, bool upper,
                        std::function<void(ArtistPage::Filters&, std::optional<QString>)> set) {
    if (options.size() <= 1 && !current) return;
    auto* c = new Chip(current ? (upper ? current->toUpper() : *current) : title, filterBar_);
    c->setObjectName(name);
    c->setSelected(current.has_value());
    c->setDeletable(current.has_value());
    c->setLabelPointSize(8.5);
    connect(c, &Chip::deleteClicked, this, [self, set] {
      if (!self) return;
      // Starts from the filters as they are at the click, so the other fields keep their present
      // values.
      ArtistPage::Filters nf = self->page_->filters();
      set(nf, std::nullopt);
      self->page_->setFilters(nf);
    });
    connect(c, &Chip::clicked, this, [self, title, options, current, upper, set] {
      if (!self) return;
      self->pickOption(title, options, current, upper, [self, set](std::optional<QString> v) {
        if (!self) return;
        ArtistPage::Filters nf = self->page_->filters();
        set(nf, v);
        self->page_->setFilters(nf);
      });
    });
    filterRow_->addWidget(c);
  };
  chip(QStringLiteral("collectionChip"), t.filterCollection(), p.collectionOptions(),
       f.collection, false,
       [](ArtistPage::Filters& x, std::optional<QString> v) { x.collection = v; });
  chip(QStringLiteral("formatChip"), t.searchFormat(), p.formatOptions(), f.format, true,
       [](ArtistPage::Filters& x, std::optional<QString> v) { x.format = v; });
  chip(QStringLiteral("platformChip"), t.searchPlatform(), p.platformOptions(), f.platform,
       false, [](ArtistPage::Filters& x, std::optional<QString> v) { x.platform = v; });

  // The number follows the open tab, but whether the chip appears depends on both counts, so it
  // does not come and go with a tab switch.
  const PodiumCounts counts =
      tabs_->currentIndex() == 1 ? p.albumPodiumCounts() : p.facetPodiumCounts();
  if (f.podium || podiumTotal(p.facetPodiumCounts()) > 0 ||
      podiumTotal(p.albumPodiumCounts()) > 0) {
    auto* c = new Chip(podiumChipLabel(f.podium, podiumTotal(counts)), filterBar_);
    c->setObjectName(QStringLiteral("podiumChip"));
    c->setIconCode(kPodiumIcon);
    c->setSelected(f.podium.has_value());
    c->setDeletable(f.podium.has_value());
    c->setLabelPointSize(8.5);
    connect(c, &Chip::deleteClicked, this, [self] {
      if (!self) return;
      ArtistPage::Filters nf = self->page_->filters();
      nf.podium.reset();
      self->page_->setFilters(nf);
    });
    connect(c, &Chip::clicked, this, [self, counts] {
      [](QPointer<ArtistResultsScreen> s, PodiumCounts counts) -> QCoro::Task<void> {
        auto asking = showPodiumPicker(s.data(), counts, s->page_->filters().podium);
        const auto picked = co_await asking;
        // No value means that nothing was picked, and the filters stay. A negative pick clears the
        // podium filter, while 0 is a filter of its own: any place.
        if (!s || !picked) co_return;
        ArtistPage::Filters nf = s->page_->filters();
        nf.podium = *picked >= 0 ? picked : std::nullopt;
        s->page_->setFilters(nf);
      }(self, counts);
    });
    filterRow_->addWidget(c);
  }
  filterRow_->addStretch();

  // The search goes through the row and not through the children of filterBar_, where replaced
  // chips with the same names live on until the event loop deletes them.
  if (focusName.isEmpty()) return;
  for (int i = 0; i < filterRow_->count(); ++i)
    if (QWidget* w = filterRow_->itemAt(i)->widget(); w && w->objectName() == focusName)
      w->setFocus(Qt::OtherFocusReason);
}

// Reads the row from left to right. The cast drops the play buttons, and spacers have no widget to
// cast.
QStringList ArtistResultsScreen::filterChipLabels() const {
  QStringList out;
  for (int i = 0; i < filterRow_->count(); ++i)
    if (auto* c = qobject_cast<Chip*>(filterRow_->itemAt(i)->widget())) out << c->label();
  return out;
}

// Offers the values as rows in a sheet and passes the one clicked to apply, which is not called if
// no row is clicked.
void ArtistResultsScreen::pickOption(const QString& title, const QStringList& values,
                                     std::optional<QString> current, bool upper,
                                     std::function<void(std::optional<QString>)> apply) {
  const ColorScheme& s = Theme::current();
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(0);
  QStringList sorted = values;
  // Numeric mode compares runs of digits as numbers, so disk2 comes before disk10. A copy is
  // sorted, which leaves the page's own order alone.
  QCollator natural;
  natural.setNumericMode(true);
  natural.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(sorted.begin(), sorted.end(), natural);
  const auto addRow = [&](const QString& label, std::optional<QString> value) {
    auto* row = new ListRow(label, box);
    // Two empty optionals are equal, so the row for all values is marked when no filter is set.
    const bool selected = value == current;
    row->setSelectedRow(selected);
    row->setLeadingIcon(selected ? kChecked : kUnchecked, selected ? s.primary : s.onSurfaceVariant,
                        20);
    connect(row, &ListRow::clicked, row, [row, apply, value] {
      // The sheet is told to finish first, as apply changes the filters and with them the chips
      // behind it.
      if (ModalSheet* sheet = ModalSheet::of(row)) sheet->finish(true);
      apply(value);
    });
    col->addWidget(row);
  };
  Q_UNUSED(title);
  // An empty value clears the filter. The rows below carry the value as spelled by the page, even
  // where the label is in upper case.
  addRow(l10n().searchPlaylistSourceAll(), std::nullopt);
  for (const QString& v : sorted) addRow(upper ? v.toUpper() : v, v);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The rows are the stops: the sheet opens on the first one, not on the list around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(box);
  // setWidget() has just turned this fill on, so it is switched off after it.
  box->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // Asks for the height of the rows plus 4 px, up to 60 % of the window: in one of 800 px, rows of
  // 300 px get 304 and rows of 900 px get 480 and scroll.
  scroll->setMinimumHeight(std::min(box->sizeHint().height() + 4, int(window()->height() * 0.6)));
  ModalSheet::open(this, scroll, SheetSize{0.7, 0, {}});
}
