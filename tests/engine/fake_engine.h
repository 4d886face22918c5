#pragma once
// A scriptable stand-in for the engine, expanded from the one function list:
// every engine function is a trampoline that records its name and calls the
// matching std::function (or returns a zero value). The resolver hands out
// trampolines by name, except for names listed in `missing`. One FakeEngine is
// active at a time (the last constructed); tests run on one thread unless they
// say otherwise.

#include "engine/quaven_audio.h"

#include <quaven_audio_abi.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class FakeEngine {
public:
#define FAKE_ENGINE_MEMBER(num, name, group, result, params, args) \
  std::function<result params> name;
  QUAVEN_AUDIO_FUNCTIONS(FAKE_ENGINE_MEMBER)
#undef FAKE_ENGINE_MEMBER

  std::set<std::string> missing;
  std::vector<std::string> calls;
  std::vector<std::string> lookups;
  std::vector<std::string> logLines;

  FakeEngine() { activeSlot() = this; }
  ~FakeEngine() {
    if (activeSlot() == this) activeSlot() = nullptr;
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  static FakeEngine* active() { return activeSlot(); }

  void record(const char* name) {
    std::lock_guard lock(mutex);
    calls.emplace_back(name);
  }
  int callCount(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
  bool called(const std::string& name) const { return callCount(name) > 0; }

  QuavenAudio::Options options() {
    QuavenAudio::Options o;
    o.resolve = [this](const char* name) -> void* {
      std::lock_guard lock(mutex);
      lookups.emplace_back(name);
      if (missing.count(name)) return nullptr;
      const auto& table = trampolines();
      auto it = table.find(name);
      return it == table.end() ? nullptr : it->second;
    };
    o.log = [this](const char* line) {
      std::lock_guard lock(mutex);
      logLines.emplace_back(line);
    };
    return o;
  }

  std::unique_ptr<QuavenAudio> bind() { return QuavenAudio::bind(options()); }

  std::mutex mutex;

private:
  static FakeEngine*& activeSlot() {
    static FakeEngine* slot = nullptr;
    return slot;
  }
  static const std::unordered_map<std::string, void*>& trampolines();
};

template <typename T>
T fakeEngineDefault() {
  if constexpr (std::is_void_v<T>)
    return;
  else
    return T{};
}

#define FAKE_ENGINE_TRAMPOLINE(num, name, group, result, params, args) \
  inline result fake_##name params {                                   \
    FakeEngine* f = FakeEngine::active();                              \
    f->record(#name);                                                  \
    if (f->name) return f->name args;                                  \
    return fakeEngineDefault<result>();                                \
  }
QUAVEN_AUDIO_FUNCTIONS(FAKE_ENGINE_TRAMPOLINE)
#undef FAKE_ENGINE_TRAMPOLINE

inline const std::unordered_map<std::string, void*>& FakeEngine::trampolines() {
  static const std::unordered_map<std::string, void*> table = {
#define FAKE_ENGINE_ENTRY(num, name, group, result, params, args) \
  {#name, reinterpret_cast<void*>(&fake_##name)},
      QUAVEN_AUDIO_FUNCTIONS(FAKE_ENGINE_ENTRY)
#undef FAKE_ENGINE_ENTRY
  };
  return table;
}
