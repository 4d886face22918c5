#pragma once
// Readers for the catalogue's JSON rows: a missing or null key is "none"; a value of the
// wrong kind is a CatalogueTypeError, never a silent default; a required key that is
// missing is a FormatException. List readers drop a bad element, log it and go on. Any
// thread.

#include "catalogue/catalogue_errors.h"
#include "catalogue/service_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <optional>
#include <type_traits>
#include <vector>

namespace json_read {

QString kindName(const QJsonValue& v);   // "null", "bool", "number", "text", "list", "object"
QString valueText(const QJsonValue& v);  // compact JSON text of any value
std::optional<QString> optText(const QJsonObject& o, QLatin1StringView key);
std::optional<qint64> optInt(const QJsonObject& o, QLatin1StringView key);  // integer part
std::optional<double> optDouble(const QJsonObject& o, QLatin1StringView key);
// The same readers for a value already taken from its object (`key` names it in errors).
std::optional<QString> optText(const QJsonValue& v, QLatin1StringView key);
std::optional<qint64> optInt(const QJsonValue& v, QLatin1StringView key);
std::optional<double> optDouble(const QJsonValue& v, QLatin1StringView key);
bool isTrue(const QJsonObject& o, QLatin1StringView key);  // only JSON true counts
qint64 intOr(const QJsonObject& o, QLatin1StringView key, qint64 fallback);
// Integer part of a JSON number, guarded against values that do not fit.
qint64 integerPart(double d);

// The text of a required key; FormatException "<record>: required field "<key>" was <v>".
QString reqText(const QJsonObject& o, QLatin1StringView key, const char* record);
qint64 reqInt(const QJsonObject& o, QLatin1StringView key, const char* record);
// Any value as text (a number as its JSON text); none for a missing or null value.
std::optional<QString> asText(const QJsonValue& v);
// A text with something other than white space in it, untrimmed; none for anything else.
std::optional<QString> blankIsNone(const QJsonValue& v);
// A list's non-null elements as text, without empty texts and texts equal to "null" in
// any case; anything but a list gives an empty list.
QStringList textList(const QJsonValue& v);
// An ISO-8601 text read to the microsecond; none when missing, null or unparseable.
std::optional<ServiceTime> optTime(const QJsonObject& o, QLatin1StringView key);
// The first key of `keys` whose value is present and not null (undefined when none).
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<const char*> keys);
// firstPresent() read as a number's integer part or as a text; a value of another kind throws.
std::optional<qint64> firstInt(const QJsonObject& o, std::initializer_list<const char*> keys);
std::optional<QString> firstText(const QJsonObject& o, std::initializer_list<const char*> keys);

// The first row of an answer: its first element when it is a list (undefined when empty),
// else the answer itself.
QJsonValue firstRow(const QJsonValue& answer);

// The values of a fixed list of keys in one object, found in one pass over its entries:
// reading a wide row key by key searches the object once per key, and a page of rows pays
// that for every row. Index i of the values is names[i].
class KeyedValues {
public:
  class Table {
  public:
    explicit Table(std::initializer_list<const char*> names);
    int indexOf(const QString& key) const;  // -1 for a key of no interest
    QLatin1StringView name(int index) const { return names_[index]; }
    int size() const { return int(names_.size()); }

  private:
    std::vector<QLatin1StringView> names_;
    std::vector<std::vector<int>> byLength_;  // indexes of the names of each length
  };

  KeyedValues(const QJsonObject& o, const Table& table);
  const QJsonValue& operator[](int index) const { return values_[index]; }

private:
  // Held in place for the usual tables: one row's values cost no allocation of their own.
  QVarLengthArray<QJsonValue, 48> values_;
};

// One line "[QuavenDb] <what>: row dropped: <why>" on the catalogue log.
void logDroppedRow(const QString& what, const QString& why);

// Reads every object element of a list with `read` (returning T or std::optional<T>; none
// skips the element quietly). An element that is not an object, or whose read throws a
// CatalogueError, is dropped and logged under `what`. A value that is not a list gives an
// empty list.
template <typename T, typename Read>
QList<T> objectsOf(const QJsonValue& list, const QString& what, Read&& read) {
  QList<T> out;
  if (!list.isArray()) return out;
  const QJsonArray a = list.toArray();
  out.reserve(a.size());
  for (const QJsonValue& e : a) {
    if (!e.isObject()) {
      logDroppedRow(what, QStringLiteral("not an object: ") + kindName(e));
      continue;
    }
    try {
      if constexpr (std::is_same_v<std::invoke_result_t<Read, QJsonObject>, std::optional<T>>) {
        if (auto v = read(e.toObject())) out.append(std::move(*v));
      } else {
        out.append(read(e.toObject()));
      }
    } catch (const CatalogueError& err) {
      logDroppedRow(what, err.text());
    }
  }
  return out;
}

}  // namespace json_read
