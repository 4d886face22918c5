// Registry: every backend the engine has, and the choice of one for a file.
//
// Process-wide (Registry::instance()); backends are registered once at first use, those
// with heavy libraries as stand-ins whose libraries load when a file could be theirs. The
// preferred-plugin map may change from the main loop while probes run on other threads,
// so it sits behind a mutex. Decoders it creates belong to the caller.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoder.h"

namespace qa {

struct OpenedDecoder {
  std::unique_ptr<Decoder> decoder;
  std::string backend;  // BackendInfo::name of the one that opened it
  std::string error;    // when decoder is null
};

class Registry {
public:
  static Registry& instance();

  // extension (lower-case, no dot) -> plugin name; empty plugin removes the preference.
  void setPreferred(const std::string& ext, const std::string& plugin);

  // Probes the backends and opens the file with the best candidates in turn, the
  // preferred plugin first; a library is loaded only for a backend that could win. Never
  // throws. Takes the kept decoder when it is of this unchanged file.
  OpenedDecoder open(const std::string& path) const;

  // Keeps a freshly opened decoder that nothing has rendered or moved, for the next open()
  // of the same file: can_play, the probe and the load of one file follow each other.
  void keep(const std::string& path, OpenedDecoder opened) const;
  // Drops the kept decoder if it is of `path`: the engine has that file open already.
  void drop(const std::string& path) const;

  // The largest file of a member's format that some backend takes, by the name alone: its
  // extension, else (an Amiga name such as mod.title) the part before its first dot.
  // kMaxSoundFile when a backend of that format takes any size (it streams), or when none
  // names the format. Backends that know their files by content alone are not loaded for it.
  int64_t largestFileFor(const std::string& name) const;

  // Every backend's name, absent libraries left out (which loads them all).
  std::vector<std::string> backendNames() const;
  // For tests: a backend added in front of the built-in ones.
  void add(BackendInfo info);

private:
  Registry();
  // The backends that name formats, the module libraries' entries in place (which loads
  // those libraries).
  std::vector<BackendInfo> withModules() const;
  std::vector<BackendInfo> backends;
  mutable std::mutex mutex;
  std::map<std::string, std::string> preferred;
  struct Kept {
    std::string path, identity;
    OpenedDecoder opened;
  };
  mutable Kept kept;
};

}  // namespace qa
