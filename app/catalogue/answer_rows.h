#pragma once
// Rows of a list answer read from its bytes (json_fast) when they are UTF-8 JSON, else
// through parseAnswer. For the calls that read long pages of rows; its header is heavy to
// compile, so the other calls keep rowsOf. UI thread.

#include "catalogue/json_fast.h"
#include "catalogue/quaven_db_calls.h"

namespace catalogue_calls {

// As rowsOf(json200(answer, what), what, read); `read` takes a QJsonObject and a
// json_fast::Object alike.
template <typename T, typename Read>
QList<T> rowsOfAnswer(const RpcAnswer& answer, const QString& what, Read&& read) {
  if (answer.status == 200 && isUtf8Answer(answer)) {
    json_fast::Document doc;
    if (doc.parse(answer.body) && doc.root().isArray())
      return json_read::objectsOf<T>(doc.root(), what, read);
  }
  // Another charset, another status or a body the fast parser refused: the usual road, which
  // gives the usual errors (and reads what that parser alone accepts).
  return rowsOf<T>(json200(answer, what), what, read);
}

}  // namespace catalogue_calls
