// Artwork and player tests: one QApplication for the run (pictures, fonts and widgets),
// settings in memory.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/test_entries.h"

#include "persistence/user_settings.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-player-test"));
  UserSettings::initInMemory();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
