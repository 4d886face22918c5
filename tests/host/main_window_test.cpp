/*
 * Drives the main window through its menu bar, its method channels and its full-screen state, then
 * checks the overflow arrows drawn by the host's style. The window tests share the fixture's
 * registry: the window is attached to it, and a channel opened at the App end plays the
 * application's part. Calls travel both ways over that registry, so a test waits for a reply or
 * for a recorded call before it looks at the result. The style test at the end needs an
 * application object but no window or registry.
 */
#include "host_test_util.h"
#include "host_style.h"
#include "main_window.h"

#include "platform/window_control.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  // Runs before the test body, because Qt needs an application object before the first widget is
  // constructed.
  void SetUp() override { testApp(); }
  // The windows and channels in the test bodies are given its address. As a fixture member it is
  // destroyed after those locals, and a fresh fixture per test keeps registrations from carrying
  // over.
  MethodChannelRegistry registry;
};

TEST_F(MainWindowTest, LookAndMenuItem) {
  MainWindow window(nullptr, &registry);
  // The bar comes once the window shows; asked again, it stays the one bar.
  EXPECT_FALSE(window.menuWidget());
  window.addMenuBar();
  QMenuBar* bar = window.menuBar();
  window.addMenuBar();
  EXPECT_EQ(window.menuBar(), bar);
  EXPECT_EQ(window.minimumSize(), QSize(480, 640));
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(22, 10, 30));
  // Qt holds a resize to the minimum size, so asking for 100 x 100 has to give 480 x 640.
  window.resize(100, 100);
  EXPECT_EQ(window.size(), QSize(480, 640));

  // Standard menu bar: first entry of the Window menu, then a separator.
  auto* menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("windowMenu"));
  ASSERT_TRUE(menu);
  const auto actions = menu->actions();
  // The item, its separator and at least one ordinary entry. This is an ASSERT because the checks
  // below index the list.
  ASSERT_GE(actions.size(), 3);
  EXPECT_EQ(actions[0], window.onTopItem());
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Always on Top"));
  EXPECT_TRUE(actions[0]->isCheckable());
  EXPECT_TRUE(actions[1]->isSeparator());
}

// The menus are English until the application names them in its language; a name it leaves
// out keeps its text, and each keeps its Alt key on its first letter.
TEST_F(MainWindowTest, TheApplicationNamesTheMenus) {
  MainWindow window(nullptr, &registry);
  window.addMenuBar();
  MethodChannel menu(QStringLiteral("quaven/window_menu"), ChannelEnd::App, &registry);
  QMenuBar* bar = window.menuBar();
  // Lists a top menu's title, then its items, and so on along the bar. Separators are left out,
  // and so is the first action of the last menu: that is the always-on-top item, whose text is set
  // by setAlwaysOnTop and not by setMenuTexts. value(0) gives null on an empty menu where an index
  // would be out of range.
  const auto texts = [bar] {
    QStringList out;
    for (QAction* top : bar->actions()) {
      out << top->text();
      for (QAction* item : top->menu()->actions())
        if (!item->isSeparator() && item != bar->actions().last()->menu()->actions().value(0))
          out << item->text();
    }
    return out;
  };
  EXPECT_EQ(texts(), (QStringList{"&File", "&Quit", "&Window", "&Minimize"}));
  // In a menu text a single & marks the Alt key, so one that belongs to the name must be doubled:
  // "Fenster & Co" becomes "&Fenster && Co". The null string for minimize counts as a name left
  // out, so "&Minimize" stays.
  auto r = callAndWait(menu, QStringLiteral("setMenuTexts"),
                       QVariantMap{{QStringLiteral("file"), QStringLiteral("Datei")},
                                   {QStringLiteral("quit"), QStringLiteral("Beenden")},
                                   {QStringLiteral("window"), QStringLiteral("Fenster & Co")},
                                   {QStringLiteral("minimize"), QString()}});
  ASSERT_TRUE(r && r->isSuccess());
  EXPECT_EQ(texts(), (QStringList{"&Datei", "&Beenden", "&Fenster && Co", "&Minimize"}));
  // Named before the bar exists, the bar takes the names when it comes.
  MainWindow later(nullptr, &registry);
  later.setMenuTexts({{QStringLiteral("quit"), QStringLiteral("Afslut")}});
  later.addMenuBar();
  EXPECT_EQ(later.menuBar()->actions().first()->menu()->actions().first()->text(),
            QStringLiteral("&Afslut"));
}

TEST_F(MainWindowTest, MenuItemPlacementWithoutWindowMenu) {
  QObject owner;
  QMenuBar bar;
  QMenu* file = bar.addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Quit"));
  QMenu* help = bar.addMenu(QStringLiteral("Help"));
  help->addAction(QStringLiteral("About"));
  bar.addAction(QStringLiteral("Plain"));  // no submenu: skipped
  // Without a menu named windowMenu the item goes into the last entry that has a submenu. Here
  // "Plain" is passed over and Help is taken, which then holds the item, a separator and "About",
  // while File keeps its single action.
  QAction* item = MainWindow::installAlwaysOnTopMenuItem(&bar, &owner);
  ASSERT_TRUE(item);
  ASSERT_EQ(help->actions().size(), 3);
  EXPECT_EQ(help->actions()[0], item);
  EXPECT_TRUE(help->actions()[1]->isSeparator());
  EXPECT_EQ(file->actions().size(), 1);

  // With no submenu anywhere there is no place for the item, and the result is null, so callers
  // have to check it.
  QMenuBar empty;
  empty.addAction(QStringLiteral("Plain"));
  EXPECT_EQ(MainWindow::installAlwaysOnTopMenuItem(&empty, &owner), nullptr);
}

TEST_F(MainWindowTest, SetAlwaysOnTopRelabelsAndTicks) {
  MainWindow window(nullptr, &registry);
  window.addMenuBar();
  MethodChannel menu(QStringLiteral("quaven/window_menu"), ChannelEnd::App, &registry);
  QAction* item = window.onTopItem();

  struct Case {
    QVariant args;
    QString title;
    bool checked;
    bool implemented;
  };
  // The rows run in order on one item, so what a row expects depends on the rows before it. A
  // title of 5 and a checked of "no" leave the text and the tick as the first row set them.
  // Arguments that are no map are answered as not implemented and change nothing, so the last two
  // rows still expect the French title, unticked.
  const Case cases[] = {
      {QVariantMap{{QStringLiteral("checked"), true}}, QStringLiteral("Always on Top"), true, true},
      {QVariantMap{{QStringLiteral("title"), 5}, {QStringLiteral("checked"), QStringLiteral("no")}},
       QStringLiteral("Always on Top"), true, true},
      {QVariantMap{{QStringLiteral("title"), QStringLiteral("Toujours au premier plan")},
                   {QStringLiteral("checked"), false}},
       QStringLiteral("Toujours au premier plan"), false, true},
      {QVariant(), QStringLiteral("Toujours au premier plan"), false, false},
      {QVariantList{true}, QStringLiteral("Toujours au premier plan"), false, false},
  };
  for (const Case& c : cases) {
    auto r = callAndWait(menu, QStringLiteral("setAlwaysOnTop"), c.args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->isNotImplemented(), !c.implemented);
    EXPECT_EQ(item->text(), c.title);
    EXPECT_EQ(item->isChecked(), c.checked);
  }
  EXPECT_TRUE(callAndWait(menu, QStringLiteral("other"))->isNotImplemented());
}

TEST_F(MainWindowTest, MenuItemRoundTripsThroughTheApplication) {
  MainWindow window(nullptr, &registry);
  WindowControl::setWindow(&window);
  window.show();
  window.addMenuBar();
  // The application's side: flip its setting, apply the level, mirror the tick.
  AppEndRecorder app(QStringLiteral("quaven/window_menu"), &registry);
  // The application owns the setting: it works out the new value from the window's present level,
  // not from the call, which carries no argument. Its answer, setAlwaysOnTop, is what moves the
  // tick.
  app.onCall = [&app](const QString& method, const QVariant&) {
    if (method != QLatin1String("toggleAlwaysOnTop")) return;
    const bool on = !WindowControl::isAlwaysOnTop();
    WindowControl::setAlwaysOnTop(on);
    app.channel.invokeMethod(QStringLiteral("setAlwaysOnTop"),
                             QVariantMap{{QStringLiteral("checked"), on}});
  };

  QAction* item = window.onTopItem();
  // QAction::trigger flips a checkable action by itself, so finding it unticked afterwards means
  // the host has taken that flip back.
  item->trigger();
  // The host itself changes nothing until the application answers.
  EXPECT_FALSE(item->isChecked());
  ASSERT_TRUE(waitUntil([&] { return item->isChecked(); }));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Changing a widget's window flags through Qt hides it, so the window must be on screen again
  // once the level has changed.
  EXPECT_TRUE(window.isVisible());
  // Still one call after the tick has moved: a tick set by the application must not be sent back
  // as another toggle, or the two sides would go round in a loop.
  ASSERT_EQ(app.calls.size(), 1);
  EXPECT_FALSE(app.calls[0].second.isValid());

  item->trigger();
  ASSERT_TRUE(waitUntil([&] { return !item->isChecked(); }));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The window is a local of this test, so WindowControl must let go of it before it is destroyed.
  WindowControl::setWindow(nullptr);
}

TEST_F(MainWindowTest, FullScreenIsReportedBothWays) {
  MainWindow window(nullptr, &registry);
  window.show();
  MethodChannel fs(QStringLiteral("quaven/window"), ChannelEnd::App, &registry);
  // Same channel name as fs, with the roles split: fs makes the calls, this one records what the
  // window reports.
  AppEndRecorder app(QStringLiteral("quaven/window"), &registry);

  auto before = callAndWait(fs, QStringLiteral("isFullScreen"));
  ASSERT_TRUE(before && before->isSuccess());
  EXPECT_EQ(before->value(), QVariant(false));

  ASSERT_TRUE(callAndWait(fs, QStringLiteral("toggleFullScreen"))->isSuccess());
  // The report is a call of its own, separate from the reply to toggleFullScreen, so it has to be
  // waited for. One change of state gives one report, carrying the new state.
  ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 1; }));
  EXPECT_EQ(app.calls[0].first, QStringLiteral("onFullScreenChanged"));
  EXPECT_EQ(app.calls[0].second, QVariant(true));
  EXPECT_EQ(callAndWait(fs, QStringLiteral("isFullScreen"))->value(), QVariant(true));

  // Leaving by other means (the window manager) is reported the same way.
  window.showNormal();
  ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 2; }));
  EXPECT_EQ(app.calls[1].second, QVariant(false));

  EXPECT_TRUE(callAndWait(fs, QStringLiteral("maximize"))->isNotImplemented());
}

// The overflow arrows are drawn at whatever size is asked: ink in the text colour, on the
// right half's left edge for the horizontal arrow and lower down for the vertical one.
TEST(HostStyleTest, OverflowArrowsAreDrawnAtTheAskedSize) {
  // This is a plain TEST with no fixture, so the application object that the palette and pixmaps
  // need is asked for here.
  testApp();
  HostStyle style;
  const QColor ink = QApplication::palette().color(QPalette::ButtonText);
  for (const int size : {16, 24, 48}) {
    SCOPED_TRACE(size);
    const QImage across =
        style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(size).toImage();
    const QImage down =
        style.standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(size).toImage();
    // An icon may hand back a pixmap smaller than the one asked for, so the size is checked before
    // pixels are read at places computed from it.
    ASSERT_EQ(across.size(), QSize(size, size));
    // Leaves room for smoothed edges: more than half opaque, and a red value within 40 of the
    // ink's.
    const auto inked = [&](const QImage& img, int x, int y) {
      const QColor c = img.pixelColor(x, y);
      return c.alpha() > 128 && qAbs(c.red() - ink.red()) < 40;
    };
    // The first chevron's tip sits at (0.45, 0.5) of the square, rotated for the vertical one.
    const int tip = int(0.45 * size), mid = size / 2;
    EXPECT_TRUE(inked(across, tip, mid));
    // A quarter turn takes (x, y) to (size - 1 - y, x). For size 16, tip is 7 and mid is 8, so the
    // horizontal arrow is read at (7, 8) and the vertical one at (7, 7).
    EXPECT_TRUE(inked(down, size - 1 - mid, tip));
    // A point well above the chevron, (8, 2) for size 16, must stay blank; a square filled with
    // ink would pass the two checks before it.
    EXPECT_FALSE(inked(across, mid, size / 8));
    EXPECT_NE(across, down);
  }
}

}  // namespace
