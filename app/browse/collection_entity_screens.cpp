/*
 * Builds four list screens of a collection and wires them to their data. Artists and groups are
 * paged: the filter field feeds a browser, the browser's changed signal runs refresh(), and
 * refresh() updates the body, the bar and the play actions from the browser's state. Formats and
 * countries get their list in the constructor; formats are filtered locally and countries are
 * shown as given. In each screen one lambda turns a row into a RowFace and another handles its
 * clicks, mostly by pushing the next page on the Navigator.
 */
#include "browse/collection_entity_screens.h"

#include <QVBoxLayout>

#include "browse/artist_results_screen.h"
#include "browse/browse_results_screen.h"
#include "browse/browser_widgets.h"
#include "browse/group_screen.h"
#include "blocks/result_lists.h"
#include "l10n/app_localizations.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"

namespace {

constexpr uint kGroupIcon = 58094;
constexpr uint kOpenGroup = 58173;
// Ids that a row's button carries and the click handler gets back as part. They must match on both
// sides; a click with any other part opens the row's own page.
constexpr int kArtistLibraryPart = 1;
constexpr int kGroupPagePart = 2;

// Takes charge of a page that is already built: with no Navigator to receive it the page is
// deleted, as nothing else holds it.
void pushPage(QWidget* from, QWidget* page) {
  if (Navigator* nav = Navigator::of(from))
    nav->push(page);
  else
    delete page;
}

LibraryButton::Fields artistItem(const ArtistResult& a, const QString& slug) {
  LibraryButton::Fields f;
  f.type = QStringLiteral("artist");
  // An artist without an id is filed under the name, the same fallback artistFilters() uses for
  // the songs. The row's button and its click both build their item here, so they refer to the
  // same library entry.
  f.refId = a.artistId.isEmpty() ? a.name : a.artistId;
  f.name = a.name;
  f.collectionSlug = slug;
  f.size = 20;
  f.inset = 4;
  return f;
}

// The songs may arrive after the screen is closed. The screen is therefore held weakly and nothing
// plays once it is gone, while play is copied as a plain pointer so that the returned function
// keeps no reference to app.
QueueStart queueStartOf(QWidget* screen, const AppContext& app) {
  QPointer<QWidget> self(screen);
  PlayIntents* play = app.play;
  return [self, play](const QList<SearchResult>& rows) {
    if (self && play) play->playRows(rows, std::nullopt);
  };
}

}  // namespace

// ---------------------------------------------------------------- artists

CollectionArtistsScreen::CollectionArtistsScreen(QString slug, QString label,
                                                 std::optional<QString> country,
                                                 const AppContext& app, QWidget* parent)
    : QWidget(parent), slug_(slug), app_(app) {
  const AppLocalizations& t = l10n();
  browser_ = new ArtistBrowser(app_.catalogue, slug, country, this);
  marks_ = new LibraryToggles(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(country ? label + QStringLiteral(" · ") + *country : label, this));
  filter_ = new BrowserFilterField(t.browseSearchArtist(), this);
  connect(filter_, &BrowserFilterField::textEdited, browser_, &ArtistBrowser::onFilterChanged);
  col->addWidget(padded(filter_, QMargins(16, 8, 16, 4)));

  countBar_ = new BrowseCountBar;
  QPointer<CollectionArtistsScreen> self(this);
  LibraryToggles* marks = marks_;
  list_ = makeResultList<ArtistResult>(
      browser_->model(),
      [marks, slug](const ArtistResult& a) {
        RowFace f;
        f.lead = RowFace::Lead::Avatar;
        f.initial = avatarInitial(a.name);
        f.leadPx = 40;
        f.title = a.name;
        if (const QString sub = ArtistBrowser::subtitleOf(a); !sub.isEmpty())
          f.lines.append({sub, false});
        f.trailingText = QString::number(a.songCount);
        f.buttons.append(marks->button(kArtistLibraryPart, artistItem(a, slug)));
        return f;
      },
      QString(),
      [self](const ArtistResult& a, int part, const QModelIndex&) {
        if (!self) return;
        // The library button is tested first: it toggles the mark and must not also open the
        // artist's page.
        if (part == kArtistLibraryPart) {
          self->marks_->toggle(artistItem(a, self->slug_));
          return;
        }
        pushPage(self, new ArtistResultsScreen(
                           a.name, a.artistId.isEmpty() ? std::nullopt : std::optional(a.artistId),
                           self->slug_, self->app_));
      },
      nullptr);
  list_->setCountText({});
  // A toggled mark alters no row of the model, so the view must be told to repaint; the button's
  // state comes from marks_, not from the ArtistResult.
  connect(marks_, &LibraryToggles::changed, list_, [this] { list_->view()->viewport()->update(); });
  body_ = new BrowserBody(browserColumn(countBar_, list_), this);
  col->addWidget(body_, 1);
  // Connected before reload(), so that a change signalled during that call is not missed. The
  // refresh() after it shows the first state without waiting for a signal.
  connect(browser_, &BrowserPaging::changed, this, &CollectionArtistsScreen::refresh);
  browser_->reload();
  refresh();
}

void CollectionArtistsScreen::refresh() {
  const AppLocalizations& t = l10n();
  ArtistBrowser& b = *browser_;
  const int n = b.model()->itemCount();
  body_->showPaging(b, n, b.query().isEmpty() ? t.browseNoArtist() : t.searchNoResults());
  // A total below zero is passed as 0. The play actions hold a copy of the rows, so they are made
  // anew on each change to take in pages loaded since.
  countBar_->set(n, std::max<qint64>(0, b.total()), b.loadingMore(), CountKind::Artists,
                 b.playActions(queueStartOf(this, app_)));
}

// ---------------------------------------------------------------- groups

CollectionGroupsScreen::CollectionGroupsScreen(QString slug, QString label, const AppContext& app,
                                               QWidget* parent)
    : QWidget(parent), slug_(slug), label_(label), app_(app) {
  const AppLocalizations& t = l10n();
  browser_ = new GroupBrowser(app_.catalogue, slug, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(label + QStringLiteral(" · ") + t.searchCategoryGroup(), this));
  filter_ = new BrowserFilterField(t.browseFilterFacet(facetInHint(t.searchCategoryGroup())), this);
  connect(filter_, &BrowserFilterField::textEdited, browser_, &GroupBrowser::onFilterChanged);
  col->addWidget(padded(filter_, QMargins(16, 8, 16, 4)));

  actionsBar_ = new ActionsBar;
  QPointer<CollectionGroupsScreen> self(this);
  list_ = makeResultList<CollectionGroupRow>(
      browser_->model(),
      [](const CollectionGroupRow& g) {
        const AppLocalizations& t = l10n();
        RowFace f;
        f.lead = RowFace::Lead::Avatar;
        f.icon = kGroupIcon;
        f.leadPx = 40;
        f.title = g.name;
        f.lines.append({t.browseLoadedArtists(g.artistCount) + QStringLiteral(" · ") +
                            t.browseLoadedSongs(g.songCount),
                        false});
        // Gives the row two targets: this button opens the group's own page, a click on the rest
        // opens the group's songs in this collection.
        f.buttons.append({kGroupPagePart, kOpenGroup, g.name});
        f.chevron = false;
        return f;
      },
      QString(),
      [self](const CollectionGroupRow& g, int part, const QModelIndex&) {
        if (!self) return;
        if (part == kGroupPagePart) {
          openGroup(self, g.name, g.tagId, self->app_);
          return;
        }
        // Tag and category are the ones GroupBrowser::playActions() uses, so opening a row and
        // playing it select songs by the same terms. Change both together.
        SongScope scope;
        scope.collection = self->slug_;
        scope.tags = {g.name};
        scope.tagCategories = {QStringLiteral("group")};
        pushPage(self, new BrowseResultsScreen(g.name + QStringLiteral(" · ") + self->label_, scope,
                                               self->app_));
      },
      nullptr);
  list_->setCountText({});
  body_ = new BrowserBody(browserColumn(actionsBar_, list_), this);
  col->addWidget(body_, 1);
  connect(browser_, &BrowserPaging::changed, this, &CollectionGroupsScreen::refresh);
  browser_->reload();
  refresh();
}

// Runs on each change of the browser. Unlike the artists' screen it shows no count, and its empty
// text is the same with and without a query.
void CollectionGroupsScreen::refresh() {
  GroupBrowser& b = *browser_;
  const int n = b.model()->itemCount();
  body_->showPaging(b, n, l10n().searchNoResults());
  actionsBar_->setActions(b.playActions(queueStartOf(this, app_)));
}

// ---------------------------------------------------------------- formats

CollectionFormatsScreen::CollectionFormatsScreen(QString slug, QString label, CountedNames formats,
                                                 const AppContext& app, QWidget* parent)
    : QWidget(parent),
      slug_(slug),
      label_(label),
      formats_(std::move(formats)),
      app_(app),
      client_(app_.catalogue),
      rows_(new PagedRows<QPair<QString, qint64>>(this)) {
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(label + QStringLiteral(" · ") + t.statsByFormat(), this));
  filter_ = new BrowserFilterField(t.storageFilterHint(), this);
  connect(filter_, &BrowserFilterField::textEdited, this, &CollectionFormatsScreen::refilter);
  col->addWidget(padded(filter_, QMargins(12, 8, 12, 4)));
  actionsBar_ = new ActionsBar(this);
  col->addWidget(actionsBar_);
  QPointer<CollectionFormatsScreen> self(this);
  list_ = makeResultList<QPair<QString, qint64>>(
      rows_,
      [](const QPair<QString, qint64>& format) {
        RowFace f;
        f.lead = RowFace::Lead::Avatar;
        f.initial = formatAbbreviation(format.first);
        f.initialPt = 8.25;  // 11 logical points
        f.leadPx = 40;
        f.title = format.first.toUpper();
        f.lines.append({l10n().browseLoadedSongs(format.second), false});
        return f;
      },
      t.searchNoResults(),
      [self](const QPair<QString, qint64>& format, int, const QModelIndex&) {
        if (!self) return;
        SongScope scope;
        scope.collection = self->slug_;
        scope.formatFilter = format.first;
        pushPage(self, new BrowseResultsScreen(
                           self->label_ + QStringLiteral(" · ") + format.first.toUpper(), scope,
                           self->app_));
      },
      this);
  list_->setCountText({});
  col->addWidget(list_, 1);
  // Fills the list and the actions for the first time; rows_ and actionsBar_ must exist by now.
  refilter(QString());
}

void CollectionFormatsScreen::refilter(const QString& text) {
  // Filters the full formats_, not the rows on show, so deleting a character brings rows back.
  // With mod, xm and s3m, typing "3" leaves s3m and clearing the field restores all three. The
  // same visible list feeds the rows and the play actions, so hidden formats are not played.
  const CountedNames visible = filterFormats(formats_, text);
  rows_->replaceRows(visible);
  actionsBar_->setActions(
      formatPlayActions(this, client_, slug_, visible, queueStartOf(this, app_)));
}

// ---------------------------------------------------------------- countries

CollectionCountriesScreen::CollectionCountriesScreen(QString slug, QString label,
                                                     CountedNames countries, const AppContext& app,
                                                     QWidget* parent)
    : QWidget(parent) {
  const AppLocalizations& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(label + QStringLiteral(" · ") + t.browseCountries(), this));
  auto* bar = new ActionsBar(this);
  // The countries stay as given for the life of the screen, so the actions are set once and no
  // refresh is needed.
  bar->setActions(
      countryPlayActions(this, app.catalogue, slug, countries, queueStartOf(this, app)));
  col->addWidget(bar);
  auto* rows = new PagedRows<QPair<QString, qint64>>(this);
  rows->replaceRows(countries);
  QPointer<CollectionCountriesScreen> self(this);
  list_ = makeResultList<QPair<QString, qint64>>(
      rows,
      [](const QPair<QString, qint64>& country) {
        RowFace f;
        f.lead = RowFace::Lead::Avatar;
        f.initial = avatarInitial(country.first);
        f.leadPx = 40;
        f.title = country.first;
        f.lines.append({l10n().browseLoadedArtists(country.second), false});
        return f;
      },
      t.noItems(),
      [self, slug, label, app = &app](const QPair<QString, qint64>& country, int,
                                      const QModelIndex&) {
        // The class keeps no app member, so the lambda holds a pointer to the caller's context,
        // which has to outlive the screen.
        if (self) pushPage(self, new CollectionArtistsScreen(slug, label, country.first, *app));
      },
      this);
  list_->setCountText({});
  col->addWidget(list_, 1);
}
