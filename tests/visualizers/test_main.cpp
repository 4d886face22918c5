// Visualizer tests: one QApplication for the run (painting, fonts, widgets), settings in
// memory, English texts, and the frame clock and texture slot the application's root would
// make (a case wanting a fresh one makes its own; run_presets.cpp adds the preset library).
#include <QApplication>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "persistence/user_settings.h"
#include "visualizers/frame_clock.h"
#include "visualizers/viz_texture_slot.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-visualizers-test"));
  UserSettings::initInMemory();
  FrameClock clock;
  VizTextureSlot slot;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
