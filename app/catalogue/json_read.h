#pragma once
// Readers for the catalogue's JSON rows: a missing or null key is "none"; a value of the
// wrong kind is a CatalogueTypeError, never a silent default. Any thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace json_read {

QString kindName(const QJsonValue& v);   // "null", "bool", "number", "text", "list", "object"
QString valueText(const QJsonValue& v);  // compact JSON text of any value
std::optional<QString> optText(const QJsonObject& o, const QString& key);
std::optional<qint64> optInt(const QJsonObject& o, const QString& key);  // integer part
std::optional<double> optDouble(const QJsonObject& o, const QString& key);
bool isTrue(const QJsonObject& o, const QString& key);  // only JSON true counts
qint64 intOr(const QJsonObject& o, const QString& key, qint64 fallback);
// Integer part of a JSON number, guarded against values that do not fit.
qint64 integerPart(double d);

}  // namespace json_read
