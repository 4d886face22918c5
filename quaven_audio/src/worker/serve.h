// The worker's side of the protocol (protocol.h): serves one decoder to the player through
// the socket it was given, until the player closes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "decoder.h"
#include "file_access.h"

namespace qa::worker {

// Opens a file's bytes; `path` is where the player read them (for files beside it), `ext`
// the file name's extension, lower-case. Null with `error` set when the file is refused.
using OpenFn = std::function<std::unique_ptr<Decoder>(
    const SharedBytes& file, const std::string& path, const std::string& ext, std::string& error)>;

// Answers requests on `fd` until it closes (0) or a request breaks the protocol (3). Each
// request has a few seconds of this process's life: one that outlasts them ends it, so a
// worker whose player has gone never spins on.
int serve(int fd, const OpenFn& open);

// A worker executable's main: checks that the player started it (the socket on descriptor
// 3), leaves no core file when the library crashes, readies its memory and serves. `name`
// is for the message to a person who starts it by hand. `warm` runs before the first
// request: it makes and drops what every file's decoder will make (its emulators), so that
// their memory is mapped, kept in the heap and ready while the worker waits, started ahead.
int workerMain(const char* name, const OpenFn& open, const std::function<void()>& warm);

}  // namespace qa::worker
