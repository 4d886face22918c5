#pragma once
// Libraries the application loads on first use (video view, HTTP transport), so that a
// start never maps what it may not need. They sit beside the application library, or in
// the usual folders around the executable (build tree, installed tree).

#include <QLibrary>
#include <QString>

namespace modules {

// The entry point `entry` of the library `fileName`, looked up first in the process itself
// (a test that links the library), then beside the object that holds `anchor`, then around
// the executable. Null with `failure` set to what each attempt said. `hints` as QLibrary's
// (a library whose symbols the process must see as if linked exports them).
void* loadEntry(const QString& fileName, const char* entry, const void* anchor, QString* failure,
                QLibrary::LoadHints hints = {});

}  // namespace modules
