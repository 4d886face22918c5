#pragma once
// One developer line per transport action: "[transport] action ← source | detail".

#include <QString>

void logTransport(const QString& action, const QString& source, const QString& detail = {});
