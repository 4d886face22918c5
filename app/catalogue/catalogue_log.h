#pragma once
// The catalogue's developer log: one line each, "[QuavenDb] …" and the like, written to the
// catalogue category of the app log, or to a sink that tests install. UI thread for the
// sink's installation; lines may come from any thread.

#include <QString>
#include <functional>

namespace catalogue_log {
void line(const QString& text);
void setSink(std::function<void(const QString&)> sink);  // nullptr: the app log
}  // namespace catalogue_log
