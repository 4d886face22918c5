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
#include "browse/artist_results_screen.h"
#include "browse/browse_landing.h"
#include "browse/group_screen.h"
#include "browse/search_screen.h"
#include "browse/search_sheets.h"
#include "l10n/app_localizations.h"
#include "blocks/collapsible_note.h"
#include "blocks/radio_surprise_buttons.h"
#include "support/fake_router.h"
#include "ui/chip.h"
#include "ui/clamped_text.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/range_slider.h"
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
  // The filter sheet once it has risen; null when none opened.
  SearchFilterSheet* risenFilterSheet() {
    SearchFilterSheet* sheet = nullptr;
    if (!waitUntil([&] { return (sheet = window.findChild<SearchFilterSheet*>()) != nullptr; }, 2000))
      return nullptr;
    spin(400);
    return sheet;
  }

  FakeSearchClient client;
  AppContext app = catalogueOnly(client);
  QWidget window;
  Navigator* nav = nullptr;
};

}  // namespace

// Every track of the only page matched through its album: the tab says "Tracks (3)", so the
// list shows those three rather than "No results" (or a spinner for ever), and its count bar
// counts them too.
TEST_F(SearchStates, AnOnlyPageOfHiddenRowsShowsThemRatherThanNoResults) {
  client.searches.hold = true;
  SearchScreen* screen = show(new SearchScreen(app));
  type(screen, QStringLiteral("lotus"));
  ASSERT_EQ(client.searches.size(), 1u);
  client.searches.at(0).answer({wholeAlbum(1, 3), wholeAlbum(2, 3), wholeAlbum(3, 3)});
  spin(100);
  EXPECT_EQ(screen->tabBar()->tabText(0),
            l10n().searchTabWithCount(l10n().statsTracksLabel(), QStringLiteral("3")));
  PagedListView* songs = screen->tabList(SearchTab::All);
  EXPECT_FALSE(songs->emptyShown());
  EXPECT_EQ(songs->view()->model()->rowCount(), 3);
  EXPECT_EQ(songs->countBarText(), l10n().countTotal(3, QStringLiteral("3")));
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
  SearchScreen* screen =
      show(new SearchScreen(app, {QStringLiteral("Revision")}, QStringLiteral("party")));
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
  nav->setRoot(new GroupScreen(QStringLiteral("Loopback Crew"), std::nullopt, app));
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
  SearchScreen* screen = show(new SearchScreen(app));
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
  SearchScreen* screen = show(new SearchScreen(app));
  screen->showFilterSheet();
  SearchFilterSheet* sheet = risenFilterSheet();
  ASSERT_TRUE(sheet);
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

// The filter sheet with the keyboard alone, opened from its button: Tab walks it in the order
// it reads (the category chips before the buttons), stops on both handles of the year range,
// and the keys choose a category, narrow the years and apply.
TEST_F(SearchStates, FilterSheetIsUsableWithTheKeyboardAlone) {
  const AppLocalizations& t = l10n();
  SearchScreen* screen = show(new SearchScreen(app));
  QToolButton* button = nullptr;
  for (QToolButton* b : screen->findChildren<QToolButton*>())
    if (b->toolTip() == t.searchFilters()) button = b;
  ASSERT_TRUE(button);
  QTest::mouseClick(button, Qt::LeftButton);
  SearchFilterSheet* sheet = risenFilterSheet();
  ASSERT_TRUE(sheet);
  auto* years = sheet->findChild<RangeSlider*>();
  ASSERT_TRUE(years);
  QPushButton* apply = nullptr;
  for (QPushButton* b : sheet->findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == t.searchApply()) apply = b;
  ASSERT_TRUE(apply);
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, mods);
  };
  const auto stop = [&] {
    QWidget* f = QApplication::focusWidget();
    return std::pair{f, f == years ? years->activeHandle() : -1};
  };

  // One turn of Tab through the sheet.
  QWidget* layer = ModalSheet::of(sheet);
  ASSERT_TRUE(layer);
  const auto first = stop();
  ASSERT_TRUE(first.first && layer->isAncestorOf(first.first));
  QList<std::pair<QWidget*, int>> turn{first};
  for (int i = 0; i < 60; ++i) {
    press(Qt::Key_Tab);
    if (stop() == first) break;
    turn << stop();
  }
  ASSERT_EQ(stop(), first) << "Tab never came round";
  auto* scroll = sheet->findChild<QScrollArea*>();
  QWidget* content = scroll->widget();
  const auto place = [&](QWidget* w) {
    if (content->isAncestorOf(w)) return QRect(w->mapTo(content, QPoint()), w->size());
    // Outside the scrolling area: above it or below it, whatever its scroll.
    const int y = w->mapTo(&window, QPoint()).y();
    const int shift = y > scroll->mapTo(&window, QPoint()).y() ? 100000 : -100000;
    return QRect(QPoint(w->mapTo(&window, QPoint()).x(), y + shift), w->size());
  };
  int firstCategory = -1;
  for (int i = 0; i < turn.size(); ++i) {
    QWidget* w = turn.at(i).first;
    EXPECT_TRUE(layer->isAncestorOf(w)) << i;
    if (auto* c = qobject_cast<Chip*>(w); c && c->label() == categoryLabel(QStringLiteral("group")) &&
                                          firstCategory < 0)
      firstCategory = i;
    if (i == 0 || w == turn.at(i - 1).first) continue;
    const QRect a = place(turn.at(i - 1).first), b = place(w);
    const bool below = b.top() >= a.bottom() - 2, besideAfter = b.left() > a.left();
    EXPECT_TRUE(below || besideAfter)
        << i << " " << w->metaObject()->className() << " comes before what it follows";
  }
  ASSERT_GE(firstCategory, 0) << "no category chip is a Tab stop";
  EXPECT_LT(firstCategory, turn.indexOf(std::pair<QWidget*, int>{apply, -1}));
  const int lowerAt = turn.indexOf(std::pair<QWidget*, int>{years, 0});
  ASSERT_GE(lowerAt, 0);
  EXPECT_EQ(turn.value(lowerAt + 1), (std::pair<QWidget*, int>{years, 1}))
      << "Tab from the lower year goes to the upper one";

  // Choose "Groups", narrow the upper year by three and apply.
  const auto tabTo = [&](const std::function<bool()>& there) {
    for (int i = 0; i < 60 && !there(); ++i) press(Qt::Key_Tab);
    return there();
  };
  ASSERT_TRUE(tabTo([&] {
    auto* c = qobject_cast<Chip*>(QApplication::focusWidget());
    return c && c->label() == categoryLabel(QStringLiteral("group"));
  }));
  client.tags.defaults = {{"loopback-crew", "Loopback Crew", QStringLiteral("group"), {}, {}},
                          {"static-fields", "Static Fields", QStringLiteral("group"), {}, {}}};
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return client.tags.size() > 0; }, 2000));
  EXPECT_EQ(client.tags.last().args.filters.tagCategories, QStringList{QStringLiteral("group")});
  // A suggestion taken with the keys leaves the focus in its row, on the next one.
  const auto focusedChip = [&](const QString& label) {
    auto* c = qobject_cast<Chip*>(QApplication::focusWidget());
    return c && c->label() == label;
  };
  ASSERT_TRUE(tabTo([&] { return focusedChip(QStringLiteral("Loopback Crew")); }));
  press(Qt::Key_Space);
  spin(50);
  EXPECT_EQ(sheet->working().tags.size(), 1);
  EXPECT_TRUE(focusedChip(QStringLiteral("Static Fields")));
  ASSERT_TRUE(tabTo([&] { return stop() == std::pair<QWidget*, int>{years, 1}; }));
  for (int i = 0; i < 3; ++i) press(Qt::Key_Left);
  EXPECT_TRUE(shownLabelTexts(sheet).contains(t.searchYearRange(1980, 2023)));
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(stop(), (std::pair<QWidget*, int>{years, 0})) << "Backtab goes back to the lower year";
  ASSERT_TRUE(tabTo([&] { return QApplication::focusWidget() == apply; }));
  const size_t before = client.searches.size();
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() > before; }, 2000));
  EXPECT_EQ(client.searches.last().args.filters.yearMax, std::optional<qint64>(2023));
  EXPECT_FALSE(client.searches.last().args.filters.yearMin.has_value());
  EXPECT_EQ(client.searches.last().args.filters.tags, QStringList{QStringLiteral("Loopback Crew")});
}

// Tag suggestions take the height of their runs of chips: no blank under a single one; a
// few runs show whole; many scroll inside 180 px.
TEST_F(SearchStates, TagSuggestionsAreAsTallAsTheirChips) {
  const AppLocalizations& t = l10n();
  SearchScreen* screen = show(new SearchScreen(app));
  screen->showFilterSheet();
  SearchFilterSheet* sheet = risenFilterSheet();
  ASSERT_TRUE(sheet);
  QLabel* andNote = nullptr;
  for (QLabel* l : sheet->findChildren<QLabel*>())
    if (l->text() == t.searchTagsAndLogic()) andNote = l;
  ASSERT_TRUE(andNote);
  QLineEdit* field = nullptr;
  for (QLineEdit* e : sheet->findChildren<QLineEdit*>())
    if (e->placeholderText().startsWith(t.searchTagSearchHint(QString()).left(6))) field = e;
  ASSERT_TRUE(field);
  const auto suggest = [&](int count) {
    QList<TagItem> tags;
    for (int i = 0; i < count; ++i)
      tags << TagItem{QStringLiteral("tag-%1").arg(i), QStringLiteral("Suggested tag %1").arg(i),
                      QStringLiteral("chip"), {}, {}};
    client.tags.defaults = tags;
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("t%1").arg(count));
    spin(200);
  };
  const auto chips = [&] {
    QList<Chip*> out;
    for (Chip* c : sheet->findChildren<Chip*>())
      if (c->isVisible() && c->label().startsWith(QStringLiteral("Suggested"))) out << c;
    return out;
  };
  // A chip's parents: the flow, the viewport, the scrolling box.
  const auto box = [&] {
    return qobject_cast<QScrollArea*>(chips().first()->parentWidget()->parentWidget()->parentWidget());
  };

  suggest(1);
  ASSERT_EQ(chips().size(), 1);
  Chip* only = chips().first();
  const int chipBottom = only->mapTo(sheet, QPoint(0, only->height())).y();
  const int noteTop = andNote->mapTo(sheet, QPoint()).y();
  EXPECT_LE(noteTop - chipBottom, 12) << "blank under a single suggestion";
  saveGrab(&window, QStringLiteral("search_filters_one_suggestion.png"));

  suggest(12);
  ASSERT_EQ(chips().size(), 12);
  QScrollArea* area = box();
  ASSERT_TRUE(area);
  QSet<int> runs;
  for (Chip* c : chips()) runs.insert(c->y());
  ASSERT_GE(runs.size(), 2);
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "a few runs show whole";
  Chip* last = chips().last();
  EXPECT_LE(andNote->mapTo(sheet, QPoint()).y() - last->mapTo(sheet, QPoint(0, last->height())).y(),
            12);

  suggest(40);
  EXPECT_EQ(box()->height(), 180);
  EXPECT_GT(box()->verticalScrollBar()->maximum(), 0);
}

// A tag search pushed from an artist page leads back with its own arrow, as every pushed
// page does; the Search tab's root has none.
TEST_F(SearchStates, ATagSearchFromAnArtistPageHasABackArrow) {
  SearchScreen* root = show(new SearchScreen(app));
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
  // Named and tipped as every page's arrow, and reached from the field by Backtab.
  EXPECT_EQ(tag->backButton()->toolTip(), l10n().navBack());
  EXPECT_EQ(tag->backButton()->accessibleName(), l10n().navBack());
  tag->searchField()->setFocus();
  QTest::keyClick(tag->searchField(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), tag->backButton());
  QTest::keyClick(tag->backButton(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
  EXPECT_EQ(nav->routeNames().last(), QStringLiteral("artist:Nova Drift"));
  // The mouse still leads back as well.
  root->openTagSearch(QStringLiteral("Paula"), QStringLiteral("chip"));
  tag = qobject_cast<SearchScreen*>(nav->topPage());
  ASSERT_TRUE(tag && tag->backButton());
  spin(50);
  QTest::mouseClick(tag->backButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 2000));
}

// The landing's Radio and Surprise, which its hint points to, stay after a search left on
// another tab is cleared.
TEST_F(SearchStates, TheLandingKeepsRadioAndSurpriseAfterASearchOnAnotherTab) {
  client.collections.defaults = {Collection{QStringLiteral("modland"), QStringLiteral("Modland"), 5}};
  client.artists.defaults = {ArtistResult{}};
  SearchScreen* screen = show(new SearchScreen(app));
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

// Few exact results offer an approximate search; its "Yes" is reached by Tab and taken by
// the keyboard, and the search runs again with fuzzy matching.
TEST_F(SearchStates, TheApproximateSearchOfferAnswersTheKeyboard) {
  client.searches.defaults = {song(1, 1)};
  SearchScreen* screen = show(new SearchScreen(app));
  type(screen, QStringLiteral("lotsu"));
  ASSERT_TRUE(waitUntil([&] { return screen->controller()->shouldOfferFuzzy(); }, 2000));
  spin(50);
  auto* yes = screen->findChild<QPushButton*>(QStringLiteral("fuzzy-yes"));
  ASSERT_TRUE(yes && yes->isVisible());
  EXPECT_EQ(yes->text(), l10n().searchYes());
  screen->searchField()->setFocus();
  for (int i = 0; i < 30 && QApplication::focusWidget() != yes; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), yes) << "Tab never reaches the offer";
  const size_t before = client.searches.size();
  QTest::keyClick(yes, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() > before; }, 2000));
  EXPECT_TRUE(client.searches.last().args.filters.fuzzy);
  EXPECT_FALSE(screen->controller()->exact());
}

// The catalogue was unreachable when the tab opened: no collection row, so none of the
// Radio and Surprise the landing's hint points to. Coming back to the tab asks again, and
// the row comes with the answer.
TEST_F(SearchStates, ACollectionsFailureIsAskedAgainOnTheNextVisit) {
  client.collections.hold = true;
  SearchScreen* screen = show(new SearchScreen(app));
  ASSERT_TRUE(waitUntil([&] { return client.collections.size() == 1u; }, 2000));
  client.collections.last().fail("offline");
  spin(50);
  auto* buttons = screen->findChild<RadioSurpriseButtons*>();
  ASSERT_TRUE(buttons);
  EXPECT_FALSE(buttons->isVisible());
  EXPECT_EQ(client.collections.size(), 1u) << "asked once while the page stays";

  // Another page over the search, then back to it.
  nav->push(new QWidget, QStringLiteral("elsewhere"));
  spin(50);
  nav->back();
  ASSERT_TRUE(waitUntil([&] { return client.collections.size() == 2u; }, 2000));
  client.collections.last().answer(
      {Collection{QStringLiteral("modland"), QStringLiteral("Modland"), 5}});
  EXPECT_TRUE(waitUntil(
      [&] {
        return buttons->isVisible() && buttons->radioButton()->isEnabled() &&
               buttons->surpriseButton()->isEnabled();
      },
      2000));
  nav->push(new QWidget, QStringLiteral("elsewhere"));
  spin(50);
  nav->back();
  spin(50);
  EXPECT_EQ(client.collections.size(), 2u) << "a list that came in is not asked again";
}

// The artist page's title counts the songs its list holds: the artist's catalogue count
// stands in only until the list answers, and a filter narrows both.
TEST_F(SearchStates, TheArtistTitleCountsTheSongsOfItsList) {
  const AppLocalizations& t = l10n();
  ArtistDetails details;
  details.name = QStringLiteral("Oscar Vale");
  details.country = QStringLiteral("FR");
  details.songCount = 3;
  client.artistDetails = details;
  client.facets.defaults = {{QStringLiteral("format"), QStringLiteral("mod"), 2},
                            {QStringLiteral("format"), QStringLiteral("xm"), 1}};
  client.searches.hold = true;
  window.show();
  auto* page = new ArtistResultsScreen(QStringLiteral("Oscar Vale"), std::nullopt,
                                       QStringLiteral("modland"), app);
  nav->setRoot(page);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 1u; }, 2000));
  spin(50);
  EXPECT_EQ(page->bar()->subtitle(), t.browseLoadedSongs(3)) << "before the list answers";
  // Scoped to one collection, the list holds one of the three.
  client.searches.last().answer({song(1, 1)});
  const auto shows = [&](qint64 n) {
    return waitUntil([&] { return page->bar()->subtitle() == t.browseLoadedSongs(n); }, 2000);
  };
  EXPECT_TRUE(shows(1)) << page->bar()->subtitle().toStdString();
  PagedListView* songs = nullptr;
  for (PagedListView* list : page->findChildren<PagedListView*>())
    if (list->model() == page->page()->songs()) songs = list;
  ASSERT_TRUE(songs);
  EXPECT_EQ(songs->countBarText(), t.countTotal(1, QStringLiteral("1")));
  EXPECT_EQ(page->tabs()->tabText(0), t.searchTabWithCount(t.statsTracksLabel(), QStringLiteral("1")));

  // A format chosen on the page narrows the count with the list.
  Chip* format = nullptr;
  for (Chip* c : page->findChildren<Chip*>())
    if (c->isVisible() && c->label() == t.searchFormat()) format = c;
  ASSERT_TRUE(format);
  QTest::mouseClick(format, Qt::LeftButton);
  ListRow* xm = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (ListRow* r : window.findChildren<ListRow*>())
          if (r->isVisible() && r->title() == QStringLiteral("XM")) xm = r;
        return xm != nullptr;
      },
      2000));
  QTest::mouseClick(xm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 2u; }, 2000));
  EXPECT_EQ(client.searches.last().args.filters.formatFilter, std::optional<QString>("xm"));
  client.searches.last().answer({});
  EXPECT_TRUE(waitUntil([&] { return page->bar()->subtitle().isEmpty(); }, 2000))
      << "no song of that format, no count: " << page->bar()->subtitle().toStdString();
}

// A value sheet opened from the keyboard lands on its first row, not on the list around it:
// one Tab per row down, Space picks.
TEST_F(SearchStates, TheArtistFormatSheetIsPickedFromTheKeyboard) {
  client.facets.defaults = {{QStringLiteral("format"), QStringLiteral("mod"), 2},
                            {QStringLiteral("format"), QStringLiteral("xm"), 1}};
  // Pushed over a page, as from a search, so that it has a back arrow to lose the keys to.
  show(new SearchScreen(app));
  auto* page = new ArtistResultsScreen(QStringLiteral("Oscar Vale"), std::nullopt, std::nullopt, app);
  nav->push(page);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 1u; }, 2000));
  client.searches.last().answer({song(1, 1)});
  Chip* format = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (Chip* c : page->findChildren<Chip*>())
      if (c->isVisible() && c->label() == l10n().searchFormat()) format = c;
    return format != nullptr;
  }, 2000));
  format->setFocus(Qt::TabFocusReason);
  QTest::keyClick(format, Qt::Key_Space);
  const auto focusedRow = [] { return qobject_cast<ListRow*>(QApplication::focusWidget()); };
  ASSERT_TRUE(waitUntil([&] { return focusedRow() != nullptr; }, 2000))
      << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  EXPECT_EQ(focusedRow()->title(), l10n().searchPlaylistSourceAll());
  for (int i = 0; i < 2; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(focusedRow());
  EXPECT_EQ(focusedRow()->title(), QStringLiteral("XM"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return client.searches.size() == 2u; }, 2000));
  EXPECT_EQ(client.searches.last().args.filters.formatFilter, std::optional<QString>("xm"));

  // The keys come back to the chip that opened the sheet, made anew with its value, and stay
  // there as the list answers; not to the page's back arrow.
  const auto focusedChip = [] { return qobject_cast<Chip*>(QApplication::focusWidget()); };
  const auto onChip = [&](const QString& label) {
    return waitUntil([&] { return focusedChip() && focusedChip()->label() == label; }, 2000);
  };
  const auto focusName = [] {
    QWidget* f = QApplication::focusWidget();
    return std::string(f ? f->metaObject()->className() : "nothing");
  };
  EXPECT_TRUE(onChip(QStringLiteral("XM"))) << "focus on " << focusName();
  client.searches.last().answer({song(2, 1)});
  spin(100);
  EXPECT_TRUE(onChip(QStringLiteral("XM"))) << "focus on " << focusName();

  // A sheet whose chip is made anew while it is open gives the keys to the new one; "All"
  // brings the chip back to its title.
  ASSERT_TRUE(focusedChip());
  QTest::keyClick(focusedChip(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return focusedRow() != nullptr; }, 2000));
  page->page()->setFilters(page->page()->filters());  // the chips are made anew under the sheet
  spin(50);
  ASSERT_TRUE(focusedRow());
  EXPECT_EQ(focusedRow()->title(), l10n().searchPlaylistSourceAll());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(onChip(l10n().searchFormat())) << "focus on " << focusName();
}

// A failed first answer for the tag categories leaves the default cards; showing the landing
// again asks once more, and the catalogue's categories replace them.
TEST_F(SearchStates, TheLandingAsksForTheTagCategoriesAgainAfterAFailure) {
  // A category card shows only where its page is served.
  FakeRouter router;
  AppContext ctx = app;
  ctx.router = &router;
  client.categories.hold = true;
  SearchScreen* screen = show(new SearchScreen(ctx));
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
  SearchScreen* screen = show(new SearchScreen(ctx));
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
  SearchScreen* screen = show(new SearchScreen(app));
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
      SearchScreen* screen = show(new SearchScreen(ctx));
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

// The pickers answer the keys from their first stop: the facet picker opens in its filter field
// and one Tab reaches its first row; the collection picker's field waits to be chosen, so it
// opens on its first row. The list around the rows is no stop of its own.
TEST_F(SearchStates, ThePickersReachTheirRowsStraightFromTheKeyboard) {
  show(new SearchScreen(app));
  QList<FacetCount> formats = {{QStringLiteral("format"), QStringLiteral("mod"), 2},
                               {QStringLiteral("format"), QStringLiteral("xm"), 1}};
  QList<Collection> collections;
  for (int i = 0; i < 9; ++i)  // enough for the filter field
    collections << Collection{QStringLiteral("c%1").arg(i), QStringLiteral("Set %1").arg(i), i};
  const AppLocalizations& t = l10n();
  struct Case {
    const char* name;
    std::function<void()> open;
    bool opensInField;
    QString firstRow;
  };
  const QList<Case> cases = {
      {"facets", [&] { pickFacet(nav, t.searchFormat(), formats, std::nullopt); }, true,
       t.searchAllOf(t.searchFormat())},
      {"collections", [&] { pickCollection(nav, collections, std::nullopt); }, false,
       t.searchPlaylistSourceAll()},
  };
  const auto focusedRow = [] { return qobject_cast<ListRow*>(QApplication::focusWidget()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ModalSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<ModalSheet*>()) != nullptr; }, 2000));
    spin(300);
    if (c.opensInField) {
      ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(focusedRow()) << QApplication::focusWidget()->metaObject()->className();
    if (focusedRow()) {
      EXPECT_EQ(focusedRow()->title(), c.firstRow);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return window.findChild<ModalSheet*>() == nullptr; }, 2000));
  }
}
