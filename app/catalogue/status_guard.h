#pragma once
// The download status around a long download: cleared when the work ends or is cancelled;
// any other failure is shown under label and thrown on.

#include "catalogue/quaven_db.h"

#include <QCoro/QCoroTask>

template <typename T>
QCoro::Task<T> underDownloadStatus(QString label, QCoro::Task<T> work) {
  try {
    T out = co_await std::move(work);
    QuavenDb::downloadStatus().set(std::nullopt);
    co_return out;
  } catch (const DownloadCancelledException&) {
    QuavenDb::downloadStatus().set(std::nullopt);
    throw;
  } catch (const std::exception& e) {
    QuavenDb::statusFail(label, QString::fromUtf8(e.what()));
    throw;
  }
}
