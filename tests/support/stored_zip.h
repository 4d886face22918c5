#pragma once
// A ZIP archive with its members stored (no compression), for the loopback catalogue's
// album and preset archives. Plain C++ and Qt Core, any thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

QByteArray storedZip(const QList<QPair<QString, QByteArray>>& members);
