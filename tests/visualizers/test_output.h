#pragma once
// Where the visualizer tests write their PNG pictures: the build's test output folder.
#include <QDir>
#include <QString>

inline QString vizTestOutputDir() {
  QString dir =
      qEnvironmentVariable("QUAVEN_TEST_OUTPUT", QDir::tempPath() + "/quaven-test-output");
  dir += "/visualizers";
  QDir().mkpath(dir);
  return dir;
}
