// Playlist logic tests: a core application for event loops, standard folders in test mode.
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "support/test_entries.h"

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quaven-playlists-test"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
