#include "catalogue/json_read.h"

#include "catalogue/catalogue_errors.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace json_read {

QString kindName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Double:
      return QStringLiteral("number");
    case QJsonValue::String:
      return QStringLiteral("text");
    case QJsonValue::Array:
      return QStringLiteral("list");
    case QJsonValue::Object:
      return QStringLiteral("object");
  }
  return QStringLiteral("?");
}

QString valueText(const QJsonValue& v) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

static CatalogueTypeError typeError(const QString& key, const char* want, const QJsonValue& v) {
  return CatalogueTypeError(
      QStringLiteral("\"%1\": expected %2, got %3").arg(key, QLatin1String(want), kindName(v)));
}

std::optional<QString> optText(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  if (!v.isString()) throw typeError(key, "text", v);
  return v.toString();
}

qint64 integerPart(double d) {
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(d));
}

std::optional<qint64> optInt(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  if (!v.isDouble()) throw typeError(key, "number", v);
  return integerPart(v.toDouble());
}

std::optional<double> optDouble(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  if (!v.isDouble()) throw typeError(key, "number", v);
  return v.toDouble();
}

bool isTrue(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  return v.isBool() && v.toBool();
}

qint64 intOr(const QJsonObject& o, const QString& key, qint64 fallback) {
  return optInt(o, key).value_or(fallback);
}

}  // namespace json_read
