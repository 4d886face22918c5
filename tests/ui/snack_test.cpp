/*
 * Checks the AppSnack message bar over a real, shown window, from sliding in through replacement
 * and click to removal. AppSnack is reached through static calls, so the fixture registers its
 * window as the root and takes the bar down after each test. Time is real: spin and waitUntil run
 * the event loop, which is what lets timers, animation and deferred deletes progress.
 */
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/app_snack.h"
#include "test_util.h"

namespace {

class Snack : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(600, 400);
    window.show();
    AppSnack::setRootWindow(&window);
  }
  void TearDown() override {
    AppSnack::dismiss();
    // Waits for the bar to go before the window member is destroyed and the next test asks for
    // currentBar.
    waitUntil([] { return AppSnack::currentBar() == nullptr; }, 1000);
  }
  QWidget window;
};

TEST_F(Snack, ShowsAtTheTopAndGoesAfterItsDuration) {
  AppSnack::show(&window, QStringLiteral("Album will play next"), 2000);
  QPointer<QWidget> bar = AppSnack::currentBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_LE(bar->width(), 560);
  spin(400);
  EXPECT_EQ(bar->y(), 8);  // slid into place
  saveGrab(&window, QStringLiteral("snack.png"));
  // About 400 + 1200 = 1600 ms have passed at the next check, short of the 2000 asked for.
  spin(1200);
  EXPECT_TRUE(AppSnack::currentVisible());  // still within its 2 s
  EXPECT_TRUE(waitUntil([&] { return bar.isNull(); }, 1500));
  EXPECT_EQ(AppSnack::currentBar(), nullptr);
}

TEST_F(Snack, NewMessageReplacesAtOnceAndClickDismisses) {
  AppSnack::show(&window, QStringLiteral("first"));
  QPointer<QWidget> first = AppSnack::currentBar();
  AppSnack::show(&window, QStringLiteral("second"));
  QPointer<QWidget> second = AppSnack::currentBar();
  EXPECT_NE(first, second);
  // The old bar may be deleted already or only hidden; QPointer reads null in the first case, so
  // both pass.
  EXPECT_FALSE(first && first->isVisible());
  spin(300);
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_FALSE(AppSnack::currentVisible());  // hiding
  EXPECT_TRUE(waitUntil([&] { return second.isNull(); }, 1000));
}

TEST_F(Snack, DurationIsClampedAndErrorStyleHasItsIcon) {
  // A duration below 2 s still shows for 2 s.
  AppSnack::showOn(&window, QStringLiteral("Backup failed"), 100, true);
  QPointer<QWidget> bar = AppSnack::currentBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->findChild<QLabel*>(QStringLiteral("snackErrorIcon")));
  spin(1000);
  EXPECT_TRUE(AppSnack::currentVisible());
  AppSnack::show(&window, QStringLiteral("plain"));
  EXPECT_FALSE(AppSnack::currentBar()->findChild<QLabel*>(QStringLiteral("snackErrorIcon")));
}

TEST_F(Snack, ShowOnAClosedScreenUsesTheRootWindow) {
  auto* screen = new QWidget;  // a screen that closes before the message
  delete screen;
  AppSnack::showOn(nullptr, QStringLiteral("late result"));
  ASSERT_TRUE(AppSnack::currentBar());
  EXPECT_EQ(AppSnack::currentBar()->parentWidget(), &window);
}

}  // namespace
