// The yardstick of the start-up benchmark: an empty main window, shown and timed with the
// same probe as the player.

#include "first_frame_probe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  FirstFrameProbe::noteMainEntered();
  QApplication app(argc, argv);
  FirstFrameProbe::installIfRequested("QMainWindow");
  QMainWindow window;
  window.resize(1100, 760);
  window.show();
  return app.exec();
}
