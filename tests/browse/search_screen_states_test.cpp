// The search screen and the group page with a scripted client, in the states a user meets
// at their edges: a page of hidden rows only, a long note collapsed and opened, the facet
// picker typed into at once, and the filter sheet's buttons at a narrow width in German.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "browse/fake_search_client.h"
#include "browse/browse_landing.h"
#include "browse/group_screen.h"
#include "browse/search_screen.h"
#include "browse/search_sheets.h"
#include "l10n/app_localizations.h"
#include "screens/collapsible_note.h"
#include "screens/radio_surprise_buttons.h"
#include "support/fake_router.h"
#include "ui/chip.h"
#include "ui/clamped_text.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/paged_list_view.h"
#include "ui/spinner.h"
#include "ui/test_util.h"
#include "ui/theme.h"

namespace {

const QString kLongNote = QStringLiteral(
    "Founded in the winter of 1989 by three friends from the same school, the group released "
    "its first intro at a copy party in a sports hall, won the music competition of the next "
    "summer's party with a four-channel module, and went on to make demos, disk magazines and "
    "game music for two decades, with members in five countries and a long list of releases.");

class SearchStates : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(1000, 720);
    nav = new Navigator(&window);
    nav->setGeometry(window.rect());
  }
  void TearDown() override { setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en"))); }
  SearchScreen* show(SearchScreen* screen) {
    nav->setRoot(screen);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    return screen;
  }
  void type(SearchScreen* screen, const QString& text) {
    screen->searchField()->setFocus();
    QTest::keyClicks(screen->searchField(), text);
    screen->controller()->flushDebounce();
  }
  void resize(int w, int h) {
    window.resize(w, h);
    nav->setGeometry(window.rect());
    spin(100);
  }

  FakeSearchClient client;
  AppContext app = catalogueOnly(client);
  QWidget window;
  Navigator* nav = nullptr;
};

}  // namespace

// Every track of the only page matched through its album: the tab says "Tracks (3)", so the
// list shows those three rather than "No results" (or a spinner for ever).
TEST_F(SearchStates, AnOnlyPageOfHiddenRowsShowsThemRatherThanNoResults) {
  client.searches.hold = true;
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(app)));
  type(screen, QStringLiteral("lotus"));
  ASSERT_EQ(client.searches.size(), 1u);
  client.searches.at(0).answer({wholeAlbum(1, 3), wholeAlbum(2, 3), wholeAlbum(3, 3)});
  spin(100);
  EXPECT_EQ(screen->tabBar()->tabText(0),
            l10n().searchTabWithCount(l10n().statsTracksLabel(), QStringLiteral("3")));
  PagedListView* songs = screen->tabList(SearchTab::All);
  EXPECT_FALSE(songs->emptyShown());
  EXPECT_EQ(songs->view()->model()->rowCount(), 3);
  EXPECT_TRUE(songs->view()->isVisible());
  for (Spinner* s : songs->findChildren<Spinner*>()) EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(client.searches.size(), 1u) << "no page was asked beyond the last";

  // A page with a real track match still leaves the album-only rows out.
  screen->searchField()->selectAll();
  type(screen, QStringLiteral("lotus 2"));
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 2u; }, 3000));
  client.searches.at(1).answer({song(4, 2), wholeAlbum(5, 2)});
  spin(100);
  EXPECT_EQ(songs->view()->model()->rowCount(), 1);
}

// A party's notes open collapsed on two lines that use the width there is; a click on the
// row opens them in full and a second closes them.
TEST_F(SearchStates, PartyNotesShowTwoLinesUntilOpened) {
  client.partyNotes = kLongNote;
  SearchScreen* screen = show(new SearchScreen(
      CatalogueActions::of(app), {QStringLiteral("Revision")}, QStringLiteral("party")));
  auto* note = screen->findChild<CollapsibleNote*>();
  ASSERT_TRUE(note);
  ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }, 2000));
  spin(50);
  const ClampedText* line = note->collapsedText();
  ASSERT_EQ(line->shownLines().size(), 2);
  EXPECT_TRUE(line->shownLines().last().endsWith(QChar(0x2026)));
  EXPECT_GT(line->fontMetrics().horizontalAdvance(line->shownLines().first()), 600);
  const int collapsed = note->height();
  QTest::mouseClick(note->head(), Qt::LeftButton, {}, QPoint(20, 8));
  spin(50);
  EXPECT_TRUE(note->expanded());
  EXPECT_GT(note->height(), collapsed);
  QTest::mouseClick(note->head(), Qt::LeftButton, {}, QPoint(20, 8));
  spin(50);
  EXPECT_FALSE(note->expanded());
  // At a narrow width the two lines follow it.
  resize(420, 760);
  EXPECT_EQ(line->shownLines().size(), 2);
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->shownLines().first()), line->width());
  saveGrab(&window, QStringLiteral("search_party_notes_narrow.png"));
}

// The group page's note: two lines across the page's width at any width, not 200 px.
TEST_F(SearchStates, GroupNoteUsesThePageWidth) {
  GroupDetails details;
  details.name = QStringLiteral("Loopback Crew");
  details.note = kLongNote;
  details.counts.songs = 3;
  client.groupDetails.defaults = details;
  window.show();
  nav->setRoot(
      new GroupScreen(QStringLiteral("Loopback Crew"), std::nullopt, CatalogueActions::of(app)));
  auto* note = [&]() -> CollapsibleNote* {
    CollapsibleNote* n = nullptr;
    waitUntil([&] { return (n = window.findChild<CollapsibleNote*>()) != nullptr; }, 2000);
    return n;
  }();
  ASSERT_TRUE(note);
  for (const int width : {1000, 420}) {
    resize(width, 720);
    const ClampedText* line = note->collapsedText();
    ASSERT_EQ(line->shownLines().size(), 2) << width;
    const int used = line->fontMetrics().horizontalAdvance(line->shownLines().first());
    EXPECT_GT(used, line->width() * 3 / 4) << width;
    EXPECT_LE(used, line->width()) << width;
  }
  saveGrab(&window, QStringLiteral("group_note_narrow.png"));
}

// The facet picker opens with its filter field focused: typing filters at once.
TEST_F(SearchStates, FacetPickerTakesTheKeyboard) {
  client.facets.defaults = {{QStringLiteral("format"), QStringLiteral("mod"), 4},
                            {QStringLiteral("format"), QStringLiteral("xm"), 2},
                            {QStringLiteral("platform"), QStringLiteral("Amiga"), 6}};
  client.searches.defaults = {wholeAlbum(1, 1)};
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(app)));
  type(screen, QStringLiteral("tune"));
  spin(100);
  Chip* format = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (Chip* c : screen->facetBar()->findChildren<Chip*>())
          if (c->isVisible() && c->label() == l10n().searchFormat()) format = c;
        return format != nullptr;
      },
      2000));
  QTest::mouseClick(format, Qt::LeftButton);
  FacetPickerSheet* picker = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (picker = window.findChild<FacetPickerSheet*>()) != nullptr; }, 2000));
  spin(300);
  auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(focused) << "nothing typed reaches the filter";
  EXPECT_TRUE(picker->isAncestorOf(focused));
  QTest::keyClicks(focused, QStringLiteral("x"));
  EXPECT_EQ(picker->rowTitles(), QStringList{QStringLiteral("xm")});
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !window.findChild<ModalSheet*>(); }, 2000));
}

// In German at 420 px the filter sheet's three buttons are whole: labelled where the labels
// fit, icons with tooltips where they do not.
TEST_F(SearchStates, FilterSheetButtonsAreWholeInGermanWhenNarrow) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  window.resize(420, 760);
  nav->setGeometry(window.rect());
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(app)));
  screen->showFilterSheet();
  SearchFilterSheet* sheet = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (sheet = window.findChild<SearchFilterSheet*>()) != nullptr; }, 2000));
  spin(400);
  const QStringList labels{l10n().playerCancel(), l10n().settingsReset(), l10n().searchApply()};
  int buttons = 0;
  for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    ++buttons;
    const QRect r(b->mapTo(sheet, QPoint()), b->size());
    EXPECT_TRUE(sheet->rect().contains(r)) << b->text().toStdString();
    if (!b->text().isEmpty())
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    else
      EXPECT_GE(b->width(), b->iconSize().width() + 16) << b->toolTip().toStdString();
    EXPECT_TRUE(labels.contains(b->text().isEmpty() ? b->toolTip() : b->text()));
  }
  EXPECT_EQ(buttons, 3);
  saveGrab(&window, QStringLiteral("search_filters_narrow_de.png"));
}

// A tag search pushed from an artist page leads back with its own arrow, as every pushed
// page does; the Search tab's root has none.
TEST_F(SearchStates, ATagSearchFromAnArtistPageHasABackArrow) {
  SearchScreen* root = show(new SearchScreen(CatalogueActions::of(app)));
  EXPECT_EQ(root->backButton(), nullptr);
  root->openArtist(QStringLiteral("Nova Drift"), QStringLiteral("nova"));
  ASSERT_EQ(nav->depth(), 2);
  root->openTagSearch(QStringLiteral("Paula"), QStringLiteral("chip"));  // the page's tag chip
  auto* tag = qobject_cast<SearchScreen*>(nav->topPage());
  ASSERT_TRUE(tag);
  spin(50);
  ASSERT_TRUE(tag->backButton());
  EXPECT_TRUE(tag->backButton()->isVisible());
  EXPECT_LT(tag->backButton()->mapTo(tag, QPoint()).x(), tag->searchField()->mapTo(tag, QPoint()).x());
  QTest::mouseClick(tag->backButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
  EXPECT_EQ(nav->routeNames().last(), QStringLiteral("artist:Nova Drift"));
}

// The landing's Radio and Surprise, which its hint points to, stay after a search left on
// another tab is cleared.
TEST_F(SearchStates, TheLandingKeepsRadioAndSurpriseAfterASearchOnAnotherTab) {
  client.collections.defaults = {Collection{QStringLiteral("modland"), QStringLiteral("Modland"), 5}};
  client.artists.defaults = {ArtistResult{}};
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(app)));
  auto* buttons = screen->findChild<RadioSurpriseButtons*>();
  ASSERT_TRUE(buttons);
  const auto offered = [&] {
    return buttons->isVisible() && buttons->radioButton()->isEnabled() &&
           buttons->surpriseButton()->isEnabled();
  };
  ASSERT_TRUE(waitUntil(offered, 2000));
  type(screen, QStringLiteral("lotus"));
  ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QLatin1String("tabs"); }, 2000));
  screen->tabBar()->setCurrentIndex(int(SearchTab::Groups));  // no group answers
  spin(50);
  EXPECT_FALSE(buttons->isVisible());
  screen->searchField()->clear();
  screen->controller()->flushDebounce();
  ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QLatin1String("landing"); }, 2000));
  EXPECT_TRUE(waitUntil(offered, 2000));
}

// A failed first answer for the tag categories leaves the default cards; showing the landing
// again asks once more, and the catalogue's categories replace them.
TEST_F(SearchStates, TheLandingAsksForTheTagCategoriesAgainAfterAFailure) {
  // A category card shows only where its page is served.
  FakeRouter router;
  AppContext ctx = app;
  ctx.router = &router;
  client.categories.hold = true;
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(ctx)));
  ASSERT_TRUE(waitUntil([&] { return client.categories.size() >= 1u; }, 2000));
  client.categories.last().fail("offline");
  spin(50);
  const auto labels = [&] {
    QStringList out;
    for (BrowseCard* c : screen->landing()->grid()->cards()) out << c->label();
    return out;
  };
  EXPECT_FALSE(labels().contains(categoryLabel(QStringLiteral("publisher"))));
  const size_t asked = client.categories.size();
  type(screen, QStringLiteral("lotus"));
  ASSERT_TRUE(waitUntil([&] { return screen->bodyState() == QLatin1String("tabs"); }, 2000));
  screen->searchField()->clear();
  screen->controller()->flushDebounce();
  ASSERT_TRUE(waitUntil([&] { return client.categories.size() > asked; }, 2000));
  client.categories.last().answer({QStringLiteral("chip"), QStringLiteral("publisher")});
  EXPECT_TRUE(waitUntil(
      [&] { return labels().contains(categoryLabel(QStringLiteral("publisher"))); }, 2000));
}

// A card whose page the router cannot open is left out; the others stay.
TEST_F(SearchStates, TheLandingLeavesOutCardsTheRouterCannotOpen) {
  FakeRouter router;
  router.refused = {Route::Charts, Route::FacetValues};
  AppContext ctx = app;
  ctx.router = &router;
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(ctx)));
  spin(50);
  QStringList labels;
  for (BrowseCard* c : screen->landing()->grid()->cards()) labels << c->label();
  const AppLocalizations& t = l10n();
  EXPECT_EQ(labels, (QStringList{t.tabProductions(), t.statsAlbumsLabel(),
                                 t.storageLocalImports()}));
  for (BrowseCard* c : screen->landing()->grid()->cards())
    if (c->label() == t.statsAlbumsLabel()) QTest::mouseClick(c, Qt::LeftButton);
  EXPECT_EQ(router.of(Route::AllAlbums).size(), 1);
}

// Opening a family in the collection picker grows the sheet to hold its members, up to the
// sheet's cap, instead of scrolling them inside the closed height.
TEST_F(SearchStates, OpeningAFamilyGrowsTheCollectionSheet) {
  client.collections.defaults = {Collection{QStringLiteral("vx_a"), QStringLiteral("Vexor A"), 3},
                                 Collection{QStringLiteral("vx_b"), QStringLiteral("Vexor B"), 2},
                                 Collection{QStringLiteral("vx_c"), QStringLiteral("Vexor C"), 2},
                                 Collection{QStringLiteral("hvsc"), QStringLiteral("HVSC"), 9}};
  SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(app)));
  Chip* chip = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (Chip* c : screen->findChildren<Chip*>())
          if (c->isVisible() &&
              c->label() == l10n().searchCollectionLabel(l10n().searchPlaylistSourceAll()))
            chip = c;
        return chip != nullptr;
      },
      2000));
  chip->click();
  CollectionPickerSheet* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (picker = window.findChild<CollectionPickerSheet*>()); }, 2000));
  ModalSheet* sheet = ModalSheet::of(picker);
  spin(400);  // the sheet has risen
  const int closed = sheet->findChild<QWidget*>()->height();
  QToolButton* expand = nullptr;
  for (QToolButton* b : picker->findChildren<QToolButton*>())
    if (b->isVisible() && b->width() == 32) expand = b;
  ASSERT_TRUE(expand);
  QTest::mouseClick(expand, Qt::LeftButton);
  spin(100);
  EXPECT_EQ(picker->rowTitles().size(), 6);
  EXPECT_GE(sheet->findChild<QWidget*>()->height(), closed + 3 * 40);
  auto* scroll = picker->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the members need no scrolling";
}

// White labels stay readable on every landing card, however light its gradient: each card's
// label is found in the rendered landing, and the pixels bordering it (where the gradient's
// extremes fall) are measured against white, in both languages, wide and narrow.
TEST_F(SearchStates, LandingCardLabelsReadAgainstThePixelsUnderThem) {
  FakeRouter router;  // takes every route, so every card shows
  AppContext ctx = app;
  ctx.router = &router;
  // Every known category, and one the app has no colours for.
  client.categories.defaults = {"chip",       "group",        "party",     "year",
                                "production-type", "platform", "arcade-board", "publisher",
                                "developer", "soundtrack"};
  for (const char* tag : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(tag)));
    for (const int width : {1000, 480}) {
      resize(width, 900);
      SearchScreen* screen = show(new SearchScreen(CatalogueActions::of(ctx)));
      ASSERT_TRUE(waitUntil([&] { return screen->landing()->grid()->cards().size() >= 14; }, 2000));
      spin(100);
      const QImage shot = window.grab().toImage();
      for (BrowseCard* card : screen->landing()->grid()->cards()) {
        const std::string what = std::string(tag) + " " + std::to_string(width) + " " +
                                 card->label().toStdString();
        const QRect area(card->mapTo(&window, QPoint()), card->size());
        if (!window.rect().contains(area)) continue;  // scrolled out of view
        QRect glyphs;
        for (int y = area.top(); y <= area.bottom(); ++y)
          for (int x = area.left(); x <= area.right(); ++x)
            if (contrastRatio(shot.pixelColor(x, y), Qt::white) < 1.25)
              glyphs |= QRect(x, y, 1, 1);
        ASSERT_FALSE(glyphs.isEmpty()) << what;
        const QRect ring = glyphs.adjusted(-3, -3, 3, 3);
        double worst = 21;
        for (int x = ring.left(); x <= ring.right(); ++x)
          for (const int y : {ring.top(), ring.bottom()})
            worst = std::min(worst, contrastRatio(shot.pixelColor(x, y), Qt::white));
        for (int y = ring.top(); y <= ring.bottom(); ++y)
          for (const int x : {ring.left(), ring.right()})
            worst = std::min(worst, contrastRatio(shot.pixelColor(x, y), Qt::white));
        EXPECT_GE(worst, 4.5) << what;
      }
      saveGrab(&window, QStringLiteral("landing_cards_%1_%2.png").arg(tag).arg(width));
    }
  }
}
