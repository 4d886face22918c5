#include "persistence/sqlite_values.h"

#include "persistence/sqlite_db.h"

namespace localdb::sqlvalue {

QVariant Value::toVariant() const {
  switch (type) {
    case SQLITE_INTEGER:
      return QVariant(i);
    case SQLITE_FLOAT:
      return QVariant(r);
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(bytes));
    case SQLITE_BLOB:
      return QVariant(bytes);
    default:
      return QVariant();
  }
}

void Value::bind(sqlite3_stmt* st, int index) const {
  switch (type) {
    case SQLITE_INTEGER:
      sqlite3_bind_int64(st, index, i);
      break;
    case SQLITE_FLOAT:
      sqlite3_bind_double(st, index, r);
      break;
    case SQLITE_TEXT:
      sqlite3_bind_text(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(st, index);
  }
}

std::optional<int> Interner::find(const Value& v) const {
  std::string key;
  keyOf(v, key);
  const auto it = ids_.find(key);
  return it == ids_.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<QString> Arena::text(const Slice& s) const {
  if (s.type == SQLITE_NULL) return std::nullopt;
  return optText(s.type == SQLITE_TEXT ? QVariant(QString::fromUtf8(view(s)))
                                       : QVariant(view(s).toByteArray()));
}

void Arena::bind(sqlite3_stmt* st, int index, const Slice& s) const {
  const QByteArrayView b = view(s);
  if (s.type == SQLITE_TEXT)
    sqlite3_bind_text(st, index, b.data(), int(b.size()), SQLITE_TRANSIENT);
  else if (s.type == SQLITE_BLOB)
    sqlite3_bind_blob(st, index, b.data(), int(b.size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(st, index);
}

}  // namespace localdb::sqlvalue
