// The shell builds what its first frame does not show (the side queue's content, the mini
// players) when it first shows, once.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include "catalogue/download_status.h"
#include "library/download_banner.h"
#include "persistence/user_settings.h"
#include "shell/app_shell.h"
#include "support/fake_shell_services.h"
#include "ui/keyboard_access.h"
#include "run_services.h"

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(AppShellParts, HiddenPartsAreMadeWhenFirstShownAndOnlyOnce) {
  // Counts the queue panels and mini players made; the tabs, the full player, the banners
  // and the account are left out.
  struct Fakes : FakeShellServices {
    int panels = 0, wideMinis = 0, phoneMinis = 0;
    QWidget* queuePanel(AppShell*) override {
      ++panels;
      return new QWidget;
    }
    QWidget* miniPlayer(AppShell*, bool wide) override {
      ++(wide ? wideMinis : phoneMinis);
      return new QWidget;
    }
  } fakes;
  bool& loaded = fakes.loaded;
  const int &panels = fakes.panels, &wideMinis = fakes.wideMinis, &phoneMinis = fakes.phoneMinis;
  AppShell shell(fakes.wiring());
  shell.resize(1100, 760);
  shell.show();
  settle();
  EXPECT_EQ(panels + wideMinis + phoneMinis, 0) << "nothing loaded: none of them shows";

  shell.setSideQueueOpen(true);  // shown only with a file loaded
  settle();
  EXPECT_EQ(panels, 0);

  loaded = true;
  shell.refresh();
  settle();
  EXPECT_EQ(wideMinis, 1);
  EXPECT_EQ(phoneMinis, 0);
  ASSERT_EQ(panels, 1);
  auto* panel = shell.findChild<QWidget*>(QStringLiteral("queue-panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->layout()->count(), 1);
  auto* wideMini = shell.findChild<QWidget*>(QStringLiteral("mini-player"));
  ASSERT_NE(wideMini, nullptr);
  EXPECT_TRUE(wideMini->isVisible());

  shell.setSideQueueOpen(false);
  shell.setSideQueueOpen(true);
  shell.resize(420, 800);  // the phone layout
  settle();
  shell.resize(1100, 760);
  settle();
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(wideMinis, 1);
  EXPECT_EQ(phoneMinis, 1);
  EXPECT_EQ(panel->layout()->count(), 1);
}

// A tab's list scrolled to its end shows its last row whole, above the mini player and the
// phone bar, wide and narrow, with and without a file loaded.
TEST(AppShellParts, TheLastRowOfATabsListClearsTheBottomChrome) {
  // A long list as the Search tab, a mini player and a download's banner (shown while one
  // runs); the other tabs, the full player, the queue and the account are left out.
  struct Fakes : FakeShellServices {
    QListView* list = nullptr;
    QWidget* banner = nullptr;
    QWidget* miniPlayer(AppShell*, bool) override { return new QWidget; }
    QWidget* downloadBanner(AppShell*) override {
      banner = new QWidget;
      banner->setFixedHeight(48);
      banner->hide();
      return banner;
    }
    QWidget* searchTab(AppShell*) override {
      auto* model = new QStringListModel;
      QStringList rows;
      for (int i = 0; i < 200; ++i) rows << QStringLiteral("Row %1").arg(i);
      model->setStringList(rows);
      list = new QListView;
      model->setParent(list);
      list->setModel(model);
      return list;
    }
  } fakes;
  bool& loaded = fakes.loaded;
  QListView*& list = fakes.list;
  QWidget*& banner = fakes.banner;
  AppShell shell(fakes.wiring());
  shell.onTabSelected(ShellTab::Search);
  shell.show();
  ASSERT_TRUE(banner);
  for (bool downloading : {false, true})
    for (bool file : {false, true})
      for (const QSize size : {QSize(1100, 760), QSize(420, 800)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 file=%3 banner=%4")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(file)
                         .arg(downloading)
                         .toStdString());
        loaded = file;
        shell.resize(size);
        shell.refresh();
        settle();
        banner->setVisible(downloading);  // a download starts (or ends) on a laid-out shell
        settle();
        ASSERT_TRUE(list && list->isVisible());
        list->scrollToBottom();
        settle();
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        const QRect rowRect = list->visualRect(last);
        const int rowBottom = list->viewport()->mapTo(&shell, rowRect.bottomLeft()).y();
        const QWidget* chrome = shell.bottomChrome();
        ASSERT_TRUE(chrome->isVisible());
        EXPECT_LE(rowBottom, chrome->geometry().top())
            << "the last row stays under the bottom chrome (" << rowBottom << " > "
            << chrome->geometry().top() << ")";
      }
}

// A failed download's strip, which a click hides, is reached by Tab in the shell, wears the
// focus ring, and Return, Space or Escape hide it; the keys then go on to a control still shown.
TEST(AppShellParts, TheDownloadFailureStripIsDismissedByTheKeys) {
  keyboardaccess::install();
  struct Fakes : FakeShellServices {
    DownloadStatus status;
    DownloadBanner* banner = nullptr;
    QLineEdit* field = nullptr;
    QWidget* downloadBanner(AppShell*) override { return banner = new DownloadBanner(&status, nullptr); }
    QWidget* searchTab(AppShell*) override { return field = new QLineEdit; }
  } fakes;
  AppShell shell(fakes.wiring());
  shell.onTabSelected(ShellTab::Search);
  shell.resize(1100, 760);
  shell.show();
  shell.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
  settle();
  ASSERT_TRUE(fakes.banner && fakes.field);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
    SCOPED_TRACE(QTest::toString(key));
    fakes.status.set(DownloadInfo{QStringLiteral("Turrican.mod"), std::nullopt,
                                  QStringLiteral("timeout")});
    settle();
    ASSERT_TRUE(fakes.banner->isVisible());
    fakes.field->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 40 && QApplication::focusWidget() != fakes.banner; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), fakes.banner) << "Tab never reaches the strip";
    const FocusRing* ring = FocusRing::of(&shell);
    ASSERT_TRUE(ring && ring->isVisible());
    EXPECT_TRUE(ring->target().intersects(
        QRect(fakes.banner->mapTo(&shell, QPoint(0, 0)), fakes.banner->size())));

    QTest::keyClick(fakes.banner, key);
    settle();
    EXPECT_FALSE(fakes.status.value().has_value());
    EXPECT_TRUE(fakes.banner->isHidden());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(focus->isVisible() && shell.isAncestorOf(focus));
  }
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  UserSettings::initInMemory();
  RunServices services;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
