#pragma once
// The catalogue's developer log: one line each, "[QuavenDb] …" and the like, written to the
// catalogue category of the app log (a test reads that category). Any thread.

#include <QString>

namespace catalogue_log {
void line(const QString& text);
}  // namespace catalogue_log
