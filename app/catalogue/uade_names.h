#pragma once
// The names of the Amiga player formats that the UADE back-end plays, as a file's prefix
// ("mod" of mod.Tune, "mdat" of mdat.Title): Amiga naming puts the format first, so the
// part before the first dot of such a name is a format, not a title. Any thread.

#include <QStringView>

// True when the token, lower-cased, is a UADE format name (or "smpl", "mod").
bool isUadePrefixToken(QStringView token);
