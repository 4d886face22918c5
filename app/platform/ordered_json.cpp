/*
 * Builds the object's text as members are added: each add() turns its value into JSON text and
 * addRaw() appends it to members_, which toJson() wraps in braces.
 */
#include "platform/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Qt writes JSON text only for documents: the value goes in as the one element of an array.
QByteArray compact(const QJsonValue& value) {
  // The text "a" becomes ["a"] and loses its first and last byte, leaving the quoted value.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

}  // namespace

// The key is escaped by compact(), but json is pasted as it stands and must already be valid JSON.
OrderedJsonObject& OrderedJsonObject::addRaw(const QString& key, const QByteArray& json) {
  if (!members_.isEmpty()) members_ += ',';
  members_ += compact(key) + ':' + json;
  return *this;
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const QJsonValue& value) {
  return addRaw(key, compact(value));
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const OrderedJsonObject& value) {
  return addRaw(key, value.toJson());
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key,
                                          const QList<OrderedJsonObject>& values) {
  QByteArray array = "[";
  for (qsizetype i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    array += values[i].toJson();
  }
  return addRaw(key, array + ']');
}

QByteArray OrderedJsonObject::toJson() const { return '{' + members_ + '}'; }
