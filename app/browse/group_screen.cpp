/*
 * Puts widgets over a GroupPage and opens that page for callers. The constructor lays out title
 * bar, tab bar and a body stack of spinner, empty text and content, then starts the load; from
 * there the page's changed signal drives refresh. The first refresh that finds the details in
 * builds the header and tabs through onDetails, once; later ones only update labels and swap
 * spinner for list. Position i means the same tab in the tab bar, in pages_ and in visibleTabs(),
 * so the three must be filled in one order and the visible tabs must not change after that build.
 */
#include "browse/group_screen.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "blocks/browse_glyphs.h"
#include "browse/artist_results_screen.h"
#include "browse/browser_widgets.h"
#include "browse/playlist_result_list.h"
#include "blocks/result_lists.h"
#include "l10n/app_localizations.h"
#include "blocks/collapsible_note.h"
#include "blocks/note_markdown.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/spinner.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"

using namespace browse_glyphs;

namespace {

using Tab = GroupPage::Tab;
// The part id of a row's library button (the play button is 0).
constexpr int kGroupLibraryPart = 1;

// Productions is reached through the default case, so a new Tab value would carry its label until
// it gets a case here.
QString tabLabelOf(Tab tab) {
  const AppLocalizations& t = l10n();
  switch (tab) {
    case Tab::Songs:
      return t.statsTracksLabel();
    case Tab::Artists:
      return t.statsArtistsLabel();
    case Tab::Albums:
      return t.statsAlbumsLabel();
    case Tab::Playlists:
      return t.pmTabPlaylists();
    default:
      return t.tabProductions();
  }
}

}  // namespace

void openGroup(QWidget* context, const QString& name, std::optional<QString> tagId,
               const AppContext& app) {
  // The shell's hook comes first; the navigator is used only without one. The hook takes a plain
  // string, so a missing tag id arrives there as an empty one.
  if (Router* router = app.route(Route::Group)) {
    router->openGroup(name, tagId.value_or(QString()));
    return;
  }
  // With neither a hook nor a navigator the call does nothing. The screen keeps a reference to
  // app, so app must outlive it.
  if (Navigator* nav = Navigator::of(context))
    nav->push(new GroupScreen(name, tagId, app), QStringLiteral("group:") + name);
}

GroupScreen::GroupScreen(QString name, std::optional<QString> tagId, const AppContext& app,
                         QWidget* parent)
    : QWidget(parent), app_(app) {
  page_ = new GroupPage(app_.catalogue, name, tagId, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bar_ = new PageBar(name, this);
  col->addWidget(bar_);
  tabs_ = new QTabBar(this);
  styleUnderlineTabs(tabs_);
  tabs_->setExpanding(false);
  tabs_->setUsesScrollButtons(true);
  tabs_->hide();
  col->addWidget(tabs_);
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  none_ = new QLabel(l10n().searchNoResults(), body_);
  none_->setAlignment(Qt::AlignCenter);
  body_->addWidget(none_);
  content_ = new QWidget(body_);
  auto* cc = new QVBoxLayout(content_);
  cc->setContentsMargins(0, 0, 0, 0);
  cc->setSpacing(0);
  // Parented here but put into the layout only by onDetails, because the header, which needs the
  // details, has to go in above it.
  pages_ = new QStackedWidget(content_);
  body_->addWidget(content_);
  col->addWidget(body_, 1);
  // Connected before start(), so a change signalled during the start is not lost. The refresh() at
  // the end sets the first state even if nothing was signalled.
  connect(page_, &GroupPage::changed, this, &GroupScreen::refresh);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
    // QTabBar reports -1 when it has no current tab, which must not reach at().
    if (i < 0 || i >= page_->visibleTabs().size()) return;
    pages_->setCurrentIndex(i);
    page_->loadTab(page_->visibleTabs().at(i));
  });
  page_->start();
  refresh();
}

// Read from the widget on show rather than from a flag of its own, so it cannot differ from what
// refresh last chose.
QString GroupScreen::bodyState() const {
  if (body_->currentWidget() == spinner_) return QStringLiteral("loading");
  if (body_->currentWidget() == none_) return QStringLiteral("none");
  return QStringLiteral("tabs");
}

QWidget* GroupScreen::buildHeader() {
  const AppLocalizations& t = l10n();
  const auto& details = page_->details();
  auto* header = new QWidget(content_);
  auto* hl = new QVBoxLayout(header);
  hl->setContentsMargins(16, 8, 16, 0);
  hl->setSpacing(0);
  // With neither members nor a note the header is still returned, but hidden, so the caller can
  // add it to the layout without a check.
  if (!details || (details->artists.isEmpty() && !details->note)) {
    header->hide();
    return header;
  }
  if (!details->artists.isEmpty()) {
    auto* count = new QLabel(t.groupMembersCount(details->artists.size()), header);
    QFont f = count->font();
    f.setPointSizeF(f.pointSizeF() * 0.86);
    f.setWeight(QFont::DemiBold);
    count->setFont(f);
    hl->addWidget(count);
    auto* scroll = new QScrollArea(header);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* box = new QWidget;
    box->setAutoFillBackground(false);
    auto* flow = new FlowLayout(box, 6, 2);
    flow->setContentsMargins(0, 4, 0, 4);
    for (const Artist& a : details->artists) {
      auto* chip = new Chip(a.name, box);
      chip->setIconCode(kPerson);
      chip->setLabelPointSize(8.5);
      QPointer<GroupScreen> self(this);
      connect(chip, &Chip::clicked, this, [self, a] {
        // An empty id becomes "no id" here, so the artist page is opened either with a real id or
        // by name alone.
        if (self) self->openArtist(a.name, a.id.isEmpty() ? std::nullopt : std::optional(a.id));
      });
      flow->addWidget(chip);
    }
    scroll->setWidget(box);
    // Repeated on purpose: QScrollArea::setWidget turns the background fill back on, which would
    // paint over the page's own background.
    box->setAutoFillBackground(false);
    // The members take at most 18 % of the window's height, but not less than 40 px. In a window
    // 1000 px high the limit is 180: chips needing 60 px get a minimum of 64, chips needing 300 px
    // get 180 and scroll. The maximum must be set first, since the next line reads it.
    scroll->setMaximumHeight(std::max(40, int(window()->height() * 0.18)));
    scroll->setMinimumHeight(std::min(box->sizeHint().height() + 4, scroll->maximumHeight()));
    hl->addWidget(scroll);
  }
  if (details->note) {
    hl->addWidget(new CollapsibleNote(*details->note, {}, header));
  }
  return header;
}

void GroupScreen::onDetails() {
  // Set before the building starts, so a refresh that came in meanwhile would not add the header
  // and tabs a second time.
  built_ = true;
  const AppLocalizations& t = l10n();
  bar_->setTitle(page_->name());
  if (const auto& d = page_->details(); d && d->notesUrl) {
    auto* link = new QToolButton(bar_);
    link->setAutoRaise(true);
    link->setIcon(AppIcons::icon(kOpen, Theme::current().onSurface, 22));
    // The tooltip names only the host; the click opens the full address, of which the handler
    // keeps its own copy.
    link->setToolTip(QUrl(*d->notesUrl).host());
    const QString address = *d->notesUrl;
    connect(link, &QToolButton::clicked, this,
            [this, address] { openExternalLink(this, address); });
    bar_->addAction(link);
  }
  // The cast relies on the constructor having given content_ a QVBoxLayout.
  auto* cc = static_cast<QVBoxLayout*>(content_->layout());
  cc->addWidget(buildHeader());
  cc->addWidget(pages_, 1);
  QPointer<GroupScreen> self(this);
  const bool canPlay = app_.play != nullptr;
  // The library buttons of album and playlist rows.
  auto* marks = new LibraryToggles(this);
  // The first tab's page is started by the page itself once its details are in.
  const QSignalBlocker quiet(tabs_);
  for (Tab tab : page_->visibleTabs()) {
    // Spinner first, list second: refresh picks between them by the indices 0 and 1.
    auto* stack = new QStackedWidget;
    stack->addWidget(centredSpinner(stack));
    PagedListView* list = nullptr;
    switch (tab) {
      case Tab::Songs: {
        list = new PagedListView;
        list->setModel(page_->songs());
        auto* empty = new QLabel(t.searchNoSongs());
        empty->setAlignment(Qt::AlignCenter);
        list->setEmptyWidget(empty);
        list->setCountText([](qint64 shown, const PagedListModel::Paging& p) {
          return countBarText(shown, p.total, false, p.hasMore);
        });
        new SongTileActions(
            list->view(), [m = page_->songs()](const QModelIndex& i) { return m->rowAt(i); },
            SongTileOptions{}, app_);
        break;
      }
      case Tab::Artists:
        list = makeResultList<ArtistResult>(
            page_->artists(), artistFace, t.noItems(),
            [self](const ArtistResult& a, int, const QModelIndex&) {
              if (self)
                self->openArtist(a.name,
                                 a.artistId.isEmpty() ? std::nullopt : std::optional(a.artistId));
            },
            nullptr);
        break;
      case Tab::Albums: {
        // The play button's row shows its work in this list, made just below.
        auto shown = std::make_shared<QPointer<PagedListView>>();
        // The click handler is handed over before the list exists, so it shares this holder, which
        // is filled once the list is made. A captured plain pointer would stay null. The inner
        // QPointer turns null if the list is deleted.
        list = makeResultList<ArtistAlbum>(
            page_->albums(),
            [canPlay, marks](const ArtistAlbum& a) {
              RowFace f = albumFace(a, canPlay);
              // The handler below toggles with the same fields; keep the arguments equal in both
              // places, so that button and toggle speak of the same entry.
              f.buttons.append(marks->button(kGroupLibraryPart, albumLibraryFields(a, 20, 4)));
              return f;
            },
            t.noItems(),
            [self, marks, shown](const ArtistAlbum& a, int part, const QModelIndex& index) {
              if (!self) return;
              // Library button and row click are tested by their ids; what is left is the play
              // button, which needs the list to be alive.
              if (part == kGroupLibraryPart)
                marks->toggle(albumLibraryFields(a, 20, 4));
              else if (part == ResultRowDelegate::kRowClick)
                openAlbumPage(self, {a.album, a.albumId, a.platform, a.collection, a.artworkUrl},
                              self->app_);
              else if (*shown)
                playAlbumRow(self.data(), *shown, index, a, &self->app_);
            },
            nullptr);
        *shown = list;
        break;
      }
      case Tab::Playlists:
        list = makePlaylistResultList(
            page_->playlists(), this, app_, marks, kGroupLibraryPart,
            [](QString id) { return QuavenDb::playlistTracks(id); });
        break;
      default:
        list = makeResultList<ProductionSearchRow>(
            page_->productions(), productionFace, t.searchNoResults(),
            [self](const ProductionSearchRow& r, int, const QModelIndex&) {
              if (!self) return;
              openProductionRow(self, r, self->app_);
            },
            nullptr);
        break;
    }
    stack->addWidget(list);
    // One LibraryToggles serves the album and playlist rows, so a change repaints the lists of all
    // tabs. With the list as context, the connection ends when the list is deleted.
    connect(marks, &LibraryToggles::changed, list, [list] { list->view()->viewport()->update(); });
    // Indexed by the Tab value, not by position: if Songs is left out, Artists is tab 0 in the bar
    // but still slot 1 here.
    stacks_[size_t(tab)] = stack;
    pages_->addWidget(stack);
    tabs_->addTab(tabLabelOf(tab));
  }
  tabs_->setVisible(!page_->visibleTabs().isEmpty());
}

// The order matters: the visible tabs are meaningful only after the details are in, and the loop
// below needs the stacks and tabs that onDetails makes.
void GroupScreen::refresh() {
  if (page_->detailsLoading()) {
    body_->setCurrentWidget(spinner_);
    return;
  }
  if (!built_) onDetails();
  if (page_->visibleTabs().isEmpty()) {
    body_->setCurrentWidget(none_);
    return;
  }
  body_->setCurrentWidget(content_);
  const AppLocalizations& t = l10n();
  for (int i = 0; i < page_->visibleTabs().size(); ++i) {
    const Tab tab = page_->visibleTabs().at(i);
    const qint64 count = page_->tabCount(tab);
    // A count of 0 or below, such as the -1 of a total not yet known, shows the bare label.
    tabs_->setTabText(i, count > 0 ? t.searchTabWithCount(tabLabelOf(tab), QString::number(count))
                                   : tabLabelOf(tab));
    if (QStackedWidget* stack = stacks_[size_t(tab)])
      stack->setCurrentIndex(page_->section(tab).loading ? 0 : 1);
  }
}

void GroupScreen::openArtist(const QString& name, std::optional<QString> artistId) {
  if (Navigator* nav = Navigator::of(this))
    nav->push(new ArtistResultsScreen(name, artistId, std::nullopt, app_),
              QStringLiteral("artist:") + name);
}
