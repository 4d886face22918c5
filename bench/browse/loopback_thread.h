#pragma once
// The loopback catalogue on a thread of its own, as the browse benchmarks run it beside the
// UI thread: set up (latency, data) and listening on construction, stopped on destruction.

#include <QObject>
#include <QThread>
#include <functional>

#include "support/catalogue_server.h"

class LoopbackThread {
public:
  explicit LoopbackThread(const std::function<void(CatalogueServer&)>& setup) {
    home_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        home_,
        [&] {
          server_ = new CatalogueServer;
          setup(*server_);
          server_->listen();
          base_ = server_->baseUrl();
        },
        Qt::BlockingQueuedConnection);
  }
  ~LoopbackThread() {
    QMetaObject::invokeMethod(
        home_,
        [this] {
          delete server_;
          delete home_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  const QString& baseUrl() const { return base_; }
  // Requests the server has had to that path (empty: every request).
  int requestsTo(const QString& path) {
    int n = 0;
    QMetaObject::invokeMethod(
        server_,
        [&] {
          n = path.isEmpty() ? int(server_->requests().size())
                             : int(server_->requestsTo(path).size());
        },
        Qt::BlockingQueuedConnection);
    return n;
  }

private:
  QThread thread_;
  QObject* home_ = new QObject;  // the server's side of the thread
  CatalogueServer* server_ = nullptr;
  QString base_;
};
