#pragma once
// SQLite's value semantics, for code that folds rows in C++ where SQL would group them and
// must give the same figures: a stored value with its storage class, the BINARY order
// that MAX, ORDER BY and GROUP BY use (NULL, then numbers, then text by bytes, then
// blobs), and keys equal exactly when SQLite deems two values equal.
// The small functions stay here, inline: the statistics call them once per row.

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace localdb::sqlvalue {

// Text or blob bytes of a column of the current row.
inline QByteArrayView colBytes(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return QByteArrayView(p, sqlite3_column_bytes(st, col));
}

// "x != ''" for a column read raw: true for any blob, false for NULL.
inline bool nonEmptyCol(sqlite3_stmt* st, int col) {
  const int type = sqlite3_column_type(st, col);
  return type != SQLITE_NULL && !(type == SQLITE_TEXT && sqlite3_column_bytes(st, col) == 0);
}

// A column that CAST(... AS INTEGER) made: an integer or NULL.
inline std::optional<qint64> optInt64(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(st, col);
}

inline int typeRank(int type) {
  switch (type) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return 1;
    case SQLITE_TEXT:
      return 2;
    default:
      return 3;
  }
}

// memcmp, then the shorter first.
inline int compareBytes(QByteArrayView x, QByteArrayView y) {
  const int c = std::memcmp(x.data(), y.data(), size_t(std::min(x.size(), y.size())));
  if (c != 0) return c < 0 ? -1 : 1;
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

// A value as SQLite stores it.
struct Value {
  int type = SQLITE_NULL;
  qint64 i = 0;
  double r = 0;
  QByteArray bytes;  // text (UTF-8) or blob

  static Value read(sqlite3_stmt* st, int col) {
    Value v;
    v.type = sqlite3_column_type(st, col);
    switch (v.type) {
      case SQLITE_INTEGER:
        v.i = sqlite3_column_int64(st, col);
        break;
      case SQLITE_FLOAT:
        v.r = sqlite3_column_double(st, col);
        break;
      case SQLITE_TEXT:
        v.bytes = colBytes(st, col).toByteArray();
        break;
      case SQLITE_BLOB:
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)),
                             sqlite3_column_bytes(st, col));
        break;
      default:
        break;
    }
    return v;
  }
  static Value text(QByteArrayView utf8) {
    Value v;
    v.type = SQLITE_TEXT;
    v.bytes = utf8.toByteArray();
    return v;
  }
  bool isNull() const { return type == SQLITE_NULL; }
  // "x IS NOT NULL AND x != ''": a blob never equals text, even an empty one.
  bool nonEmpty() const { return type != SQLITE_NULL && !(type == SQLITE_TEXT && bytes.isEmpty()); }
  // As Statement::column reads it.
  QVariant toVariant() const;
  void bind(sqlite3_stmt* st, int index) const;
};

// BINARY order: -1, 0 or 1.
inline int compare(const Value& a, const Value& b) {
  const int ra = typeRank(a.type), rb = typeRank(b.type);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
      return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    // long double holds every 64-bit integer exactly.
    const long double x = a.type == SQLITE_INTEGER ? (long double)a.i : (long double)a.r;
    const long double y = b.type == SQLITE_INTEGER ? (long double)b.i : (long double)b.r;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return compareBytes(a.bytes, b.bytes);
}

// MAX(x) as an aggregate: NULLs never win.
inline void keepMax(Value& acc, const Value& v) {
  if (!v.isNull() && (acc.isNull() || compare(v, acc) > 0)) acc = v;
}

// Appends the identity of a column's value as a join or GROUP BY on it sees it.
inline void appendKeyPart(std::string& key, sqlite3_stmt* st, int col) {
  const int type = sqlite3_column_type(st, col);
  key.push_back(char(type));
  if (type == SQLITE_INTEGER) {
    const qint64 v = sqlite3_column_int64(st, col);
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type == SQLITE_FLOAT) {
    const double v = sqlite3_column_double(st, col);
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type != SQLITE_NULL) {
    const QByteArrayView b = colBytes(st, col);
    const qint64 n = b.size();
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(b.data(), size_t(n));
  }
}

// Dense ids for the distinct values of a column, equal exactly when SQLite's BINARY
// comparison says so. -1 stands for NULL.
class Interner {
public:
  int id(const Value& v) {
    if (v.isNull()) return -1;
    keyOf(v, key_);
    const auto [it, added] = ids_.try_emplace(key_, int(values_.size()));
    if (added) values_.push_back(v);
    return it->second;
  }
  // The same for a column of the current row, without a copy when it is known.
  int id(sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) return -1;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return id(Value::read(st, col));
    return id(type, colBytes(st, col));
  }
  // Text or blob bytes; neighbouring rows often repeat a value, so the last one is kept.
  int id(int type, QByteArrayView bytes) {
    if (lastId_ >= 0 && type == lastType_ &&
        bytes == QByteArrayView(values_[size_t(lastId_)].bytes))
      return lastId_;
    key_.assign(1, char(type));
    key_.append(bytes.data(), size_t(bytes.size()));
    const auto [it, added] = ids_.try_emplace(key_, int(values_.size()));
    if (added) {
      Value v;
      v.type = type;
      v.bytes = bytes.toByteArray();
      values_.push_back(v);
    }
    lastType_ = type;
    lastId_ = it->second;
    return lastId_;
  }
  int text(QByteArrayView utf8) { return id(SQLITE_TEXT, utf8); }
  std::optional<int> find(const Value& v) const;
  const Value& value(int id) const { return values_[size_t(id)]; }
  qsizetype size() const { return qsizetype(values_.size()); }
  bool emptyText(int id) const {
    return id >= 0 && values_[size_t(id)].type == SQLITE_TEXT &&
           values_[size_t(id)].bytes.isEmpty();
  }
  // Keeps the larger of two ids by value (-1, NULL, never wins).
  int maxOf(int a, int b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return compare(value(b), value(a)) > 0 ? b : a;
  }

private:
  static void keyOf(const Value& v, std::string& key) {
    key.assign(1, char(v.type));
    if (v.type == SQLITE_INTEGER)
      key.append(reinterpret_cast<const char*>(&v.i), sizeof v.i);
    else if (v.type == SQLITE_FLOAT)
      key.append(reinterpret_cast<const char*>(&v.r), sizeof v.r);
    else
      key.append(v.bytes.constData(), size_t(v.bytes.size()));
  }

  std::string key_;
  int lastType_ = SQLITE_NULL, lastId_ = -1;
  std::unordered_map<std::string, int> ids_;
  std::vector<Value> values_;
};

// A text or blob value (or NULL) copied into an Arena.
struct Slice {
  quint32 off = 0, len = 0;
  int type = SQLITE_NULL;
};

// Copies of text and blob values in one buffer, compared in BINARY order.
class Arena {
public:
  void reserve(size_t bytes) { bytes_.reserve(bytes); }
  Slice put(int type, QByteArrayView b) {
    Slice s{quint32(bytes_.size()), quint32(b.size()), type};
    bytes_.append(b.data(), size_t(b.size()));
    return s;
  }
  Slice column(sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    return type == SQLITE_NULL ? Slice{} : put(type, colBytes(st, col));
  }
  QByteArrayView view(const Slice& s) const {
    return QByteArrayView(bytes_.data() + s.off, qsizetype(s.len));
  }
  int compare(const Slice& a, const Slice& b) const { return compare(a, b.type, view(b)); }
  int compare(const Slice& a, int type, QByteArrayView b) const {
    const int ra = typeRank(a.type), rb = typeRank(type);
    if (ra != rb) return ra < rb ? -1 : 1;
    return compareBytes(view(a), b);
  }
  std::optional<QString> text(const Slice& s) const;
  void bind(sqlite3_stmt* st, int index, const Slice& s) const;
  Value value(const Slice& s) const {
    Value v;
    v.type = s.type;
    if (s.type != SQLITE_NULL) v.bytes = view(s).toByteArray();
    return v;
  }

private:
  std::string bytes_;
};

}  // namespace localdb::sqlvalue
