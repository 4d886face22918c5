#pragma once
// RootService<T>: the object of T that code still reaching it through T::instance() gets — the
// one the composition root made for the run, or one a test made for its scope. An object
// takes the place when it is constructed and hands it back to the one before it when it is
// destroyed, so scopes nest (last made, first gone). The place is read from any thread.

#include <QtGlobal>
#include <atomic>

template <class T>
class RootService {
public:
  // nullptr while no object of T lives.
  static T* current() { return current_.load(std::memory_order_acquire); }
  // The living object. Reaching T with none alive is a wiring fault: it ends the process
  // rather than quietly making a second object nobody set up.
  static T& required(const char* name) {
    T* t = current();
    if (!t) qFatal("%s: reached while none lives (the root or the test makes it)", name);
    return *t;
  }

  RootService(const RootService&) = delete;
  RootService& operator=(const RootService&) = delete;

protected:
  RootService() : previous_(current_.exchange(self(), std::memory_order_acq_rel)) {}
  ~RootService() {
    T* expected = self();
    current_.compare_exchange_strong(expected, previous_, std::memory_order_acq_rel);
  }

private:
  T* self() { return static_cast<T*>(this); }

  static inline std::atomic<T*> current_ = nullptr;
  T* previous_;
};
