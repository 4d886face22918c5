/*
 * Checks a page stack's names, pop callbacks and deletion on a Navigator that is never shown, then
 * measures a title in a shown window. The second test lays out one PageBar at two widths and
 * judges wrapping by the title's height in font lines.
 */
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "test_util.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"

TEST(Navigator, PushPopKeepNamesAndRunPopCallbacksOnce) {
  Navigator nav;
  nav.setRoot(new QLabel("root"));
  int popped = 0;
  nav.push(new QLabel("a"), "album:1", [&] { ++popped; });
  nav.push(new QLabel("b"));
  EXPECT_EQ(nav.routeNames(), QStringList({"/", "album:1", ""}));
  // A QPointer turns null when its widget is deleted, so the final check never touches a dangling
  // pointer.
  QPointer<QWidget> b = nav.topPage();
  EXPECT_EQ(nav.currentWidget(), b.data());

  EXPECT_TRUE(nav.pop());
  // The page popped was the unnamed one; album:1 is still on the stack.
  EXPECT_EQ(popped, 0);
  nav.popToRoot();
  EXPECT_EQ(popped, 1);
  EXPECT_EQ(nav.routeNames(), QStringList({"/"}));
  EXPECT_FALSE(nav.pop());  // the root stays
  EXPECT_EQ(nav.currentWidget(), nav.rootPage());
  // Popped pages are deleted.
  EXPECT_TRUE(waitUntil([&] { return b.isNull(); }, 1000));
}

// A page's title takes one line when the bar has room for it, and wraps onto a second only
// when the bar is too narrow.
TEST(PageBar, TitleWrapsOnlyWhenTheBarIsTooNarrow) {
  QWidget window;
  window.resize(1400, 900);
  auto* nav = new Navigator(&window);
  nav->setGeometry(window.rect());
  auto* root = new QWidget;
  nav->setRoot(root);
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  auto* bar = new PageBar(QStringLiteral("Tracker modules · Groups"), page);
  auto* action = new QToolButton(bar);
  bar->addAction(action);
  col->addWidget(bar);
  col->addStretch();
  nav->push(page, QStringLiteral("group"));
  window.show();
  spin(50);
  QLabel* title = nullptr;
  for (QLabel* l : bar->findChildren<QLabel*>())
    if (l->text() == bar->title()) title = l;
  ASSERT_TRUE(title);
  const int line = title->fontMetrics().lineSpacing();
  EXPECT_LT(title->heightForWidth(title->width()), 2 * line) << "one line in a wide bar";
  EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(bar->title()));

  window.resize(220, 900);
  // No layout holds the navigator, so it has to be resized by hand after the window.
  nav->setGeometry(window.rect());
  spin(50);
  EXPECT_GE(title->heightForWidth(title->width()), 2 * line) << "two lines when narrow";
  // Both x positions are in the bar's coordinates: the title may touch the button but not run
  // under it.
  EXPECT_LE(title->mapTo(bar, QPoint(title->width(), 0)).x(), action->mapTo(bar, QPoint()).x());
}
