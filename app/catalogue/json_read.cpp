/*
 * Turns members of service answers into typed C++ values, for QJsonValue and json_fast::Value
 * alike. The templates at the top hold the rules once; the public overloads pass their value on to
 * them, so both parsers give the same results and messages. For the opt readers a missing member
 * equals a null one and gives none, while a value of the wrong kind throws. The req readers throw
 * for null too, and the list and flag readers accept anything. KeyTable maps member names to
 * positions, for readers that walk an object's members.
 */
#include "catalogue/json_read.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/catalogue_log.h"
#include "catalogue/json_fast.h"

#include <QJsonDocument>
#include <cmath>
#include <cstring>
#include <limits>

namespace json_read {

namespace {

// One body for both kinds of value (QJsonValue, json_fast::Value).
template <typename V>
QString kindOf(const V& v) {
  // Both value classes report QJsonValue::Type, so one switch serves them. A missing key reads as
  // "null" in messages.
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

template <typename V>
CatalogueTypeError typeError(QLatin1StringView key, const char* want, const V& v) {
  // One arg() call with three texts fills all places at once: a "%2" inside the key stays as it
  // is.
  return CatalogueTypeError(QStringLiteral("\"%1\": expected %2, got %3")
                                .arg(QString(key), QLatin1String(want), kindOf(v)));
}

template <typename V>
std::optional<QString> textOf(const V& v, QLatin1StringView key) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  if (!v.isString()) throw typeError(key, "text", v);
  return v.toString();
}

template <typename V>
std::optional<double> doubleOf(const V& v, QLatin1StringView key) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  // No conversion between kinds: the text "12" throws here rather than becoming 12.
  if (!v.isDouble()) throw typeError(key, "number", v);
  return v.toDouble();
}

template <typename V>
std::optional<qint64> intOf(const V& v, QLatin1StringView key) {
  // Goes through double, so whole numbers are exact up to 2^53.
  const std::optional<double> d = doubleOf(v, key);
  return d ? std::optional<qint64>(integerPart(*d)) : std::nullopt;
}

template <typename V>
QStringList textListOf(const V& v) {
  QStringList out;
  // Anything but a list gives an empty list, without a throw.
  if (!v.isArray()) return out;
  for (const V e : v.toArray()) {
    if (e.isNull() || e.isUndefined()) continue;
    const QString t = e.isString() ? e.toString() : valueText(e);
    // Drops empty texts and the word "null" in any case: ["a", null, 7, "", "NULL"] gives "a" and
    // "7".
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) continue;
    out.append(t);
  }
  return out;
}

}  // namespace

QString kindName(const QJsonValue& v) { return kindOf(v); }
QString kindName(const json_fast::Value& v) { return kindOf(v); }

QString valueText(const QJsonValue& v) {
  // QJsonDocument writes only a list or an object at the top, so the value is wrapped in a list
  // and the brackets are cut off again: 7 becomes [7], then 7. A text keeps its JSON quotes.
  const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
QString valueText(const json_fast::Value& v) { return valueText(v.toQJsonValue()); }

std::optional<QString> optText(const QJsonObject& o, QLatin1StringView key) {
  return optText(o.value(key), key);
}

std::optional<QString> optText(const QJsonValue& v, QLatin1StringView key) {
  return textOf(v, key);
}
std::optional<QString> optText(const json_fast::Value& v, QLatin1StringView key) {
  return textOf(v, key);
}

// Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. NaN and the infinities give 0.
qint64 integerPart(double d) {
  if (!std::isfinite(d)) return 0;
  // Casting a double outside the qint64 range is undefined, so the limits are applied first, a
  // little inside 2^63 (about 9.223e18): 1e19 gives the maximum.
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(d));
}

std::optional<qint64> optInt(const QJsonObject& o, QLatin1StringView key) {
  return optInt(o.value(key), key);
}

std::optional<qint64> optInt(const QJsonValue& v, QLatin1StringView key) { return intOf(v, key); }
std::optional<qint64> optInt(const json_fast::Value& v, QLatin1StringView key) {
  return intOf(v, key);
}

std::optional<double> optDouble(const QJsonObject& o, QLatin1StringView key) {
  return optDouble(o.value(key), key);
}

std::optional<double> optDouble(const QJsonValue& v, QLatin1StringView key) {
  return doubleOf(v, key);
}
std::optional<double> optDouble(const json_fast::Value& v, QLatin1StringView key) {
  return doubleOf(v, key);
}

// Only a JSON true counts: 1, "true", null and a missing key are false, and nothing throws.
bool isTrue(const QJsonObject& o, QLatin1StringView key) {
  const QJsonValue v = o.value(key);
  return v.isBool() && v.toBool();
}

// The fallback stands in for a missing or null member only; a wrong kind still throws.
qint64 intOr(const QJsonObject& o, QLatin1StringView key, qint64 fallback) {
  return optInt(o, key).value_or(fallback);
}

}  // namespace json_read

namespace json_read {

// Null, missing and wrong kind all throw FormatException, the last with the value in the message.
// An empty text passes.
QString reqText(const QJsonObject& o, QLatin1StringView key, const char* record) {
  const QJsonValue v = o.value(key);
  if (v.isString()) return v.toString();
  const QString was = (v.isNull() || v.isUndefined())
                          ? QStringLiteral("null")
                          : QStringLiteral("%1 (%2)").arg(kindName(v), valueText(v));
  throw FormatException(
      QStringLiteral("%1: required field \"%2\" was %3").arg(QLatin1String(record), key, was));
}

qint64 reqInt(const QJsonObject& o, QLatin1StringView key, const char* record) {
  const QJsonValue v = o.value(key);
  if (v.isDouble()) return integerPart(v.toDouble());
  if (v.isNull() || v.isUndefined())
    throw FormatException(QStringLiteral("%1: required field \"%2\" was null")
                              .arg(QLatin1String(record), QString(key)));
  // Unlike in reqText, a wrong kind is a CatalogueTypeError here; only null or missing is a
  // FormatException.
  throw typeError(key, "number", v);
}

// Accepts any kind: a text comes back without quotes, anything else as compact JSON, so true gives
// "true".
std::optional<QString> asText(const QJsonValue& v) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  return v.isString() ? v.toString() : valueText(v);
}

// Trimming serves the test only: the text is returned with its outer spaces. Other kinds give
// none.
std::optional<QString> blankIsNone(const QJsonValue& v) {
  if (!v.isString() || v.toString().trimmed().isEmpty()) return std::nullopt;
  return v.toString();
}

QStringList textList(const QJsonValue& v) { return textListOf(v); }
QStringList textList(const json_fast::Value& v) { return textListOf(v); }

std::optional<ServiceTime> optTime(const QJsonObject& o, QLatin1StringView key) {
  const auto t = optText(o, key);
  return t ? ServiceTime::parse(*t) : std::nullopt;
}

// Keys are tried in the order given. Null is passed over like a missing key, but 0, false and an
// empty text count as present and end the search.
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    const QJsonValue v = o.value(QLatin1String(k));
    if (!v.isNull() && !v.isUndefined()) return v;
  }
  return QJsonValue(QJsonValue::Undefined);
}

std::optional<qint64> firstInt(const QJsonObject& o, std::initializer_list<const char*> keys) {
  const QJsonValue v = firstPresent(o, keys);
  // Also covers an empty key list, so *keys.begin() below has a key to read.
  if (v.isUndefined()) return std::nullopt;
  if (!v.isDouble()) throw typeError(QLatin1String(*keys.begin()), "number", v);
  return integerPart(v.toDouble());
}

std::optional<QString> firstText(const QJsonObject& o, std::initializer_list<const char*> keys) {
  const QJsonValue v = firstPresent(o, keys);
  if (v.isUndefined()) return std::nullopt;
  if (!v.isString()) throw typeError(QLatin1String(*keys.begin()), "text", v);
  return v.toString();
}

// An answer that is not a list passes through unchanged; an empty list gives undefined, as a
// missing key does.
QJsonValue firstRow(const QJsonValue& answer) {
  if (!answer.isArray()) return answer;
  const QJsonArray a = answer.toArray();
  return a.isEmpty() ? QJsonValue(QJsonValue::Undefined) : a.at(0);
}

// byLength_[n] lists the positions in names_ of the names n characters long. For "id", "url",
// "md5" it ends with four slots, [2] holding 0 and [3] holding 1 and 2; "md5" is then compared
// with "url" and "md5" and gives 2, while "title" is too long for any slot and gives -1. A
// repeated name is found at its first position.
KeyTable::KeyTable(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const QLatin1StringView name(n);
    if (size_t(name.size()) >= byLength_.size()) byLength_.resize(size_t(name.size()) + 1);
    byLength_[size_t(name.size())].push_back(int(names_.size()));
    names_.push_back(name);
  }
}

int KeyTable::indexOf(const QString& key) const {
  // Keys of one length are few: one or two comparisons find a key or tell it is of no use.
  if (size_t(key.size()) >= byLength_.size()) return -1;
  for (const int i : byLength_[size_t(key.size())])
    if (names_[size_t(i)] == key) return i;
  return -1;
}

int KeyTable::indexOf(std::string_view key) const {
  // The names are ASCII: a key equals one only byte for byte.
  if (key.size() >= byLength_.size()) return -1;
  // Names in this slot have the key's length, so memcmp stays inside both.
  for (const int i : byLength_[key.size()])
    if (std::memcmp(names_[size_t(i)].data(), key.data(), key.size()) == 0) return i;
  return -1;
}

void logDroppedRow(const QString& what, const QString& why) {
  catalogue_log::line(QStringLiteral("[QuavenDb] %1: row dropped: %2").arg(what, why));
}

}  // namespace json_read
