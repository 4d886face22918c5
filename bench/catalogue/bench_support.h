#pragma once
// Shared by the catalogue benchmarks: the process's memory figures and waiting for a
// catalogue call in a nested event loop. UI thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <cstdio>
#include <optional>

namespace catalogue_bench {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when unreadable.
inline qint64 statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Waits for a call; a failure is printed under `name` rather than left to hang the loop.
template <typename T>
std::optional<T> await(QCoro::Task<T>&& task, const char* name) {
  QEventLoop loop;
  bool done = false;
  std::optional<T> out;
  auto body = [&]() -> QCoro::Task<void> {
    try {
      out = co_await std::move(task);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name, e.what());
    }
    done = true;
    loop.quit();
  };
  auto running = body();
  if (!done) loop.exec();
  return out;
}

}  // namespace catalogue_bench
