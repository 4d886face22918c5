#pragma once
// OrderedJsonObject: compact JSON text of an object whose members stay in the order they
// were added, for files whose layout is fixed (QJsonObject sorts its keys). Readers parse
// these files with QJsonDocument and take the members in any order. Any thread.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

class OrderedJsonObject {
public:
  OrderedJsonObject& add(const QString& key, const QJsonValue& value);
  OrderedJsonObject& add(const QString& key, const OrderedJsonObject& value);
  // An array of ordered objects.
  OrderedJsonObject& add(const QString& key, const QList<OrderedJsonObject>& values);
  QByteArray toJson() const;  // compact, like QJsonDocument::Compact

private:
  OrderedJsonObject& addRaw(const QString& key, const QByteArray& json);
  QByteArray members_;
};
