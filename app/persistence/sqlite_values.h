#pragma once
// SQLite's value semantics, for code that folds rows in C++ where SQL would group them and
// must give the same figures: a stored value with its storage class, the BINARY order
// that MAX, ORDER BY and GROUP BY use (NULL, then numbers, then text by bytes, then
// blobs), and keys equal exactly when SQLite deems two values equal.
// The small functions stay here, inline: the statistics call them once per row.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <QHashFunctions>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace localdb::sqlvalue {

// Text or blob bytes of a column of the current row; a number as its text. The library's
// files are UTF-8 (SQLite's default, never changed), so a text is read as stored: the text
// call would first copy it to add a terminating NUL.
inline QByteArrayView colBytes(sqlite3_stmt* st, int col) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
  return QByteArrayView(p, sqlite3_column_bytes(st, col));
}

// The same for a value handed to a function: an argument of the fold below.
inline QByteArrayView valueBytes(sqlite3_value* v) {
  const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
  return QByteArrayView(p, sqlite3_value_bytes(v));
}

// "x != ''" for a value read raw: true for any blob, false for NULL.
inline bool nonEmptyValue(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  return type != SQLITE_NULL && !(type == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// A value that CAST(... AS INTEGER) made: an integer or NULL.
inline std::optional<qint64> optInt64(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_int64(v);
}

// The select of a fold (foldRows) of the given arguments, one set per row of the FROM and
// WHERE that follow it.
QString foldSelect(const QString& args);
// Runs such a query, handing each row's arguments to onRow as SQLite reads them: no result
// row per row and no column call per value, which cost more than most folds themselves.
// params are the query's own parameters, in order. What onRow throws is rethrown.
void foldRows(sqlite3* db, const QString& sql, const QList<QVariant>& params,
              const std::function<void(sqlite3_value**)>& onRow);

// Byte equality, inline: the statistics compare a value or two per play.
inline bool sameBytes(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() &&
         (a.isEmpty() || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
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
  static Value read(sqlite3_value* arg) {
    Value v;
    v.type = sqlite3_value_type(arg);
    switch (v.type) {
      case SQLITE_INTEGER:
        v.i = sqlite3_value_int64(arg);
        break;
      case SQLITE_FLOAT:
        v.r = sqlite3_value_double(arg);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB:
        v.bytes = valueBytes(arg).toByteArray();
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

inline void appendKeyPart(std::string& key, sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  key.push_back(char(type));
  if (type == SQLITE_INTEGER) {
    const qint64 i = sqlite3_value_int64(v);
    key.append(reinterpret_cast<const char*>(&i), sizeof i);
  } else if (type == SQLITE_FLOAT) {
    const double r = sqlite3_value_double(v);
    key.append(reinterpret_cast<const char*>(&r), sizeof r);
  } else if (type != SQLITE_NULL) {
    const QByteArrayView b = valueBytes(v);
    const qint64 n = b.size();
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(b.data(), size_t(n));
  }
}

// Dense ids for the distinct values of a column, equal exactly when SQLite's BINARY
// comparison says so. -1 stands for NULL. An interner may continue a base one that it
// shares with others: the base's ids keep their values, new values follow them.
class Interner {
public:
  Interner() = default;
  explicit Interner(std::shared_ptr<const Interner> base)
      : base_(std::move(base)), baseSize_(base_ ? int(base_->size()) : 0) {}

  int id(const Value& v) {
    if (v.isNull()) return -1;
    return idOf(v.type, rawOf(v), [&] { return v; });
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
    if (lastId_ >= 0 && type == lastType_ && sameBytes(bytes, value(lastId_).bytes)) return lastId_;
    lastType_ = type;
    lastId_ = idOf(type, bytes, [&] {
      Value v;
      v.type = type;
      v.bytes = bytes.toByteArray();
      return v;
    });
    return lastId_;
  }
  int id(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return -1;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return id(Value::read(v));
    return id(type, valueBytes(v));
  }
  // The same, with the column's own last id in last: two columns that share an interner
  // would otherwise take turns at its one.
  int id(sqlite3_stmt* st, int col, int& last) {
    const int type = sqlite3_column_type(st, col);
    if (last >= 0 && (type == SQLITE_TEXT || type == SQLITE_BLOB) && value(last).type == type &&
        sameBytes(colBytes(st, col), value(last).bytes))
      return last;
    return last = id(st, col);
  }
  int id(sqlite3_value* v, int& last) {
    const int type = sqlite3_value_type(v);
    if (last >= 0 && (type == SQLITE_TEXT || type == SQLITE_BLOB) && value(last).type == type &&
        sameBytes(valueBytes(v), value(last).bytes))
      return last;
    return last = id(v);
  }
  int text(QByteArrayView utf8) { return id(SQLITE_TEXT, utf8); }
  std::optional<int> find(const Value& v) const {
    if (v.isNull()) return std::nullopt;
    const QByteArrayView raw = rawOf(v);
    const int found = lookup(v.type, raw, hashOf(v.type, raw));
    return found < 0 ? std::nullopt : std::optional<int>(found);
  }
  const Value& value(int id) const {
    return id < baseSize_ ? base_->value(id) : values_[size_t(id - baseSize_)];
  }
  qsizetype size() const { return baseSize_ + qsizetype(values_.size()); }
  bool emptyText(int id) const {
    if (id < 0) return false;
    const Value& v = value(id);
    return v.type == SQLITE_TEXT && v.bytes.isEmpty();
  }
  // Keeps the larger of two ids by value (-1, NULL, never wins).
  int maxOf(int a, int b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return compare(value(b), value(a)) > 0 ? b : a;
  }

private:
  // An open table of ids by hash: a lookup touches one small slot and, mostly, the one
  // value it names, where a map of keys would build a key and chase its nodes.
  struct Entry {
    quint32 tag = 0;  // the hash's low bits
    int id = -1;
  };
  // The bytes that tell a value from another of its type: a number's own, a text's or a
  // blob's.
  static QByteArrayView rawOf(const Value& v) {
    if (v.type == SQLITE_INTEGER) return {reinterpret_cast<const char*>(&v.i), sizeof v.i};
    if (v.type == SQLITE_FLOAT) return {reinterpret_cast<const char*>(&v.r), sizeof v.r};
    return v.bytes;
  }
  static size_t hashOf(int type, QByteArrayView raw) {
    return qHashBits(raw.data(), size_t(raw.size()), size_t(type));
  }
  bool holds(const Entry& e, int type, QByteArrayView raw) const {
    const Value& v = value(e.id);
    return v.type == type && sameBytes(rawOf(v), raw);
  }
  // The id of a value this interner or its base holds; -1 when none does.
  int lookup(int type, QByteArrayView raw, size_t h) const {
    if (base_)
      if (const int found = base_->lookup(type, raw, h); found >= 0) return found;
    if (table_.empty()) return -1;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Entry& e = table_[i];
      if (e.id < 0) return -1;
      if (e.tag == quint32(h) && holds(e, type, raw)) return e.id;
    }
  }
  // The id of the value of that type and raw bytes, made by valueOf when it is new.
  template <typename ValueOf>
  int idOf(int type, QByteArrayView raw, ValueOf valueOf) {
    const size_t h = hashOf(type, raw);
    if (base_)
      if (const int found = base_->lookup(type, raw, h); found >= 0) return found;
    if (2 * (values_.size() + 1) > table_.size()) rehash(std::max<size_t>(16, 2 * table_.size()));
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Entry& e = table_[i];
      if (e.id < 0) {
        values_.push_back(valueOf());
        e = {quint32(h), int(size()) - 1};
        return e.id;
      }
      if (e.tag == quint32(h) && holds(e, type, raw)) return e.id;
    }
  }
  void rehash(size_t capacity) {
    std::vector<Entry> old(capacity);
    old.swap(table_);
    mask_ = capacity - 1;
    for (const Entry& e : old)
      if (e.id >= 0)
        for (size_t i = e.tag & mask_;; i = (i + 1) & mask_)
          if (table_[i].id < 0) {
            table_[i] = e;
            break;
          }
  }

  std::shared_ptr<const Interner> base_;
  int baseSize_ = 0;
  int lastType_ = SQLITE_NULL, lastId_ = -1;
  std::vector<Entry> table_;
  size_t mask_ = 0;
  std::vector<Value> values_;
};

// A text or blob value (or NULL) copied into an Arena.
struct Slice {
  quint32 off = 0, len = 0;
  int type = SQLITE_NULL;
};

// Copies of text and blob values in one buffer, compared in BINARY order. An arena may
// continue a base one: the base's slices read the same here, new ones follow them.
class Arena {
public:
  Arena() = default;
  explicit Arena(std::shared_ptr<const Arena> base)
      : base_(std::move(base)), baseSize_(base_ ? base_->end() : 0) {}

  void reserve(size_t bytes) { bytes_.reserve(bytes); }
  Slice put(int type, QByteArrayView b) {
    Slice s{end(), quint32(b.size()), type};
    bytes_.append(b.data(), size_t(b.size()));
    return s;
  }
  // One value made of parts, without a copy of its own first.
  Slice put(int type, std::initializer_list<QByteArrayView> parts) {
    Slice s{end(), 0, type};
    for (QByteArrayView b : parts) bytes_.append(b.data(), size_t(b.size()));
    s.len = end() - s.off;
    return s;
  }
  Slice put(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    return type == SQLITE_NULL ? Slice{} : put(type, valueBytes(v));
  }
  Slice column(sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    return type == SQLITE_NULL ? Slice{} : put(type, colBytes(st, col));
  }
  QByteArrayView view(const Slice& s) const {
    if (s.off < baseSize_) return base_->view(s);
    return QByteArrayView(bytes_.data() + (s.off - baseSize_), qsizetype(s.len));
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
  quint32 end() const { return baseSize_ + quint32(bytes_.size()); }

  std::shared_ptr<const Arena> base_;
  quint32 baseSize_ = 0;
  std::string bytes_;
};

// Slices of one arena by value (storage class and bytes), each with a number: a lookup
// by the bytes of a column costs a hash and, mostly, one comparison. The table holds
// 8 bytes a slot, so that a large one stays in few pages; the slices follow in the order
// they came.
class SliceIndex {
public:
  void reserve(size_t n) {
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    if (capacity > table_.size()) rehash(capacity);
    slots_.reserve(n);
  }
  // The number of the slice equal to s, or number, now s's, when there is none.
  int insert(const Arena& arena, const Slice& s, int number) {
    if (2 * (slots_.size() + 1) > table_.size())
      rehash(std::max<size_t>(16, 2 * table_.size()));
    const QByteArrayView b = arena.view(s);
    const size_t h = hashOf(s.type, b);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Entry& e = table_[i];
      if (e.slot == kEmpty) {
        e = {quint32(h), quint32(slots_.size())};
        slots_.push_back({s, number});
        return number;
      }
      if (e.tag == quint32(h) && holds(arena, slots_[e.slot], s.type, b)) return slots_[e.slot].number;
    }
  }
  int find(const Arena& arena, int type, QByteArrayView b) const {
    if (slots_.empty()) return -1;
    const size_t h = hashOf(type, b);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Entry& e = table_[i];
      if (e.slot == kEmpty) return -1;
      if (e.tag == quint32(h) && holds(arena, slots_[e.slot], type, b)) return slots_[e.slot].number;
    }
  }
  size_t size() const { return slots_.size(); }

private:
  static constexpr quint32 kEmpty = 0xffffffffu;
  struct Entry {
    quint32 tag = 0;  // the hash's low bits
    quint32 slot = kEmpty;
  };
  struct Slot {
    Slice slice;
    int number;
  };
  static size_t hashOf(int type, QByteArrayView b) {
    return qHashBits(b.data(), size_t(b.size()), size_t(type));
  }
  static bool holds(const Arena& arena, const Slot& slot, int type, QByteArrayView b) {
    return slot.slice.type == type && sameBytes(arena.view(slot.slice), b);
  }
  void rehash(size_t capacity) {
    std::vector<Entry> old(capacity);
    old.swap(table_);
    mask_ = capacity - 1;
    for (const Entry& e : old)
      if (e.slot != kEmpty)
        for (size_t i = e.tag & mask_;; i = (i + 1) & mask_)
          if (table_[i].slot == kEmpty) {
            table_[i] = e;
            break;
          }
  }

  std::vector<Entry> table_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace localdb::sqlvalue
