// The sheets of the search screen and the catalogue rows: what they list, select and answer.
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "browse/fake_search_client.h"
#include "browse/search_sheets.h"
#include "blocks/view_mode_picker.h"
#include "blocks/play_choice_sheet.h"
#include "ui/keyboard_access.h"
#include "ui/list_row.h"
#include "ui/menu_look.h"
#include "support/fake_router.h"
#include "ui/app_context.h"

namespace {
// Builds each sheet and the mode picker directly, without the search screen, and compares the
// texts they show with literal lists. Choices come back through callbacks that write into locals
// of the test, so those locals are declared before the widget that holds the callback. The pickers
// report their own rows through rowTitles(), where " *" marks the chosen one; for the play choice
// sheet, rowsOf reads the titles of the ListRow children instead.
QStringList rowsOf(QWidget* sheet) {
  QStringList out;
  for (ListRow* r : sheet->findChildren<ListRow*>()) out << r->title();
  return out;
}
}  // namespace

TEST(FacetPicker, ListsAllTheMatchingValuesAndMarksTheCurrentOne) {
  // The count of 0 on "XM" does not keep it out of the list.
  const QList<FacetCount> values{{"format", "mod", 4}, {"format", "XM", 0}, {"format", "s3m", 2}};
  // The outer optional tells whether the callback ran, the inner one carries its answer, where
  // nullopt stands for "All".
  std::optional<std::optional<QString>> picked;
  FacetPickerSheet sheet(QStringLiteral("Format"), values, QStringLiteral("xm"),
                         [&](std::optional<QString> v) { picked = v; });
  // "xm" is not "XM": nothing is selected, not even "All".
  EXPECT_EQ(sheet.rowTitles(), (QStringList{"All (Format)", "mod", "XM", "s3m"}));
  // While a filter is set the "All" row goes too, so only the one match remains.
  sheet.setFilter(QStringLiteral("X"));
  EXPECT_EQ(sheet.rowTitles(), QStringList{"XM"});
  // Blanks alone count as no filter: the three values and "All" are back, which makes 4.
  sheet.setFilter(QStringLiteral("   "));
  EXPECT_EQ(sheet.rowTitles().size(), 4);
  sheet.setFilter(QStringLiteral("zzz"));
  EXPECT_TRUE(sheet.rowTitles().isEmpty());

  FacetPickerSheet empty(QStringLiteral("Platform"), {}, std::nullopt,
                         [&](std::optional<QString> v) { picked = v; });
  EXPECT_EQ(empty.rowTitles(), QStringList{"All (Platform) *"});
  // With no values the "All" row is the only ListRow, so findChild can find no other.
  empty.findChild<ListRow*>()->click();
  ASSERT_TRUE(picked.has_value());
  EXPECT_FALSE(picked->has_value());
}

// The chosen value's title is heavier; "All" keeps the default weight, chosen or not.
TEST(FacetPicker, OnlyAChosenValueIsSetHeavier) {
  const QList<FacetCount> values{{"format", "mod", 4}, {"format", "xm", 2}};
  for (const std::optional<QString>& current : {std::optional<QString>(), std::optional<QString>("mod")}) {
    FacetPickerSheet sheet(QStringLiteral("Format"), values, current, {});
    for (ListRow* row : sheet.findChildren<ListRow*>()) {
      // Without a choice the test on current comes first, so nothing is dereferenced and each row,
      // "All" included, is expected at normal weight. With "mod" chosen only that row is DemiBold.
      const bool heavy = current && row->title() == *current;
      EXPECT_EQ(row->titleWeight(), heavy ? QFont::DemiBold : QFont::Normal)
          << row->title().toStdString() << " chosen " << current.value_or("none").toStdString();
    }
  }
}

TEST(CollectionPicker, FamiliesGroupTheirMembersAndOpenOnTheCurrentOne) {
  // The two vexor entries differ in case and have another between them, yet they form one family,
  // placed where its first member stood. "HVSC" has no partner and stays a plain row.
  QList<Collection> collections{
      {"vx_a", "Vexor A", 3}, {"hvsc", "HVSC", 9}, {"vx_b", "VEXOR B", 0}};
  std::optional<std::optional<QString>> picked;
  CollectionPickerSheet sheet(collections, QStringLiteral("vx_b"),
                              [&](std::optional<QString> v) { picked = v; });
  EXPECT_FALSE(sheet.hasFilterField());
  // The family is highlighted and open on its current member, which shows its short label.
  EXPECT_EQ(sheet.rowTitles(), (QStringList{"All", "vexor *", "A", "B *", "HVSC"}));
  sheet.toggleFamily(QStringLiteral("vexor"));
  // Closing the family hides its members but keeps its mark, since vx_b is still the chosen one.
  EXPECT_EQ(sheet.rowTitles(), (QStringList{"All", "vexor *", "HVSC"}));
  // A filter gives a flat list: no "All", no family row, and the members under their full labels
  // instead of "A" and "B".
  sheet.setFilter(QStringLiteral("vexor"));
  EXPECT_EQ(sheet.rowTitles(), (QStringList{"Vexor A", "VEXOR B *"}));

  // 3 + 6 makes 9 collections, enough for the filter field that the sheet with 3 did not have.
  for (int i = 0; i < 6; ++i) collections << Collection{QStringLiteral("c%1").arg(i), {}, 1};
  CollectionPickerSheet many(collections, std::nullopt, [](std::optional<QString>) {});
  EXPECT_TRUE(many.hasFilterField());
  // The "family:" prefix chooses the family as a whole: its row is marked, but it stays closed
  // because no single member is current.
  CollectionPickerSheet whole(collections.mid(0, 3), QStringLiteral("family:vexor"),
                              [](std::optional<QString>) {});
  EXPECT_EQ(whole.rowTitles(), (QStringList{"All", "vexor *", "HVSC"}));
}

TEST(FilterSheet, WorksOnACopyAndAppliesOnlyWhatDiffersFromTheFullSpan) {
  FakeSearchClient client;
  SearchController screen(&client, {});
  SearchController::SheetValues before;
  before.yearMin = 1975;
  before.ratingMin = 3;
  screen.applyFilterSheet(before, {});
  std::optional<SearchController::SheetValues> applied;
  SearchFilterSheet sheet(&client, screen, std::nullopt,
                          [&](const SearchController::SheetValues& v) { applied = v; });
  // The controller still holds a rating of 3 after this, while the 0 applied below shows that the
  // reset reached the sheet's copy.
  sheet.doReset();  // the copy only
  EXPECT_EQ(screen.facets().ratingMin, 3);
  sheet.setYearRange(1991, 2003);
  sheet.addTag({"demo", "Demo", QStringLiteral("party"), {}, {}});
  // The same tag a second time adds nothing: one is applied.
  sheet.addTag({"demo", "Demo", QStringLiteral("party"), {}, {}});
  sheet.doApply();
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->yearMin, std::optional<qint64>(1991));
  EXPECT_EQ(applied->yearMax, std::optional<qint64>(2003));
  EXPECT_EQ(applied->tags.size(), 1);
  EXPECT_EQ(applied->ratingMin, 0);
  EXPECT_TRUE(applied->exact);

  // Opened on 1975, the start rests on 1980 and applies no lower year.
  SearchFilterSheet again(&client, screen, std::nullopt,
                          [&](const SearchController::SheetValues& v) { applied = v; });
  again.doApply();
  // The first sheet left 1991 to 2003 in applied, so empty years can only come from this second
  // doApply.
  EXPECT_FALSE(applied->yearMin.has_value());
  EXPECT_FALSE(applied->yearMax.has_value());

  // A narrow sheet offers its three actions as icon buttons with tooltips.
  SearchFilterSheet narrow(&client, screen, std::nullopt, {});
  narrow.resize(360, 600);
  narrow.show();
  int iconOnly = 0;
  // Each test adds 0 or 1; a button that still shows its text does not count.
  for (QPushButton* b : narrow.findChildren<QPushButton*>())
    iconOnly += b->text().isEmpty() && !b->toolTip().isEmpty();
  EXPECT_EQ(iconOnly, 3);
}

TEST(PlayChoiceSheet, OffersNavigationOnlyWhereItApplies) {
  FakeRouter router;
  AppContext app;
  app.router = &router;
  PlayChoiceRequest r;
  r.title = QStringLiteral("Song");
  SearchResult row;
  row.songId = QStringLiteral("id");
  row.album = QStringLiteral("Album");
  row.subsongCount = 3;
  r.result = row;
  std::unique_ptr<QWidget> full(buildPlayChoiceSheet(r, &app));
  EXPECT_EQ(rowsOf(full.get()), (QStringList{"Play now", "Play next", "Add to end of queue",
                                             "View subsongs", "View album"}));
  // Without the app there is no router to navigate with, so both "View" rows go, although the row
  // still has its album and 3 subsongs.
  std::unique_ptr<QWidget> unrouted(buildPlayChoiceSheet(r));
  EXPECT_EQ(rowsOf(unrouted.get()), (QStringList{"Play now", "Play next", "Add to end of queue"}));
  row.songId = QStringLiteral("id#2");
  // The request holds a copy of the row, so the changed id has to be assigned again.
  r.result = row;
  r.openLabel = QStringLiteral("Open");
  std::unique_ptr<QWidget> narrowed(buildPlayChoiceSheet(r, &app));
  EXPECT_EQ(rowsOf(narrowed.get()),
            (QStringList{"Play now", "Play next", "Add to end of queue", "Open"}));
}

// The button's menu, opened as a user does: three 48 px entries, a check only on the current
// mode (no empty boxes beside the others), none for a mode it does not know; every choice is
// reported, the current one too.
TEST(ViewModePicker, MarksTheCurrentModeAndReportsEveryChoice) {
  QStringList chosen;
  QWidget bar;
  // The bar is the picker's parent and deletes it.
  auto* picker =
      new ViewModePicker(QStringLiteral("grid_small"), [&](const QString& m) { chosen << m; }, &bar);
  bar.resize(200, 60);
  bar.show();
  QTest::qWait(20);
  const auto open = [&] { return openAndLook([&] { QTest::mouseClick(picker, Qt::LeftButton); }); };
  MenuLook look = open();
  EXPECT_EQ(look.texts, (QStringList{"List", "Grid", "Compact grid"}));
  EXPECT_EQ(look.heights, (QList<int>{48, 48, 48}));
  EXPECT_EQ(look.markedAtStart, (QList<bool>{false, false, true}));
  picker->setMode(QStringLiteral("odd"));
  look = open();
  EXPECT_EQ(look.markedAtStart, (QList<bool>{false, false, false}));
  picker->menu()->actions().first()->trigger();
  // Only the triggered entry is reported: neither setMode nor opening the menu twice added
  // anything.
  EXPECT_EQ(chosen, QStringList{"list"});
}

// Opened by the keys (Space, or Return), the menu stands on the current mode, so Return keeps
// it.
TEST(ViewModePicker, OpensFromTheKeysOnTheCurrentMode) {
  keyboardaccess::install();
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    QStringList chosen;
    QWidget bar;
    auto* picker = new ViewModePicker(
        QStringLiteral("grid"), [&](const QString& m) { chosen << m; }, &bar);
    bar.resize(200, 60);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    picker->setFocus(Qt::TabFocusReason);
    // Keeps three outcomes apart: no menu came up, a menu without an active entry (empty text), or
    // the entry's text.
    QString active = QStringLiteral("no menu");
    // Set before the key is sent, so that it also fires if opening the menu holds up keyClick. It
    // closes the menu in either branch, by choosing or by close().
    QTimer::singleShot(300, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      active = menu->activeAction() ? menu->activeAction()->text() : QString();
      if (menu->activeAction())
        QTest::keyClick(menu, Qt::Key_Return);
      else
        menu->close();
    });
    QTest::keyClick(picker, key);
    // Outlasts the 300 ms timer, whose lambda writes to locals that end with this pass of the
    // loop.
    QTest::qWait(400);
    EXPECT_EQ(active, QStringLiteral("Grid"));
    EXPECT_EQ(chosen, QStringList{"grid"});
  }
}
