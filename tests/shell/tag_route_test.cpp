// Pages the shell's router pushes on the selected tab. A tag chip anywhere (the track
// information, an artist page) opens a tag search: one tag in two categories is two pages,
// and the same tag and category twice in a row is one. A multi-song file's list the shell
// opens itself (from the player) downloads and plays a file that holds one subsong.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "blocks/search_client.h"
#include "persistence/user_settings.h"
#include "shell/app_shell.h"
#include "shell/catalogue_wiring.h"
#include "support/event_wait.h"
#include "support/fake_play_intents.h"
#include "support/fake_shell_services.h"
#include "support/one_subsong_file.h"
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

TEST(SubsongRoute, TheShellsOwnListDownloadsAndPlaysItsOneSubsong) {
  QTemporaryDir dir;
  const QString file = writeOneSubsongNsf(dir.path());
  ASSERT_FALSE(file.isEmpty());
  FakePlayIntents play;
  AppContext ctx;
  ctx.play = &play;
  ShellRouter router(ctx);
  ctx.router = &router;
  FakeShellServices fakes;
  AppShell shell(fakes.wiring(&ctx));
  shell.resize(800, 600);
  shell.show();
  const SearchResult row = oneSubsongRow(file);
  router.openSubsongs(row);
  ASSERT_TRUE(testwait::waitFor([&] { return !play.calls.isEmpty(); })) << "nothing played";
  ASSERT_EQ(play.calls.first().what, QStringLiteral("downloadAndPlay"));
  EXPECT_EQ(play.calls.first().rows.value(0).localPath, std::optional<QString>(file));
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  UserSettings::initInMemory();
  RunServices services;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
