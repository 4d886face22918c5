#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <functional>

// Runs the event loop until pred holds or ms pass; answers pred.
inline bool waitUntil(const std::function<bool()>& pred, int ms) {
  QDeadlineTimer dl(ms);
  while (!pred() && !dl.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return pred();
}

inline void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

// The texts of the labels a user sees under root.
inline QStringList shownLabelTexts(const QWidget* root) {
  QStringList shown;
  for (const QLabel* l : root->findChildren<QLabel*>())
    if (l->isVisible() && !l->text().isEmpty()) shown << l->text();
  return shown;
}

// Saves a grab of the widget under $QUAVEN_TEST_OUTPUT for a person (and CI) to look at.
inline QString saveGrab(QWidget* w, const QString& name) {
  QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT");
  if (dir.isEmpty()) dir = QDir::tempPath();
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name;
  w->grab().save(path);
  return path;
}
