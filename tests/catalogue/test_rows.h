#pragma once
// Ids and a JSON shorthand shared by the catalogue's record and call tests.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline const QString kSong = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05");
inline const QString kUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

inline QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }
