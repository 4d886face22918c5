// Visualizer tests: one QApplication for the run (painting, fonts, widgets), settings in
// memory, English texts.
#include <QApplication>
#include <gtest/gtest.h>

#include "persistence/user_settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-visualizers-test"));
  UserSettings::initInMemory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
