// The preset library as the application's root makes it (not set up), for the programs whose
// views reach it; a case wanting a set-up one makes its own.
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <memory>

#include "visualizers/preset_manager.h"

namespace {

class PresetsForTheRun : public ::testing::Environment {
  void SetUp() override { presets_ = std::make_unique<PresetManager>(); }
  void TearDown() override { presets_.reset(); }
  std::unique_ptr<PresetManager> presets_;
};
QUAVEN_TEST_ENVIRONMENT(new PresetsForTheRun);

}  // namespace
