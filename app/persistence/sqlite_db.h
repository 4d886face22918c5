#pragma once
// Thin RAII layer over the sqlite3 C API used by the library database: an owned
// connection, prepared statements with QVariant binding, and rows as QVariantMaps.
// Not thread-safe: a connection is used by one thread at a time (LocalDb's worker,
// or a test).

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace localdb {

// A database failure; code is SQLite's primary result code.
class DbError : public std::runtime_error {
public:
  DbError(const QString& message, int code = 0)
      : std::runtime_error(message.toStdString()), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

using Row = QVariantMap;
using Rows = QList<Row>;
using Params = QVariantList;

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens (creating when allowed) a connection; throws DbError.
Connection openConnection(const QString& path, bool create = true);

class Statement {
public:
  Statement(sqlite3* db, const QString& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void bind(const Params& params);
  void bind(int index, const QVariant& value);  // 1-based
  bool step();                                  // true while a row is available
  void reset();
  QVariant column(int i) const;
  Row row() const;
  bool readOnly() const;
  // For hot loops that read columns without a QVariant per value.
  sqlite3_stmt* handle() const { return stmt_; }

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  QString sql_;
};

void exec(sqlite3* db, const QString& sql, const Params& params = {});  // one statement
void execScript(sqlite3* db, const QString& sql);                       // several, no params
Rows query(sqlite3* db, const QString& sql, const Params& params = {});
// Refuses any statement that could write.
Rows queryReadOnly(sqlite3* db, const QString& sql, const Params& params = {});
std::optional<Row> queryOne(sqlite3* db, const QString& sql, const Params& params = {});
QVariant queryValue(sqlite3* db, const QString& sql, const Params& params = {});
int changes(sqlite3* db);
qint64 lastInsertRowId(sqlite3* db);
int userVersion(sqlite3* db);
bool hasColumn(sqlite3* db, const QString& table, const QString& column);
bool hasTable(sqlite3* db, const QString& table);

bool inTransaction(sqlite3* db);

// Runs f inside BEGIN (IMMEDIATE unless told otherwise) / COMMIT; rolls back on throw.
// Inside a transaction already, f joins it: the outer one commits or rolls back the whole.
template <typename F>
auto transaction(sqlite3* db, F&& f, const char* begin = "BEGIN IMMEDIATE") {
  if (inTransaction(db)) return f();
  exec(db, QString::fromLatin1(begin));
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      exec(db, QStringLiteral("COMMIT"));
    } else {
      auto r = f();
      exec(db, QStringLiteral("COMMIT"));
      return r;
    }
  } catch (...) {
    try {
      exec(db, QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    throw;
  }
}

// "?, ?, ?" for n parameters.
QString placeholders(qsizetype n);
// Escapes \, % and _ for a LIKE … ESCAPE '\' pattern.
QString likeEscape(const QString& text);
// Upper bound of the half-open range of every text that starts with prefix (binary order).
QString prefixUpperBound(const QString& prefix);

// Tolerant column readers: a value of another type is converted, or null.
std::optional<QString> optText(const QVariant& v);
QString text(const QVariant& v);
std::optional<qint64> optInt(const QVariant& v);
qint64 integer(const QVariant& v, qint64 def = 0);
std::optional<double> optReal(const QVariant& v);
QVariant nullable(const std::optional<QString>& v);
QVariant nullable(const std::optional<qint64>& v);
QVariant nullable(const std::optional<double>& v);

}  // namespace localdb
