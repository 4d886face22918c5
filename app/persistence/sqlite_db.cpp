/*
 * Wraps the SQLite C interface in an owning connection, a prepared Statement and helpers that run
 * a whole query in one call. A statement is bound, stepped row by row and read by column, and
 * needs a reset before it is bound again. Failures to open, prepare, bind or step throw DbError
 * with SQLite's message. The converters at the end turn column values into typed ones and
 * optionals back into parameters, with NULL and nullopt standing for each other.
 */
#include "persistence/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace localdb {

// The v2 form puts off the real close until the last statement is finalised, so a Statement may
// outlive the connection's owner.
void ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

// Without create, a missing file is an error instead of a new empty database.
Connection openConnection(const QString& path, bool create) {
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at the
  // same time.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
  // Takes ownership before the check, because SQLite usually returns a handle even when opening
  // fails and it still has to be closed.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    const QString msg =
        raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory");
    // Keeps the primary code in the low byte: an extended 526 becomes 14. Turning off extended
    // codes below does the same for later errors.
    throw DbError(msg, rc & 0xFF);
  }
  sqlite3_extended_result_codes(raw, 0);
  // A second instance waits for the lock instead of failing at once.
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

Statement::Statement(sqlite3* db, const QString& sql) : db_(db), sql_(sql) {
  if (!db) throw DbError(QStringLiteral("database is not open"));
  const QByteArray utf8 = sql.toUtf8();
  // Compiles the first statement in the text; a script of several needs execScript. On failure
  // SQLite leaves stmt_ null, so the throw leaks nothing.
  const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Indexes start at 1, as SQLite counts them.
void Statement::bind(int i, const QVariant& v) {
  int rc = SQLITE_OK;
  // In Qt 6 a variant holding a null QString is not itself null, so it is bound as empty text.
  // NULL needs an empty variant, as nullable makes.
  if (!v.isValid() || v.isNull()) {
    rc = sqlite3_bind_null(stmt_, i);
  } else {
    switch (v.typeId()) {
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
        rc = sqlite3_bind_int64(stmt_, i, v.toLongLong());
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        rc = sqlite3_bind_double(stmt_, i, v.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local buffer is gone before the
        // statement is stepped. The text case needs it too.
        rc = sqlite3_bind_blob(stmt_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const QByteArray s = v.toString().toUtf8();
        rc = sqlite3_bind_text(stmt_, i, s.constData(), int(s.size()), SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), rc);
}

// Element 0 goes to placeholder 1. One value too many throws; on a fresh or reset statement,
// placeholders left over stay NULL.
void Statement::bind(const Params& params) {
  for (int i = 0; i < params.size(); ++i) bind(i + 1, params[i]);
}

// True means a row is ready to read, false that the statement has finished. The error text carries
// the SQL, shortened to 120 characters, but no bound values.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)) + " [" + sql_.simplified().left(120) + "]",
                rc);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old bindings; clearing them stops a value from slipping into the next
  // run.
  sqlite3_clear_bindings(stmt_);
}

// Text and blobs are copied, because SQLite's pointers last just until the next step or reset.
// NULL gives an invalid QVariant.
QVariant Statement::column(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return QVariant(qint64(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT:
      return QVariant(
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                            sqlite3_column_bytes(stmt_, i)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, i)),
                                 sqlite3_column_bytes(stmt_, i)));
    default:
      return QVariant();
  }
}

// Columns are keyed by name, so two with the same name would share one entry; joins need aliases.
Row Statement::row() const {
  Row r;
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) r.insert(QString::fromUtf8(sqlite3_column_name(stmt_, i)), column(i));
  return r;
}

bool Statement::readOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

void exec(sqlite3* db, const QString& sql, const Params& params) {
  Statement st(db, sql);
  st.bind(params);
  // Steps to the end and drops the rows, so statements that return some also run completely.
  while (st.step()) {
  }
}

void execScript(sqlite3* db, const QString& sql) {
  if (!db) throw DbError(QStringLiteral("database is not open"));
  char* err = nullptr;
  // Runs several statements separated by semicolons, without parameters. The message belongs to
  // SQLite and is copied before it is freed.
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const QString msg = err ? QString::fromUtf8(err) : QStringLiteral("error");
    sqlite3_free(err);
    throw DbError(msg, rc);
  }
}

Rows query(sqlite3* db, const QString& sql, const Params& params) {
  Statement st(db, sql);
  st.bind(params);
  Rows rows;
  while (st.step()) rows.append(st.row());
  return rows;
}

Rows queryReadOnly(sqlite3* db, const QString& sql, const Params& params) {
  Statement st(db, sql);
  // Checked before the first step, so a writing statement has been compiled but has changed
  // nothing.
  if (!st.readOnly()) throw DbError(QStringLiteral("only read-only statements are allowed here"));
  st.bind(params);
  Rows rows;
  while (st.step()) rows.append(st.row());
  return rows;
}

std::optional<Row> queryOne(sqlite3* db, const QString& sql, const Params& params) {
  Statement st(db, sql);
  st.bind(params);
  if (!st.step()) return std::nullopt;
  return st.row();
}

// Gives an invalid QVariant both when there is no row and when the value is NULL. hasTable selects
// the constant 1, so there a valid result means a row was found.
QVariant queryValue(sqlite3* db, const QString& sql, const Params& params) {
  Statement st(db, sql);
  st.bind(params);
  if (!st.step()) return QVariant();
  return st.column(0);
}

// SQLite turns autocommit off between BEGIN and the commit or rollback.
bool inTransaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

int changes(sqlite3* db) { return sqlite3_changes(db); }
qint64 lastInsertRowId(sqlite3* db) { return sqlite3_last_insert_rowid(db); }

int userVersion(sqlite3* db) {
  return int(integer(queryValue(db, QStringLiteral("PRAGMA user_version"))));
}

bool hasColumn(sqlite3* db, const QString& table, const QString& column) {
  for (const Row& r : query(db, "PRAGMA table_info(" + table + ")"))
    if (r.value("name").toString() == column) return true;
  return false;
}

bool hasTable(sqlite3* db, const QString& table) {
  return queryValue(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table})
      .isValid();
}

// 3 gives "?, ?, ?" and 0 gives an empty string.
QString placeholders(qsizetype n) {
  QString s;
  s.reserve(n * 3);
  for (qsizetype i = 0; i < n; ++i) s += (i ? QStringLiteral(", ?") : QStringLiteral("?"));
  return s;
}

// "50%_a" becomes "50\%\_a". The query has to declare the backslash with an ESCAPE clause for this
// to work.
QString likeEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
    out += c;
  }
  return out;
}

QString prefixUpperBound(const QString& prefix) {
  // Text compares by UTF-8 bytes (BINARY); U+10FFFF sorts after every character that
  // can follow the prefix in a path.
  return prefix + QString::fromUcs4(U"\U0010FFFF");
}

// Keeps NULL apart from empty text, which the plain text function merges. Blobs are decoded as
// UTF-8.
std::optional<QString> optText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}
QString text(const QVariant& v) { return optText(v).value_or(QString()); }

// Maps read back from files hold any double: out of range, casting one would be undefined.
static std::optional<qint64> wholePart(double d) {
  // NaN has no integer value. The limits lie just inside the qint64 range of about 9.22e18, and
  // trunc cuts towards zero, so -2.7 gives -2.
  if (std::isnan(d)) return std::nullopt;
  return qint64(std::trunc(std::clamp(d, -9.2e18, 9.2e18)));
}

std::optional<qint64> optInt(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
      return v.toLongLong();
    case QMetaType::Double:
      return wholePart(v.toDouble());
    default: {
      bool ok = false;
      // Whole numbers are tried first, since going through double would round those beyond 2^53. "
      // 3.9 " fails here, parses as a double and gives 3; "abc" fails both and gives nullopt.
      const qint64 n = v.toString().trimmed().toLongLong(&ok);
      if (ok) return n;
      const double d = v.toString().trimmed().toDouble(&ok);
      return ok ? wholePart(d) : std::nullopt;
    }
  }
}
// The default covers NULL, NaN and text that is no number.
qint64 integer(const QVariant& v, qint64 def) { return optInt(v).value_or(def); }

std::optional<double> optReal(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}

// An empty optional becomes an invalid QVariant, which bind writes as NULL.
QVariant nullable(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant nullable(const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant nullable(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace localdb
