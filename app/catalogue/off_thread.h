#pragma once
// offThread: runs a function on the worker pool and hands its result back to the awaiting
// coroutine, or rethrows there the exception it threw, as thrown. For disk scans, writes
// and syncs that must not stall the UI thread. The function receives nothing shared.
//
// Callers name the function before awaiting (auto job = [...] {...}; co_await
// offThread(std::move(job))): this compiler (GCC 12) destroys a lambda, a braced aggregate
// or a conditional's temporary of a co_await expression twice, which frees what it holds.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

template <typename F>
auto offThread(F f) -> QCoro::Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto work = [f = std::move(f)]() mutable -> std::exception_ptr {
      try {
        f();
        return nullptr;
      } catch (...) {
        return std::current_exception();
      }
    };
    QFuture<std::exception_ptr> future = QtConcurrent::run(std::move(work));
    const std::exception_ptr error = co_await future;
    if (error) std::rethrow_exception(error);
  } else {
    auto work = [f = std::move(f)]() mutable {
      std::pair<std::optional<R>, std::exception_ptr> out;
      try {
        out.first.emplace(f());
      } catch (...) {
        out.second = std::current_exception();
      }
      return out;
    };
    auto future = QtConcurrent::run(std::move(work));
    auto outcome = co_await future;
    if (outcome.second) std::rethrow_exception(outcome.second);
    co_return std::move(*outcome.first);
  }
}
