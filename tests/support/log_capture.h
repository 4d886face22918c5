#pragma once
// The log lines of one category, kept for the capture's scope instead of written out; lines of
// other categories go on to the handler that was installed before. Lines may come from any
// thread; captures nest.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>
#include <cstring>

class LogCapture {
public:
  explicit LogCapture(const char* category) : category_(category), outer_(active_) {
    active_ = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    active_ = outer_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  void clear() {
    QMutexLocker lock(&mutex_);
    lines_.clear();
  }
  bool has(const QString& text) const {
    for (const QString& line : lines())
      if (line.contains(text)) return true;
    return false;
  }

private:
  static void handle(QtMsgType type, const QMessageLogContext& at, const QString& message) {
    LogCapture* capture = active_;
    if (capture && at.category && std::strcmp(at.category, capture->category_) == 0) {
      QMutexLocker lock(&capture->mutex_);
      capture->lines_.append(message);
    } else if (capture && capture->previous_) {
      capture->previous_(type, at, message);
    }
  }

  static inline LogCapture* active_ = nullptr;
  const char* category_;
  LogCapture* outer_;
  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  QStringList lines_;
};
