#include "catalogue/catalogue_log.h"

#include "platform/app_log.h"

#include <QMutex>

namespace {
QMutex gMutex;
std::function<void(const QString&)> gSink;
}  // namespace

namespace catalogue_log {

void line(const QString& text) {
  {
    QMutexLocker lock(&gMutex);
    if (gSink) {
      gSink(text);
      return;
    }
  }
  logLine(logCatalogue(), text);
}

void setSink(std::function<void(const QString&)> sink) {
  QMutexLocker lock(&gMutex);
  gSink = std::move(sink);
}

}  // namespace catalogue_log
