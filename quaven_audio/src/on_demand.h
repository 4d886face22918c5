// Calling a library through function pointers resolved on first use instead of linking it
// (see quaven_audio_on_demand.h). The library is opened once and kept for the process, and
// either every function is bound or none is: a half-present library fails each call cleanly.
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

namespace qa::ondemand {

// Opens `soname`; null, with `missing` saying why, when it can't be.
inline void* open(const char* soname, const char* what, std::string& missing) {
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        missing = std::string(what) + " unavailable: " + (why ? why : soname);
    }
    return lib;
}

// Binds `slot` to `name`; the first name that is absent goes into `missing`.
template <typename F>
void bind(void* lib, const char* name, F& slot, const char* what, std::string& missing) {
    slot = reinterpret_cast<F>(dlsym(lib, name));
    if (!slot && missing.empty()) missing = std::string(what) + " lacks " + name;
}

// `Api` holds the function slots and a `missing` text: with anything missing, every slot is
// cleared and only the text stays.
template <typename Api>
void keepAllOrNone(Api& api) {
    if (api.missing.empty()) return;
    std::string why = std::move(api.missing);
    api = Api{};
    api.missing = std::move(why);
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
