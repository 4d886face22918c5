#pragma once
// Runs `f` on the library database's own thread and waits for what it returns.
#include <type_traits>
#include <utility>

#include "persistence/local_db.h"

template <typename F>
auto onDb(LocalDb& db, F f) {
  auto fut = db.run(std::move(f));
  fut.waitForFinished();
  if constexpr (!std::is_void_v<std::invoke_result_t<F, sqlite3*>>) return fut.result();
}

template <typename F>
auto onDb(F f) {
  return onDb(*LocalDb::instance(), std::move(f));
}
