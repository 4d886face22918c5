// A tag chip anywhere (the track information, an artist page) opens a tag search on the
// selected tab through the shell's hook: one tag in two categories is two pages, and the
// same tag and category twice in a row is one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "persistence/user_settings.h"
#include "shell/app_shell.h"
#include "shell/catalogue_wiring.h"
#include "shell/shell_hooks.h"
#include "ui/navigator.h"

TEST(TagRoute, OneTagInAnotherCategoryIsAnotherPage) {
  AppShell::Services services;
  services.startTasks = false;
  wireCatalogueScreens(services, nullptr);
  AppShell shell(services);
  shell.resize(800, 600);
  shell.show();
  ASSERT_TRUE(ShellHooks::pushTagSearch);
  ShellHooks::pushTagSearch(QStringLiteral("Revision"), QStringLiteral("party"));
  ShellHooks::pushTagSearch(QStringLiteral("Revision"), QStringLiteral("party"));
  ShellHooks::pushTagSearch(QStringLiteral("Revision"), QStringLiteral("group"));
  ShellHooks::pushTagSearch(QStringLiteral("Revision"), QString());
  QStringList tags;
  for (const QString& name : shell.navigator(shell.tabIndex())->routeNames())
    if (name.startsWith(QLatin1String("tag:"))) tags << name;
  EXPECT_EQ(tags, (QStringList{"tag:party:Revision", "tag:group:Revision", "tag::Revision"}));
}

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  UserSettings::initInMemory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
