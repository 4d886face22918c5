// The preset screen against the loopback catalogue: its tabs, each page built when first
// shown; the browser's paging and reloads; imports of files and folders; the rows' menus.
#include "preset_fixture.h"

#include "catalogue/archive_extraction.h"
#include "catalogue/download_manager.h"

#include "engine/fake_engine.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "support/qstring_print.h"
#include "ui/app_snack.h"
#include "ui/menu_look.h"
#include "ui/modal_sheet.h"
#include "ui/paged_list_view.h"
#include "ui/shared_widgets.h"
#include "support/motion_access.h"
#include "ui/title_sweep.h"
#include "visualizers/preset_browse_tab.h"
#include "visualizers/preset_browser.h"
#include "visualizers/pm_playlist_screen.h"
#include "visualizers/preset_imports_screen.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_packs_tab.h"
#include "visualizers/preset_rows.h"
#include "visualizers/preset_screen.h"
#include "visualizers/preset_tab_pages.h"
#include "test_output.h"
#include "support/row_key_press.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Up to 20 s: a download and its unpacking on a busy machine run long.
bool settleUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

QString snackText() {
  QWidget* bar = AppSnack::currentBar();
  auto* text = bar ? bar->findChild<SweepText*>() : nullptr;
  return text ? text->text() : QString();
}

// A catalogue whose pages answer when the test says so.
struct HeldCatalogue {
  struct Request {
    QString folder;
    qint64 offset;
    std::optional<QString> query;
    std::shared_ptr<QPromise<PresetBrowsePage>> answer;
  };
  std::vector<Request> requests;

  PresetBrowser* browser() {
    auto page = [this](QString folder, QString, qint64 offset,
                       std::optional<QString> q) -> QCoro::Task<PresetBrowsePage> {
      auto promise = std::make_shared<QPromise<PresetBrowsePage>>();
      promise->start();
      requests.push_back({folder, offset, q, promise});
      QFuture<PresetBrowsePage> future = promise->future();
      co_return co_await future;
    };
    auto packs = []() -> QCoro::Task<QList<PresetPack>> {
      PresetPack a;
      a.slug = QStringLiteral("acid");
      a.name = QStringLiteral("Acid");
      co_return QList<PresetPack>{a};
    };
    return new PresetBrowser(page, packs);
  }
  // Answers request i with presets named after their offset, out of total.
  void answer(size_t i, int count, qint64 total) {
    PresetBrowsePage page;
    for (int n = 0; n < count; ++n) {
      PresetInfo p;
      p.name = QStringLiteral("p%1").arg(requests[i].offset + n);
      page.presets.append(p);
    }
    page.totalCount = total;
    requests[i].answer->addResult(page);
    requests[i].answer->finish();
  }
  void fail(size_t i) {
    requests[i].answer->setException(std::make_exception_ptr(std::runtime_error("unreachable")));
    requests[i].answer->finish();
  }
};

class PresetScreenTest : public PresetFixture {
protected:
  void SetUp() override {
    PresetFixture::SetUp();
    manager().setDownloadManager(&downloads);
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  }
  void TearDown() override {
    // A job left running would unpack into the next test's folders.
    settleUntil([&] { return !downloads.active() && downloads.pending().isEmpty(); });
    archives::setWorkerProgram(QString());
    PresetFixture::TearDown();
  }

  DownloadManager downloads;
};

// A tab alone in `window`, shown.
template <typename Tab>
Tab* showTab(QWidget& window, Tab* tab) {
  window.resize(700, 600);
  auto* lay = new QVBoxLayout(&window);
  lay->addWidget(tab);
  window.show();
  return tab;
}

// The tab's row showing a folder or a preset of that name; invalid when none does.
QModelIndex rowNamed(PresetBrowseTab* tab, const QString& name) {
  for (int r = 0; r < tab->browser()->model()->itemCount(); ++r) {
    const PresetBrowseRow& row = tab->browser()->model()->at(r);
    if ((row.folder ? row.folder->name : row.preset.name) == name)
      return tab->results()->view()->model()->index(r, 0);
  }
  return QModelIndex();
}

}  // namespace

TEST(PresetBytes, RoundedByUnit) {
  const std::pair<qint64, const char*> cases[] = {
      {1023, "1023 B"}, {1024, "1 KB"}, {1536, "2 KB"}, {1048575, "1024 KB"},
      {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(presetBytesText(bytes), text) << bytes;
}

// Only tabs with a page are offered; a page is built on its tab's first showing and kept for
// the page's life; the settings page's last tab falls back to the first when it has no page.
TEST_F(PresetScreenTest, TabsBuildTheirPagesWhenFirstShown) {
  for (int initial : {0, 4}) {
    PresetScreen screen(initial);
    const int expected = bool(presetTabBuilder(PresetTab(initial))) ? initial : 0;
    EXPECT_EQ(screen.tabs()->currentIndex(), expected);
    for (int i = 0; i < kPresetTabCount; ++i) {
      SCOPED_TRACE(i);
      const bool offered = bool(presetTabBuilder(PresetTab(i)));
      EXPECT_EQ(screen.tabs()->isTabVisible(i), offered);
      EXPECT_EQ(screen.page(PresetTab(i)) != nullptr, i == expected);
      if (!offered || i == expected) continue;
      screen.showTab(PresetTab(i));
      QWidget* page = screen.page(PresetTab(i));
      ASSERT_NE(page, nullptr);
      screen.showTab(PresetTab(expected));
      screen.showTab(PresetTab(i));
      EXPECT_EQ(screen.page(PresetTab(i)), page);
    }
  }
}

// A reload while a page loads starts its own load at once; the older page, answering late,
// is dropped and leaves neither its rows nor a spinner that never ends.
TEST_F(PresetScreenTest, AReloadDuringALoadLoadsTheNewPlace) {
  HeldCatalogue catalogue;
  PresetBrowseTab tab(catalogue.browser());
  tab.resize(600, 500);
  tab.show();
  ASSERT_TRUE(settleUntil([&] { return catalogue.requests.size() == 1; }));
  EXPECT_EQ(tab.resultsState(), "loading");

  tab.browser()->openFolder(QStringLiteral("set 1"));
  ASSERT_EQ(catalogue.requests.size(), 2u);
  EXPECT_EQ(catalogue.requests[1].folder, "set 1");
  catalogue.answer(0, 3, 3);
  settleUntil([] { return false; }, 50);
  EXPECT_EQ(tab.browser()->model()->itemCount(), 0);
  EXPECT_EQ(tab.resultsState(), "loading");
  catalogue.answer(1, 2, 2);
  ASSERT_TRUE(settleUntil([&] { return tab.resultsState() == "rows"; }));
  EXPECT_EQ(tab.browser()->model()->at(0).preset.name, "p0");
  EXPECT_EQ(tab.browser()->model()->itemCount(), 2);
  EXPECT_TRUE(tab.upButton()->isVisible());

  // Up to the top; an empty place says so.
  QTest::mouseClick(tab.upButton(), Qt::LeftButton);
  ASSERT_EQ(catalogue.requests.size(), 3u);
  EXPECT_EQ(catalogue.requests[2].folder, "");
  catalogue.answer(2, 0, 0);
  ASSERT_TRUE(settleUntil([&] { return tab.resultsState() == "none"; }));
  EXPECT_FALSE(tab.upButton()->isVisible());

  // A first page that fails says the catalogue is unreachable.
  tab.browser()->openFolder(QStringLiteral("set 2"));
  catalogue.fail(3);
  ASSERT_TRUE(settleUntil([&] { return tab.resultsState() == "offline"; }));
}

// Keys typed quickly ask once, 350 ms after the last; scrolling to the end pages through a
// folder of 450 rows at offsets 0, 200 and 400; a narrow tab stacks its controls.
TEST_F(PresetScreenTest, SearchWaitsForTheLastKeyAndScrollingPages) {
  HeldCatalogue catalogue;
  PresetBrowseTab tab(catalogue.browser());
  tab.resize(400, 500);
  tab.show();
  ASSERT_TRUE(settleUntil([&] { return catalogue.requests.size() == 1; }));
  EXPECT_LT(tab.packChoice()->geometry().bottom(), tab.searchField()->mapTo(&tab, QPoint()).y());
  catalogue.answer(0, 1, 1);

  tab.searchField()->setFocus();
  QTest::keyClicks(tab.searchField(), QStringLiteral("acid"), Qt::NoModifier, 40);
  QTest::qWait(200);
  EXPECT_EQ(catalogue.requests.size(), 1u);
  ASSERT_TRUE(settleUntil([&] { return catalogue.requests.size() == 2; }, 1000));
  EXPECT_EQ(catalogue.requests[1].query, std::optional<QString>("acid"));
  QTest::qWait(400);
  EXPECT_EQ(catalogue.requests.size(), 2u);

  catalogue.answer(1, 200, 450);
  QListView* view = tab.results()->view();
  for (size_t next : {2u, 3u}) {
    ASSERT_TRUE(settleUntil([&] { return tab.resultsState() == "rows"; }));
    settleUntil([&] {
      view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
      return catalogue.requests.size() == next + 1;
    });
    ASSERT_EQ(catalogue.requests.size(), next + 1);
    EXPECT_EQ(catalogue.requests[next].offset, next == 2 ? 200 : 400);
    EXPECT_EQ(catalogue.requests[next].query, std::optional<QString>("acid"));
    catalogue.answer(next, next == 2 ? 200 : 50, 450);
  }
  ASSERT_TRUE(settleUntil([&] { return tab.browser()->model()->itemCount() == 450; }));
  EXPECT_FALSE(tab.browser()->model()->paging().hasMore);

  // The cancel button searches for everything at once.
  tab.searchField()->clear();
  tab.browser()->clearSearch();
  ASSERT_EQ(catalogue.requests.size(), 5u);
  EXPECT_EQ(catalogue.requests[4].query, std::nullopt);
}

// The loopback catalogue: into a folder, a preset's menu adds it to a playlist with its
// name and its path each in their own field, once.
TEST_F(PresetScreenTest, ARowMenuAddsThePresetToAPlaylistOnce) {
  const QString mine = runTask(db->createPmPlaylist(QStringLiteral("Mine")));
  QWidget window;
  auto* tab = showTab(window, new PresetBrowseTab(nullptr));
  ASSERT_TRUE(settleUntil([&] { return tab->resultsState() == "rows"; }));
  EXPECT_EQ(tab->packChoice()->currentText(), "Loopback pack");
  QListView* view = tab->results()->view();
  ASSERT_TRUE(rowNamed(tab, "Waves").isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(rowNamed(tab, "Waves")).center());
  ASSERT_TRUE(settleUntil([&] { return rowNamed(tab, "Deep Waves").isValid(); }));

  for (const QString& expected : {l10n().pmAddedToPlaylist(), l10n().pmAlreadyInPlaylist()}) {
    const QRect row = view->visualRect(rowNamed(tab, "Deep Waves"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      PresetRowDelegate::menuButtonRect(row).center());
    ASSERT_TRUE(settleUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* add = menu->findChild<QAction*>(QStringLiteral("playlist"));
    ASSERT_NE(add, nullptr);
    add->trigger();
    menu->close();
    ASSERT_TRUE(settleUntil([&] { return window.findChild<ModalSheet*>() != nullptr; }));
    auto* pick = window.findChild<QAbstractButton*>(QStringLiteral("row-") + mine);
    ASSERT_NE(pick, nullptr);
    pick->click();
    ASSERT_TRUE(settleUntil([&] { return snackText() == expected; }));
    settleUntil([&] { return window.findChild<ModalSheet*>() == nullptr; }, 1000);
  }
  const QList<PmPlaylistItem> items = runTask(db->pmPlaylistItems(mine));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].name, std::optional<QString>("Deep Waves"));
  EXPECT_EQ(items[0].path, "single/loopback-pack/Waves/deep_waves.milk");
  EXPECT_EQ(items[0].presetId, std::optional<QString>("p-waves-deep"));
  EXPECT_TRUE(QFileInfo::exists(manager().absOf(items[0].path)));
}

// The browser's rows answer the keys as the pointer: Space opens a folder, Return plays a
// preset, the menu key opens the preset's menu on its row.
TEST_F(PresetScreenTest, TheBrowsersRowsAnswerTheKeyboard) {
  QWidget window;
  auto* tab = showTab(window, new PresetBrowseTab(nullptr));
  ASSERT_TRUE(settleUntil([&] { return tab->resultsState() == "rows"; }));
  QListView* view = tab->results()->view();
  ASSERT_TRUE(rowNamed(tab, "Waves").isValid());
  pressOnRow(view, rowNamed(tab, "Waves").row(), Qt::Key_Space);
  ASSERT_TRUE(settleUntil([&] { return rowNamed(tab, "Deep Waves").isValid(); }))
      << "Space on a folder opened nothing";
  pressOnRow(view, rowNamed(tab, "Deep Waves").row(), Qt::Key_Menu);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }))
      << "the menu key opened no menu";
  QWidget* menu = QApplication::activePopupWidget();
  const QRect row = view->visualRect(rowNamed(tab, "Deep Waves"));
  EXPECT_LE(std::abs(menu->y() - view->viewport()->mapToGlobal(row.center()).y()), row.height());
  menu->close();
}

// Rows too narrow for their names: every name glides on its own course, the pointer nowhere
// near: it rests 1.5 s from the first frame, then moves to show its end; a hidden list stops.
// The row's menu has full-height entries.
TEST_F(PresetScreenTest, EveryLongNameGlidesAndTheRowMenuIsFullHeight) {
  QWidget window;
  window.resize(170, 600);
  auto* lay = new QVBoxLayout(&window);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* tab = new PresetBrowseTab(nullptr, &window);
  lay->addWidget(tab);
  QListView* view = tab->results()->view();
  TitleSweep* sweep = TitleSweep::attach(view);
  TestAccess<TitleSweep>::setNow(*sweep, 0);
  window.show();
  ASSERT_TRUE(settleUntil([&] { return tab->resultsState() == "rows"; }));
  tab->browser()->openFolder(QStringLiteral("Waves"));
  ASSERT_TRUE(settleUntil([&] { return tab->browser()->model()->itemCount() == 2; }));
  const auto titleArea = [&](int r) {
    const QRect row = view->visualRect(view->model()->index(r, 0));
    return QRect(row.left() + 56, row.top(), PresetRowDelegate::menuButtonRect(row).left() - 60,
                 row.height());
  };
  const auto titlesAt = [&](qint64 ms) {
    TestAccess<TitleSweep>::setNow(*sweep, ms);
    view->viewport()->repaint();
    return QList<QImage>{view->viewport()->grab(titleArea(0)).toImage(),
                         view->viewport()->grab(titleArea(1)).toImage()};
  };
  const QList<QImage> still = titlesAt(0);
  EXPECT_EQ(sweep->moving(), 2);
  EXPECT_TRUE(sweep->ticking());
  EXPECT_EQ(titlesAt(TitleSweep::kRestMs - 100), still) << "they rest first";
  const QList<QImage> gliding = titlesAt(TitleSweep::kRestMs + 1000);
  EXPECT_NE(gliding[0], still[0]) << "then the first glides";
  EXPECT_NE(gliding[1], still[1]) << "and the second too";
  window.hide();
  EXPECT_FALSE(sweep->ticking());
  EXPECT_EQ(sweep->moving(), 0);
  window.show();

  const QRect row = view->visualRect(view->model()->index(0, 0));
  const MenuLook look = openAndLook([&] {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      PresetRowDelegate::menuButtonRect(row).center());
  });
  EXPECT_EQ(look.texts.size(), 3);
  EXPECT_EQ(look.heights, QList<int>(look.texts.size(), 48));
}

// The local playlist's menu and an imported preset's menu are the screens' menus: Rename and
// Delete, Add to a playlist and Delete, each 48 px high.
TEST_F(PresetScreenTest, PlaylistAndImportMenusHaveFullHeightEntries) {
  const QString id = runTask(db->createPmPlaylist(QStringLiteral("Evening")));
  PmPlaylistDetailScreen playlist(id);
  playlist.resize(420, 500);
  playlist.show();
  ASSERT_TRUE(settleUntil([&] { return playlist.playlist().has_value(); }));
  const auto& t = l10n();
  const MenuLook playlistMenu =
      openAndLook([&] { QTest::mouseClick(playlist.menuButton(), Qt::LeftButton); });
  EXPECT_EQ(playlistMenu.texts, (QStringList{t.playlistRenameTitle(), t.commonDelete()}));
  EXPECT_EQ(playlistMenu.heights, (QList<int>{48, 48}));

  const QString src = home.path() + QStringLiteral("/src");
  QDir().mkpath(src);
  QFile f(src + QStringLiteral("/a.milk"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[preset00]\n");
  f.close();
  ASSERT_EQ(runTask(manager().importFromDir(src)), 1);
  UserImportsScreen imports;
  imports.resize(420, 500);
  imports.show();
  ASSERT_TRUE(settleUntil([&] { return imports.paths().size() == 1; }));
  QListView* list = imports.list();
  const QRect row = list->visualRect(list->model()->index(0, 0));
  const MenuLook importMenu = openAndLook([&] {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(row.right() - 28, row.center().y()));
  });
  EXPECT_EQ(importMenu.texts, (QStringList{t.pmAddToPlaylistTooltip(), t.commonDelete()}));
  EXPECT_EQ(importMenu.heights, (QList<int>{48, 48}));
}

// The imports screen: a long press starts editing with that preset chosen, Select all turns
// into Deselect all, a tap takes one back, and deleting the rest says how many went.
TEST_F(PresetScreenTest, ImportsAreChosenAndDeletedTogether) {
  const QString src = home.path() + QStringLiteral("/src");
  QDir().mkpath(src);
  for (const char* name : {"a.milk", "b.milk", "c.milk", "d.milk"}) {
    QFile f(src + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[preset00]\n");
  }
  ASSERT_EQ(runTask(manager().importFromDir(src)), 4);
  QWidget window;
  window.resize(480, 640);
  auto* lay = new QVBoxLayout(&window);
  auto* screen = new UserImportsScreen(&window);
  lay->addWidget(screen);
  window.show();
  ASSERT_TRUE(settleUntil([&] { return screen->paths().size() == 4; }));
  const auto& t = l10n();
  QListView* list = screen->list();
  auto rowCentre = [&](int r) { return list->visualRect(list->model()->index(r, 0)).center(); };

  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
  QTest::qWait(650);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
  ASSERT_TRUE(screen->editing());
  EXPECT_EQ(screen->selected(), QSet<QString>{screen->paths()[0]});
  EXPECT_EQ(screen->editTitle(), t.pmSelectedCount(1));

  screen->selectAllButton()->click();
  EXPECT_EQ(screen->selected().size(), 4);
  EXPECT_EQ(screen->selectAllButton()->toolTip(), t.pmSelectNone());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
  EXPECT_EQ(screen->selected().size(), 3);
  EXPECT_EQ(screen->selectAllButton()->toolTip(), t.pmSelectAll());

  screen->deleteButton()->click();
  ASSERT_TRUE(settleUntil([&] { return snackText() == t.pmCleanedUp(3); }));
  EXPECT_FALSE(screen->editing());
  ASSERT_TRUE(settleUntil([&] { return screen->paths().size() == 1; }));
  EXPECT_TRUE(screen->paths()[0].endsWith("/user/a.milk"));
  EXPECT_FALSE(screen->deleteButton()->isVisible());
}

// Pictures of the Browse tab inside a folder and of the imports while editing, wide and
// narrow, in English and German. Each shows the pack choice beside the search field when
// there is room and above it when not, the way back up named by the folder, the folder's
// presets, and every button whole and apart, in the language chosen.
TEST_F(PresetScreenTest, PicturesWideAndNarrow) {
  const QString src = home.path() + QStringLiteral("/src");
  QDir().mkpath(src);
  for (const char* name : {"Aurora - Slow Tide.milk", "Kettle - Ember Rain.milk", "Nova Drift - Glass.milk"}) {
    QFile f(src + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[preset00]\n");
  }
  ASSERT_EQ(runTask(manager().importFromDir(src)), 3);
  for (const char* lang : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    for (QSize size : {QSize(1100, 700), QSize(420, 700)}) {
      const QString tail = QStringLiteral("%1x%2_%3.png").arg(size.width()).arg(size.height()).arg(lang);
      PresetScreen screen(int(PresetTab::browse));
      screen.resize(size);
      screen.show();
      auto* tab = qobject_cast<PresetBrowseTab*>(screen.page(PresetTab::browse));
      ASSERT_NE(tab, nullptr);
      ASSERT_TRUE(settleUntil([&] { return tab->resultsState() == "rows"; }));
      tab->browser()->openFolder(QStringLiteral("Waves"));
      ASSERT_TRUE(settleUntil([&] { return tab->browser()->model()->itemCount() == 2; }));
      QTest::qWait(50);
      EXPECT_TRUE(screen.grab().save(vizTestOutputDir() + QStringLiteral("/preset_browse_") + tail));
      SCOPED_TRACE(tail.toStdString());
      const auto at = [&](QWidget* w) { return QRect(w->mapTo(&screen, QPoint()), w->size()); };
      const QRect packs = at(tab->packChoice()), search = at(tab->searchField());
      if (size.width() < 520)
        EXPECT_LE(packs.bottom(), search.top()) << "the pack choice above the search field";
      else
        EXPECT_LT(packs.right(), search.left()) << "the pack choice beside the search field";
      EXPECT_TRUE(screen.rect().contains(packs) && screen.rect().contains(search));
      ASSERT_TRUE(tab->upButton()->isVisible());
      EXPECT_TRUE(tab->upButton()->text().contains(QStringLiteral("Waves")));
      EXPECT_EQ(tab->searchField()->placeholderText(), l10n().pmSearchPresets());
      EXPECT_EQ(unreachableButtons(&screen), QStringList());

      UserImportsScreen imports;
      imports.resize(size);
      imports.show();
      ASSERT_TRUE(settleUntil([&] { return imports.paths().size() == 3; }));
      imports.longPress(1);
      QTest::qWait(50);
      EXPECT_TRUE(imports.grab().save(vizTestOutputDir() + QStringLiteral("/preset_imports_") + tail));
      EXPECT_TRUE(imports.editing());
      EXPECT_EQ(imports.editTitle(), l10n().pmSelectedCount(1));
      EXPECT_EQ(unreachableButtons(&imports), QStringList());
    }
  }
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
}

// A pack card from Install to Use to Uninstall: the recommended pack comes first, Install
// pressed twice queues it once, Use makes it the source, Uninstall removes it.
TEST_F(PresetScreenTest, APackCardInstallsUsesAndRemovesItsPack) {
  QWidget window;
  auto* tab = showTab(window, new PresetPacksTab);
  ASSERT_TRUE(settleUntil([&] { return tab->model()->rowCount() == 2; }));
  ASSERT_EQ(tab->model()->pack(0).slug, "loopback-pack");
  EXPECT_TRUE(tab->model()->pack(0).isDefault);
  QListView* list = tab->list();
  using Action = PresetPackDelegate::Action;
  auto press = [&](Action wanted) {
    const QRect card = list->visualRect(tab->model()->index(0)).adjusted(12, 6, -12, -6);
    for (const auto& [action, rect] : tab->delegate()->buttonsOf(card, tab->model()->pack(0)))
      if (action == wanted) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        return true;
      }
    return false;
  };
  ASSERT_TRUE(press(Action::install));
  EXPECT_EQ(snackText(), l10n().pmInstallQueued());
  press(Action::install);
  EXPECT_EQ(downloads.pending().size() + (downloads.active() ? 1 : 0), 1);
  ASSERT_TRUE(settleUntil([&] { return manager().isPackInstalled("loopback-pack"); }));
  EXPECT_EQ(runTask(manager().resolveSource("pack:loopback-pack")).size(), 4);
  settleUntil([&] { return !manager().progress().contains("pack:loopback-pack"); });

  ASSERT_TRUE(press(Action::use));
  ASSERT_TRUE(settleUntil([&] { return playlist.size() == 4; }));
  EXPECT_EQ(manager().activeSource(), "pack:loopback-pack");
  ASSERT_TRUE(press(Action::uninstall));
  ASSERT_TRUE(settleUntil([&] { return snackText() == l10n().pmUninstalled(); }));
  EXPECT_FALSE(manager().isPackInstalled("loopback-pack"));
  EXPECT_TRUE(press(Action::install));
  // The queue is the fixture's: its job must not outlive it into the next test.
  EXPECT_TRUE(settleUntil([&] { return !downloads.active() && downloads.pending().isEmpty(); }));
}

// A pack card by keyboard alone: Return presses its first button that acts (Install), the
// menu key lists every one of them on the card (Use, Uninstall once installed).
TEST_F(PresetScreenTest, APackCardAnswersTheKeyboard) {
  QWidget window;
  auto* tab = showTab(window, new PresetPacksTab);
  ASSERT_TRUE(settleUntil([&] { return tab->model()->rowCount() == 2; }));
  QListView* list = tab->list();
  pressOnRow(list, 0, Qt::Key_Return);
  EXPECT_EQ(snackText(), l10n().pmInstallQueued()) << "Return on the card installed nothing";
  ASSERT_TRUE(settleUntil([&] { return manager().isPackInstalled("loopback-pack"); }));
  settleUntil([&] { return !manager().progress().contains("pack:loopback-pack"); });

  QTest::keyClick(list, Qt::Key_Menu);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }))
      << "the menu key opened no menu";
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{l10n().pmUse(), l10n().pmUninstall()}));
  const QRect card = list->visualRect(tab->model()->index(0));
  EXPECT_TRUE(QRect(list->viewport()->mapToGlobal(card.topLeft()), card.size()).contains(menu->pos()));
  menu->actions().first()->trigger();
  menu->close();
  ASSERT_TRUE(settleUntil([&] { return manager().activeSource() == "pack:loopback-pack"; }));
  // In use, Return has nothing left to press: Uninstall, which asks nothing, is the menu's.
  QTest::keyClick(list, Qt::Key_Return);
  QTest::qWait(100);
  EXPECT_TRUE(manager().isPackInstalled("loopback-pack"));
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
  menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions().first()->trigger();
  menu->close();
  ASSERT_TRUE(settleUntil([&] { return snackText() == l10n().pmUninstalled(); }));
  EXPECT_FALSE(manager().isPackInstalled("loopback-pack"));
}
