#pragma once
// Shared set-up of the catalogue tests: an application object, the loopback server, the
// client pointed at it, a captured log and an in-memory settings store.

#include "catalogue/catalogue_timing.h"
#include "catalogue/quaven_db.h"
#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "persistence/user_settings.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "support/catalogue_access.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <gtest/gtest.h>

inline void ensureApp() {
  static int argc = 1;
  static char name[] = "catalogue_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the task and returns the exception of type E it throws; fails the test otherwise.
template <typename E, typename T>
std::optional<E> expectThrow(QCoro::Task<T>&& task) {
  try {
    runTask(std::move(task));
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "no exception";
  return std::nullopt;
}

// Counts the emissions of a signal (QtTest is not linked).
class SignalCounter {
public:
  template <typename Sender, typename Signal>
  SignalCounter(Sender* sender, Signal signal) {
    QObject::connect(sender, signal, &ctx_, [this] { ++count_; });
  }
  int count() const { return count_; }

private:
  QObject ctx_;
  int count_ = 0;
};


class CatalogueTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensureApp(); }

  void SetUp() override {
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setThrottledDomain(QString());
    catalogue_timing::setScale(1.0);
    UserSettings::shutdown();
    UserSettings::initInMemory();
  }

  void TearDown() override {
    catalogue_timing::setScale(1.0);
    UserSettings::shutdown();
  }

  QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
    return server.baseUrl(host) + path;
  }
  bool logged(const QString& text) const { return catalogueLog.has(text); }

  CatalogueServer server;
  QStringList logLines() const { return catalogueLog.lines(); }
  LogCapture catalogueLog{"quaven.catalogue"};
};
