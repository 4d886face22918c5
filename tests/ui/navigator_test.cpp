#include <QLabel>
#include <gtest/gtest.h>

#include "test_util.h"
#include "ui/navigator.h"

TEST(Navigator, PushPopKeepNamesAndRunPopCallbacksOnce) {
  Navigator nav;
  nav.setRoot(new QLabel("root"));
  int popped = 0;
  nav.push(new QLabel("a"), "album:1", [&] { ++popped; });
  nav.push(new QLabel("b"));
  EXPECT_EQ(nav.routeNames(), QStringList({"/", "album:1", ""}));
  QPointer<QWidget> b = nav.topPage();
  EXPECT_EQ(nav.currentWidget(), b.data());

  EXPECT_TRUE(nav.pop());
  EXPECT_EQ(popped, 0);
  nav.popToRoot();
  EXPECT_EQ(popped, 1);
  EXPECT_EQ(nav.routeNames(), QStringList({"/"}));
  EXPECT_FALSE(nav.pop());  // the root stays
  EXPECT_EQ(nav.currentWidget(), nav.rootPage());
  // Popped pages are deleted.
  EXPECT_TRUE(waitUntil([&] { return b.isNull(); }, 1000));
}
