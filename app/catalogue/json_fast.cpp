#include "catalogue/json_fast.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstring>

namespace json_fast {

QJsonValue::Type Value::type() const {
  if (!defined_) return QJsonValue::Undefined;
  switch (e_.type()) {
    case simdjson::dom::element_type::ARRAY:
      return QJsonValue::Array;
    case simdjson::dom::element_type::OBJECT:
      return QJsonValue::Object;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
      return QJsonValue::Double;
    case simdjson::dom::element_type::STRING:
      return QJsonValue::String;
    case simdjson::dom::element_type::BOOL:
      return QJsonValue::Bool;
    case simdjson::dom::element_type::NULL_VALUE:
      return QJsonValue::Null;
  }
  return QJsonValue::Undefined;
}

QString Value::toString() const {
  if (!isString()) return QString();
  const std::string_view s = e_.get_string().value_unsafe();
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Array Value::toArray() const { return isArray() ? Array(e_.get_array().value_unsafe()) : Array(); }

Object Value::toObject() const {
  return isObject() ? Object(e_.get_object().value_unsafe()) : Object();
}

QJsonValue Value::toQJsonValue() const {
  switch (type()) {
    case QJsonValue::Undefined:
      return QJsonValue(QJsonValue::Undefined);
    case QJsonValue::Null:
      return QJsonValue();
    case QJsonValue::Bool:
      return toBool();
    case QJsonValue::Double:
      // That parser, too, keeps an integer that fits in 64 bits exact.
      if (e_.is_int64()) return qint64(e_.get_int64().value_unsafe());
      return toDouble();
    case QJsonValue::String:
      return toString();
    case QJsonValue::Array: {
      QJsonArray a;
      for (const Value e : toArray()) a.append(e.toQJsonValue());
      return a;
    }
    case QJsonValue::Object: {
      QJsonObject o;
      toObject().forEachMember([&](std::string_view key, const Value& v) {
        o.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), v.toQJsonValue());
      });
      return o;
    }
  }
  return QJsonValue(QJsonValue::Undefined);
}

Value Object::value(QLatin1StringView key) const {
  Value found;
  for (auto it = o_.begin(); it != o_.end(); ++it)
    if (it.key_length() == size_t(key.size()) &&
        std::memcmp(it.key_c_str(), key.data(), size_t(key.size())) == 0)
      found = Value(it.value());
  return found;
}

namespace {
// Each thread keeps one parser and its buffers (they grow to the longest answer read): a new
// parser's buffers for a long answer are fresh memory, and faulting it in cost more than
// the parsing itself. Its buffers take about ten times the answer's size, so an answer
// longer than a long page gets a parser of its own, freed with it.
thread_local simdjson::dom::parser threadParser;
thread_local bool threadParserInUse = false;
constexpr qsizetype kThreadParserMaxBytes = 4 << 20;
}  // namespace

Document::Document() = default;

Document::~Document() {
  if (parser_ == &threadParser) threadParserInUse = false;
}

bool Document::parse(const QByteArray& bytes) {
  if (!parser_) {
    if (threadParserInUse || bytes.size() > kThreadParserMaxBytes) {
      own_ = std::make_unique<simdjson::dom::parser>();
      parser_ = own_.get();
    } else {
      threadParserInUse = true;
      parser_ = &threadParser;
    }
  }
  // The parser reads a little past the end: bytes without that room are copied first.
  const bool roomy = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
  simdjson::dom::element e;
  if (parser_->parse(bytes.constData(), size_t(bytes.size()), !roomy).get(e)) return false;
  root_ = Value(e);
  return true;
}

}  // namespace json_fast
