/*
 * Carries values between SQLite and C++ and runs the row fold. foldSelect writes the head of a
 * query that calls one aggregate, and foldRows registers that aggregate if needed, binds a pointer
 * to its own state and steps the query. SQLite then calls foldStep for the rows it reads, which
 * passes the arguments on to the caller's onRow. Value and Arena turn stored values into Qt types
 * or bind them to statements.
 */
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
      // SQLITE_TRANSIENT has SQLite take its own copy, so the Value may go before the statement
      // does. constData() is not null even for an empty array, so empty text binds as '' and not
      // as NULL.
      sqlite3_bind_text(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(st, index);
  }
}

namespace {

// The fold's aggregate takes the running fold as its first argument, a pointer bound to the
// statement: it keeps no state of its own, so it is made once per connection and stays,
// and folds may run beside other statements and within one another.
constexpr const char* kFold = "quaven_fold";
constexpr const char* kFoldState = ":quaven_fold";

struct FoldState {
  const std::function<void(sqlite3_value**)>* onRow;
  std::exception_ptr error;
};

void foldStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // The pointer comes back only if it was bound under the same kFold tag; any other first argument
  // gives null and ends in the error below.
  auto* s = argc > 0 ? static_cast<FoldState*>(sqlite3_value_pointer(argv[0], kFold)) : nullptr;
  if (!s) return sqlite3_result_error(ctx, "quaven_fold runs only from foldRows", -1);
  if (s->error) return;
  try {
    (*s->onRow)(argv + 1);
  } catch (...) {
    // An exception must not unwind through SQLite's C frames, so it is parked here for foldRows to
    // rethrow.
    s->error = std::current_exception();
    sqlite3_result_error(ctx, "the fold failed", -1);
  }
}

void foldDone(sqlite3_context* ctx) { sqlite3_result_null(ctx); }

void makeFold(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  // Preparing a call without arguments tests for the function, since it is registered for any
  // argument count (-1); nothing is run.
  const QByteArray sql = QByteArray("SELECT ") + kFold + "()";
  const bool made = sqlite3_prepare_v2(db, sql.constData(), -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (made) return;
  if (sqlite3_create_function_v2(db, kFold, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                 foldStep, foldDone, nullptr) != SQLITE_OK)
    throw DbError(QStringLiteral("cannot make the fold: ") + sqlite3_errmsg(db));
}

}  // namespace

QString foldSelect(const QString& args) {
  return QStringLiteral("SELECT ") + QLatin1String(kFold) + "(" + QLatin1String(kFoldState) + ", " +
         args + ")";
}

void foldRows(sqlite3* db, const QString& sql, const QList<QVariant>& params,
              const std::function<void(sqlite3_value**)>& onRow) {
  makeFold(db);
  // Declared before the statement, so it outlives the statement that holds its address.
  FoldState state{&onRow, nullptr};
  Statement st(db, sql);
  const int at = sqlite3_bind_parameter_index(st.handle(), kFoldState);
  if (at <= 0) throw DbError(QStringLiteral("not a fold: ") + sql.left(120));
  sqlite3_bind_pointer(st.handle(), at, &state, kFold, nullptr);
  int index = 1;
  for (const QVariant& p : params) {
    // The state's own parameter is skipped: with it at 1, two params go to 2 and 3; with one ?
    // ahead of it, they go to 1 and 3.
    if (index == at) ++index;
    st.bind(index++, p);
  }
  try {
    // One step reads all the rows, as an aggregate without GROUP BY gives its single row only at
    // the end.
    st.step();
  } catch (...) {
    if (state.error) std::rethrow_exception(state.error);
    throw;
  }
}

std::optional<QString> Arena::text(const Slice& s) const {
  if (s.type == SQLITE_NULL) return std::nullopt;
  return optText(s.type == SQLITE_TEXT ? QVariant(QString::fromUtf8(view(s)))
                                       : QVariant(view(s).toByteArray()));
}

// The bytes are copied by SQLite, so a later put may move the arena's buffer.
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
