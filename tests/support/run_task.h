#pragma once
// Waiting in tests: a task run in a nested event loop (its result or its exception), and the
// event loop run for a while.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <type_traits>

// Runs a task in a nested loop and hands back its result or its exception.
template <typename T>
T runTask(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr error;
  auto body = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result = true;
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = body();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Awaits the task into *out (the frame holds its own copies: nothing dangles).
template <typename T>
QCoro::Task<void> into(std::optional<T>* out, QCoro::Task<T> task) {
  *out = co_await task;
}

inline void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
