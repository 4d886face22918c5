#pragma once
// The preset tests' common ground: the loopback catalogue, a library database in a folder of
// the test's own, and the preset manager over a fake engine that records the playlist it is
// handed.
#include "catalogue/catalogue_fixture.h"

#include "engine/fake_engine.h"
#include "persistence/local_db.h"
#include "visualizers/preset_manager.h"

#include <QTemporaryDir>
#include <memory>

class PresetFixture : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_TRUE(home.isValid());
    db = std::make_unique<LocalDb>(home.path() + QStringLiteral("/quaven_local.db"));
    ASSERT_TRUE(runTask(db->initialize()));
    prepare();
    fake.quaven_projectm_set_playlist = [this](const char* paths, int32_t start) {
      playlist = QString::fromUtf8(paths).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      startIndex = start;
    };
    audio = fake.bind();
    presets = std::make_unique<PresetManager>();
    manager().init(home.path() + QStringLiteral("/quaven_data"), audio.get(), db.get());
  }
  void TearDown() override {
    presets.reset();
    db.reset();
    CatalogueTest::TearDown();
  }
  // What a suite needs before the engine is bound and the manager starts.
  virtual void prepare() {}
  static PresetManager& manager() { return PresetManager::instance(); }

  QTemporaryDir home;
  std::unique_ptr<LocalDb> db;
  std::unique_ptr<PresetManager> presets;
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  QStringList playlist;
  int startIndex = -2;
};
