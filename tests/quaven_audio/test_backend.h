#pragma once
// A decoder of the test's own, chosen for files of one extension ahead of every real one.
#include <memory>
#include <string>

#include "registry.h"

namespace qa::test {

template <typename D>
void addTestBackend(const std::string& name, const std::string& ext) {
  BackendInfo b;
  b.name = name;
  b.priority = 1000;
  b.factory = [] { return std::make_unique<D>(); };
  b.probe = [ext](const std::string&, const std::string& e, const uint8_t*, size_t) {
    return e == ext ? 100 : 0;
  };
  Registry::instance().add(b);
}

}  // namespace qa::test
