#pragma once
// A secure store that answers nothing until the test releases it: a keyring still being
// looked up while the start goes on. Entries put before the release are what it holds.

#include "persistence/secure_store.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

class HeldSecureStore : public SecureStore {
public:
  HeldSecureStore() { gate_.start(); }
  void put(const QString& key, const QString& value) { QCoro::waitFor(inner_->write(key, value)); }
  void release() {
    if (!gate_.future().isFinished()) gate_.finish();
  }
  int reads() const { return reads_; }

  QCoro::Task<SecureResult> read(QString key) override {
    ++reads_;
    co_await held();
    co_return co_await inner_->read(key);
  }
  QCoro::Task<SecureResult> write(QString key, QString value) override {
    co_await held();
    co_return co_await inner_->write(key, value);
  }
  QCoro::Task<SecureResult> remove(QString key) override {
    co_await held();
    co_return co_await inner_->remove(key);
  }

private:
  QCoro::Task<void> held() {
    QFuture<void> open = gate_.future();
    co_await open;
  }
  std::unique_ptr<SecureStore> inner_ = SecureStore::inMemory();
  QPromise<void> gate_;
  int reads_ = 0;
};
