// Calling a library through function pointers resolved on first use instead of linking it
// (see quaven_audio_on_demand.h). The library is opened once and kept for the process, and
// either every function is bound or none is: a half-present library fails each call cleanly.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>
#include <utility>

namespace qa::ondemand {

// Opens `soname` and has `bindAll(api, bind)` bind each slot of `Api` with `bind(slot, name)`.
// `Api` holds the function slots and a `missing` text: with the library or any function
// absent, every slot stays null and only the text says why.
template <typename Api, typename BindAll>
Api load(const char* soname, const char* what, BindAll bindAll) {
  Api api;
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    api.missing = std::string(what) + " unavailable: " + (why ? why : soname);
    return api;
  }
  bindAll(api, [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
    if (!slot && api.missing.empty()) api.missing = std::string(what) + " lacks " + name;
  });
  if (api.missing.empty()) return api;
  std::string why = std::move(api.missing);
  api = Api{};
  api.missing = std::move(why);
  return api;
}

// Calls `fn`, or answers `failed` when it is not bound.
template <typename R, typename... Params, typename Failed, typename... Args>
R callOr(R (*fn)(Params...), Failed failed, Args... args) {
  return fn ? fn(args...) : R(failed);
}

template <typename F, typename... Args>
void callIfBound(F fn, Args... args) {
  if (fn) fn(args...);
}

}  // namespace qa::ondemand
