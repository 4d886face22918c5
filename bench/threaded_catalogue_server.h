#pragma once
// The loopback catalogue on a thread of its own, so that the UI thread a benchmark times
// never answers its own requests. Made and destroyed on the caller's thread; run() reaches
// the server on its thread and waits.

#include <QThread>
#include <functional>

#include "support/catalogue_server.h"

class ThreadedCatalogueServer {
public:
  explicit ThreadedCatalogueServer(int latencyMs) {
    anchor_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        anchor_,
        [this, latencyMs] {
          server_ = new CatalogueServer;
          server_->setLatencyMs(latencyMs);
          server_->listen();
          base_ = server_->baseUrl();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ThreadedCatalogueServer() {
    QMetaObject::invokeMethod(
        anchor_,
        [this] {
          delete server_;
          delete anchor_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  QString baseUrl() const { return base_; }
  // Calls f with the server on its thread; returns when f has.
  void run(const std::function<void(CatalogueServer&)>& f) {
    if (!server_) return;
    QMetaObject::invokeMethod(anchor_, [&] { f(*server_); }, Qt::BlockingQueuedConnection);
  }

private:
  QThread thread_;
  QObject* anchor_ = new QObject;
  CatalogueServer* server_ = nullptr;
  QString base_;
};
