// The preset screen's own-library tabs against the loopback catalogue: a playlist's screen
// (order, removal, playing, deleting the active one), the Playlists tab with the catalogue's
// curated playlists, the Popular periods and the presets set aside as too slow.
#include "preset_fixture.h"

#include "engine/fake_engine.h"
#include "persistence/local_db.h"
#include "visualizers/pm_playlist_screen.h"
#include "visualizers/pm_playlists_tab.h"
#include "visualizers/pm_popular_tab.h"
#include "visualizers/pm_set_aside_tab.h"
#include "visualizers/preset_manager.h"
#include "ui/drag_reorder.h"
#include "ui/list_row.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class PresetTabsTest : public PresetFixture {
protected:
  QString write(const QString& rel) {
    const QString path = manager().absOf(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[preset00]\n");
    return path;
  }
  static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms / 5 && !done(); ++i) spinFor(5);
    return done();
  }
  static QStringList titles(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  QStringList storedNames(const QString& id) {
    QStringList out;
    for (const PmPlaylistItem& item : runTask(db->pmPlaylistItems(id)))
      out << PmPlaylistDetailScreen::rowTitle(item);
    return out;
  }
  static QString source() { return UserSettings::instance()->pmSource(); }
  // The shown widget of that name (rows rebuilt leave their old ones hidden until deleted).
  template <typename W>
  static W* shown(QWidget* in, const QString& name) {
    for (W* w : in->findChildren<W*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  }
};

}  // namespace

// Rows show the preset's name, or its file's when it has none; a drop lands the row where it
// was dropped, Ctrl+arrows move it, the close button removes it and a click plays it.
TEST_F(PresetTabsTest, APlaylistIsReorderedTrimmedAndPlayed) {
  const QString id = runTask(db->createPmPlaylist(QStringLiteral("Evening")));
  for (const char* rel : {"single/_/a.milk", "single/_/b.milk", "single/_/c.milk"}) write(rel);
  runTask(db->addPmPlaylistItem(id, {.path = QStringLiteral("single/_/a.milk"), .presetId = {}, .name = QStringLiteral("A")}));
  runTask(db->addPmPlaylistItem(id, {.path = QStringLiteral("single/_/b.milk"),
                                     .presetId = QStringLiteral("p-b"), .name = QStringLiteral("B")}));
  runTask(db->addPmPlaylistItem(id, {.path = QStringLiteral("single/_/c.milk"), .presetId = {}, .name = {}}));
  const QList<PmPlaylistItem> stored = runTask(db->pmPlaylistItems(id));
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored[1].path, QStringLiteral("single/_/b.milk"));
  EXPECT_EQ(stored[1].name, QStringLiteral("B"));
  EXPECT_EQ(stored[1].presetId, QStringLiteral("p-b"));

  PmPlaylistDetailScreen screen(id);
  screen.resize(420, 500);
  screen.show();
  ASSERT_TRUE(waitFor([&] { return screen.list()->count() == 3; }));
  EXPECT_EQ(titles(screen.list()), (QStringList{"A", "B", "c.milk"}));

  // Where a drop lands, for the first row dragged over the others.
  QListWidget* rows = screen.list();
  auto over = [&](int row, double fraction) {
    const QRect r = rows->visualItemRect(rows->item(row));
    return QPoint(r.center().x(), r.top() + int(r.height() * fraction));
  };
  EXPECT_EQ(reorderTarget(*rows, over(1, 0.75), 0, 3), 1);  // just below B
  EXPECT_EQ(reorderTarget(*rows, over(1, 0.25), 0, 3), 0);  // just above B: its own place
  EXPECT_EQ(reorderTarget(*rows, over(2, 0.75), 0, 3), 2);  // below C
  EXPECT_EQ(reorderTarget(*rows, over(2, 0.75) + QPoint(0, 200), 0, 3), 2);  // past the end
  EXPECT_EQ(reorderTarget(*rows, over(0, 0.25), 2, 3), 0);  // C just above A

  struct Case {
    int from, to;
    QStringList order;
  };
  for (const Case& c : {Case{0, 1, {"B", "A", "c.milk"}},     // A dropped just below B
                        Case{1, 2, {"B", "c.milk", "A"}},     // and then below C
                        Case{2, 2, {"B", "c.milk", "A"}}}) {  // onto its own place
    screen.move(c.from, c.to);
    EXPECT_TRUE(waitFor([&] { return storedNames(id) == c.order; }));
    EXPECT_TRUE(waitFor([&] { return titles(screen.list()) == c.order; }));
  }
  QList<qint64> positions;
  for (const PmPlaylistItem& item : runTask(db->pmPlaylistItems(id))) positions << item.position;
  EXPECT_EQ(positions, (QList<qint64>{0, 1, 2}));

  screen.list()->setFocus();
  screen.list()->setCurrentRow(2);
  QTest::keyClick(screen.list(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return storedNames(id) == QStringList{"B", "A", "c.milk"}; }));

  QListWidget* list = screen.list();
  // Space plays the current row, as its click does.
  startIndex = -2;
  list->setCurrentRow(2);
  QTest::keyClick(list, Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return startIndex >= 0; })) << "Space played nothing";
  EXPECT_EQ(playlist.value(startIndex), manager().absOf(QStringLiteral("single/_/c.milk")));
  startIndex = -2;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  ASSERT_TRUE(waitFor([&] { return startIndex >= 0; }));
  EXPECT_EQ(playlist.value(startIndex), manager().absOf(QStringLiteral("single/_/b.milk")));

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    PmPlaylistDetailScreen::removeRect(list->visualItemRect(list->item(1))).center());
  EXPECT_TRUE(waitFor([&] { return storedNames(id) == QStringList{"B", "c.milk"}; }));
  EXPECT_TRUE(waitFor([&] { return titles(list) == QStringList{"B", "c.milk"}; }));
}

// Deleting the playlist the engine plays from hands it the built-in presets; and of two
// source changes in flight the last one asked for is the one kept, stored and played.
TEST_F(PresetTabsTest, DeletingTheActivePlaylistFallsBackToTheBuiltInPresets) {
  write(QStringLiteral("presets/stock.milk"));
  write(QStringLiteral("user/mine.milk"));
  const QString a = manager().absOf(QStringLiteral("single/_/a.milk"));
  write(QStringLiteral("single/_/a.milk"));
  const QString id = runTask(db->createPmPlaylist(QStringLiteral("Doomed")));
  runTask(db->addPmPlaylistItem(id, {.path = QStringLiteral("single/_/a.milk"), .presetId = {}, .name = QStringLiteral("A")}));

  // The playlist resolves through the database, the imports by a folder scan: the later
  // request finishes first.
  auto first = manager().applySource(QStringLiteral("plist:") + id);
  auto second = manager().applySource(QStringLiteral("user"));
  runTask(std::move(first));
  runTask(std::move(second));
  spinFor(50);
  EXPECT_EQ(source(), QStringLiteral("user"));
  EXPECT_EQ(playlist, QStringList{manager().absOf(QStringLiteral("user/mine.milk"))});

  runTask(manager().applySource(QStringLiteral("plist:") + id));
  ASSERT_EQ(playlist, QStringList{a});
  PmPlaylistDetailScreen screen(id);
  ASSERT_TRUE(waitFor([&] { return screen.playlist().has_value(); }));
  QAction* remove = screen.menuButton()->menu()->findChild<QAction*>(QStringLiteral("delete"));
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  EXPECT_TRUE(waitFor([&] { return source() == QLatin1String("bundled"); }));
  EXPECT_TRUE(waitFor([&] {
    return playlist == QStringList{manager().absOf(QStringLiteral("presets/stock.milk"))};
  }));
  EXPECT_TRUE(runTask(db->pmPlaylists()).isEmpty());
  EXPECT_TRUE(waitFor([&] { return !screen.playlist(); }));

  // Deleting a playlist that is not the source leaves the source alone.
  const QString other = runTask(db->createPmPlaylist(QStringLiteral("Other")));
  runTask(manager().applySource(QStringLiteral("user")));
  runTask(manager().deletePlaylist(other));
  EXPECT_EQ(source(), QStringLiteral("user"));
}

// The tab lists the local playlists (the source checked) and the curated ones; downloading a
// curated playlist twice makes it the source and refreshes one local playlist.
TEST_F(PresetTabsTest, CuratedPlaylistsBecomeOneLocalPlaylist) {
  PmPlaylistsTab tab;
  tab.resize(480, 700);
  tab.show();
  auto labelTexts = [](QLayout* rows) {
    QStringList out;
    for (int i = 0; i < rows->count(); ++i)
      if (QWidget* w = rows->itemAt(i)->widget()) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        for (auto* l : w->findChildren<QLabel*>()) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
      }
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return labelTexts(tab.localRows()).contains(QStringLiteral("No preset playlists yet")); }));
  QPushButton* download = nullptr;
  ASSERT_TRUE(waitFor([&] {
    download = shown<QPushButton>(&tab, QStringLiteral("curated:pp-calm"));
    return download != nullptr;
  }));
  EXPECT_TRUE(labelTexts(tab.curatedRows()).contains(QStringLiteral("Calm visuals")));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    download = nullptr;
    ASSERT_TRUE(waitFor([&] {
      download = shown<QPushButton>(&tab, QStringLiteral("curated:pp-calm"));
      return download != nullptr;
    }));
    download->click();
    ASSERT_TRUE(waitFor([&] { return source().startsWith(QLatin1String("plist:")); }));
    const QList<PmPlaylist> lists = runTask(db->pmPlaylists());
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].serverId, QStringLiteral("pp-calm"));
    EXPECT_EQ(source(), QStringLiteral("plist:") + lists[0].id);
    EXPECT_EQ(storedNames(lists[0].id),
              (QStringList{"Sparks Again", "Slow Waves", "Deep Waves"}));
    ListRow* row = nullptr;
    EXPECT_TRUE(waitFor([&] {
      row = shown<ListRow>(&tab, QStringLiteral("playlist:") + lists[0].id);
      return row != nullptr;
    }));
    UserSettings::instance()->setPmSource(QStringLiteral("bundled"));
  }
}

// Popular asks the catalogue for each period chosen, every time (no cache), and labels each
// row with its uses in that period.
TEST_F(PresetTabsTest, PopularAsksForEachPeriodChosen) {
  runTask(QuavenDb::logPresetUses({QStringLiteral("p-embers"), QStringLiteral("p-embers")}));
  PmPopularTab tab;
  auto rows = [&] {
    QStringList out;
    for (int i = 0; i < tab.model()->rowCount(); ++i)
      out << tab.model()->index(i).data().toString() + QLatin1Char('=') +
                 popularUsesLabel(tab.model()->row(i).preset);
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return tab.state() == QLatin1String("list"); }));
  EXPECT_EQ(rows(), (QStringList{"Slow Waves=9 plays", "Sparks=5 plays", "Embers=5 plays"}));
  tab.segment(7)->click();
  ASSERT_TRUE(waitFor([&] { return tab.state() == QLatin1String("list"); }));
  EXPECT_EQ(rows(), QStringList{"Embers=2 plays"});
  tab.segment(365)->click();
  tab.segment(30)->click();  // the year's answer, arriving late, is dropped
  ASSERT_TRUE(waitFor([&] { return tab.state() == QLatin1String("list"); }));
  spinFor(100);
  EXPECT_EQ(tab.days(), 30);
  EXPECT_EQ(rows().value(0), QStringLiteral("Slow Waves=9 plays"));
  QList<qint64> asked;
  for (const ServerRequest& r : server.requestsTo(QStringLiteral("/rpc/most_popular_presets")))
    asked << r.json().value(QStringLiteral("p_days")).toInteger();
  EXPECT_EQ(asked, (QList<qint64>{30, 7, 365, 30}));

  // Offline: the server's error shows as unreachable.
  server.setRpc(QStringLiteral("most_popular_presets"), [](const ServerRequest&) {
    return ServerResponse::error(500, QStringLiteral("boom"), QStringLiteral("down"));
  });
  tab.segment(7)->click();
  EXPECT_TRUE(waitFor([&] { return tab.state() == QLatin1String("offline"); }));
}

// Set-aside rows say where each preset comes from; restoring the last one shows the empty
// text at once, and Restore all empties the list and plays the source again in full.
TEST_F(PresetTabsTest, SetAsidePresetsAreRestored) {
  write(QStringLiteral("packs/acid/.installed"));
  {
    QFile name(manager().absOf(QStringLiteral("packs/acid/.packname")));
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.write("Acid Pack");
  }
  PresetPack far;
  far.slug = QStringLiteral("far");
  far.name = QStringLiteral("Far Pack");
  runTask(manager().rememberPackNames({far}));
  struct Case {
    QString rel, subtitle;
  };
  for (const Case& c : {Case{"packs/acid/set 1/one.milk", "Acid Pack \u00b7 set 1"},
                        Case{"packs/acid/two.milk", "Acid Pack"},
                        Case{"single/far/x.milk", "Available in Far Pack"},
                        Case{"single/_/y.milk", "Individual downloads"},
                        Case{"presets/z.milk", "Built-in presets"},
                        Case{"user/u.milk", "My imports"},
                        Case{"elsewhere/w.milk", "elsewhere/w.milk"}}) {
    SCOPED_TRACE(c.rel.toStdString());
    EXPECT_EQ(PmSetAsideTab::subtitleOf(c.rel), c.subtitle);
  }

  write(QStringLiteral("presets/fast.milk"));
  write(QStringLiteral("presets/slow.milk"));
  write(QStringLiteral("presets/slower.milk"));
  auto* settings = UserSettings::instance();
  settings->clearPmSlowPresets();
  PmSetAsideTab tab;
  auto* empty = tab.findChild<QLabel*>(QStringLiteral("setAsideEmpty"));
  ASSERT_NE(empty, nullptr);
  tab.show();
  EXPECT_TRUE(empty->isVisible());

  runTask(manager().blockSlowPreset(manager().absOf(QStringLiteral("presets/slow.milk"))));
  ASSERT_NE(tab.restoreButton(QStringLiteral("presets/slow.milk")), nullptr);
  EXPECT_FALSE(empty->isVisible());
  tab.restoreButton(QStringLiteral("presets/slow.milk"))->click();
  EXPECT_TRUE(empty->isVisible());
  EXPECT_TRUE(settings->pmSlowPresets().isEmpty());

  runTask(manager().blockSlowPreset(manager().absOf(QStringLiteral("presets/slow.milk"))));
  runTask(manager().blockSlowPreset(manager().absOf(QStringLiteral("presets/slower.milk"))));
  EXPECT_EQ(playlist.size(), 1);
  tab.restoreAllButton()->click();
  EXPECT_TRUE(empty->isVisible());
  EXPECT_TRUE(waitFor([&] { return playlist.size() == 3; }));
}
