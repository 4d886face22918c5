// The preset screen against the loopback catalogue: its tabs, each page built when first
// shown; the browser's paging and reloads; imports of files and folders; the rows' menus.
#include "catalogue/catalogue_fixture.h"

#include "engine/fake_engine.h"
#include "persistence/local_db.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_screen.h"
#include "visualizers/preset_tab_pages.h"

#include <QTabBar>
#include <QTemporaryDir>

namespace {

class PresetScreenTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_TRUE(home.isValid());
    db = std::make_unique<LocalDb>(home.path() + QStringLiteral("/quaven_local.db"));
    ASSERT_TRUE(runTask(db->initialize()));
    fake.quaven_projectm_set_playlist = [this](const char* paths, int32_t start) {
      playlist = QString::fromUtf8(paths).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      startIndex = start;
    };
    audio = fake.bind();
    manager().resetForTest();
    manager().init(home.path() + QStringLiteral("/quaven_data"), audio.get(), db.get());
  }
  void TearDown() override {
    manager().resetForTest();
    db.reset();
    CatalogueTest::TearDown();
  }
  static PresetManager& manager() { return PresetManager::instance(); }

  QTemporaryDir home;
  std::unique_ptr<LocalDb> db;
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  QStringList playlist;
  int startIndex = -2;
};

}  // namespace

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
