// A tag chip anywhere (the track information, an artist page) opens a tag search on the
// selected tab through the shell's router: one tag in two categories is two pages, and the
// same tag and category twice in a row is one.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QStandardPaths>

#include "blocks/search_client.h"
#include "persistence/user_settings.h"
#include "shell/app_shell.h"
#include "shell/catalogue_wiring.h"
#include "support/fake_shell_services.h"
#include "ui/navigator.h"
#include "shell/shell_router.h"
#include "ui/app_context.h"
#include "run_services.h"

TEST(TagRoute, OneTagInAnotherCategoryIsAnotherPage) {
  CatalogueSearchClient catalogue;
  AppContext ctx;
  ctx.catalogue = &catalogue;
  ShellRouter router(ctx);
  ctx.router = &router;
  // The Search tab as the root builds it; the other screens and the account are left out.
  struct Fakes : FakeShellServices {
    const AppContext* ctx = nullptr;
    QWidget* searchTab(AppShell* shell) override { return makeSearchTab(shell, *ctx); }
  } fakes;
  fakes.ctx = &ctx;
  AppShell shell(fakes.wiring(&ctx));
  shell.resize(800, 600);
  shell.show();
  ASSERT_TRUE(router.can(Route::TagSearch));
  router.openTagSearch(QStringLiteral("Revision"), QStringLiteral("party"));
  router.openTagSearch(QStringLiteral("Revision"), QStringLiteral("party"));
  router.openTagSearch(QStringLiteral("Revision"), QStringLiteral("group"));
  router.openTagSearch(QStringLiteral("Revision"), QString());
  QStringList tags;
  for (const QString& name : shell.navigator(shell.tabIndex())->routeNames())
    if (name.startsWith(QLatin1String("tag:"))) tags << name;
  EXPECT_EQ(tags, (QStringList{"tag:party:Revision", "tag:group:Revision", "tag::Revision"}));
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  UserSettings::initInMemory();
  RunServices services;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
