#pragma once
// Catalogue answers read straight from their UTF-8 bytes. Reading a long page through
// QJsonDocument cost more than the whole budget of a row: its parser builds a tree of its
// own, and walking an object makes a QString of every key. Here the parsed answer is
// walked in place, keys compared as bytes; a QString is made only for a text that is kept.
// Value, Object and Array answer the QJsonValue calls the row readers use, so one reader
// template serves both kinds of answer. Views live as long as their Document. Any thread.

#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <simdjson.h>
#include <memory>
#include <string_view>

namespace json_fast {

class Array;
class Object;

class Value {
public:
  Value() = default;  // undefined: a missing key
  explicit Value(simdjson::dom::element e) : e_(e), defined_(true) {}

  QJsonValue::Type type() const;
  bool isUndefined() const { return !defined_; }
  bool isNull() const { return defined_ && e_.is_null(); }
  bool isBool() const { return defined_ && e_.is_bool(); }
  bool isDouble() const { return defined_ && e_.is_number(); }  // any JSON number
  bool isString() const { return defined_ && e_.is_string(); }
  bool isArray() const { return defined_ && e_.is_array(); }
  bool isObject() const { return defined_ && e_.is_object(); }
  bool toBool() const { return isBool() && bool(e_.get_bool().value_unsafe()); }
  double toDouble() const { return isDouble() ? e_.get_double().value_unsafe() : 0.0; }
  QString toString() const;  // empty for anything but a text
  Array toArray() const;     // empty for anything but a list
  Object toObject() const;   // empty for anything but an object
  // The same value as the QJsonDocument parser makes it (for messages: rare, not fast).
  QJsonValue toQJsonValue() const;

private:
  simdjson::dom::element e_;
  bool defined_ = false;
};

class Array {
public:
  Array() = default;
  explicit Array(simdjson::dom::array a) : a_(a) {}

  class iterator {
  public:
    explicit iterator(simdjson::dom::array::iterator it) : it_(it) {}
    Value operator*() const { return Value(*it_); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return it_ != o.it_; }

  private:
    simdjson::dom::array::iterator it_;
  };
  iterator begin() const { return iterator(a_.begin()); }
  iterator end() const { return iterator(a_.end()); }
  qsizetype size() const { return qsizetype(a_.size()); }
  bool isEmpty() const { return !(begin() != end()); }

private:
  simdjson::dom::array a_;
};

class Object {
public:
  Object() = default;
  explicit Object(simdjson::dom::object o) : o_(o) {}

  // The value of the last member named `key`, as QJsonObject keeps it; undefined when none.
  Value value(QLatin1StringView key) const;
  // fn(std::string_view key, Value value) for each member in answer order.
  template <typename Fn>
  void forEachMember(Fn&& fn) const {
    for (auto it = o_.begin(); it != o_.end(); ++it) fn(it.key(), Value(it.value()));
  }

private:
  simdjson::dom::object o_;
};

// A parsed answer. Not movable: its values point into it.
class Document {
public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // False when `bytes` is not one JSON text in valid UTF-8. Once per document.
  bool parse(const QByteArray& bytes);
  Value root() const { return root_; }

private:
  simdjson::dom::parser* parser_ = nullptr;  // the thread's, or own_
  std::unique_ptr<simdjson::dom::parser>
      own_;  // while the thread's is in use, or for a long answer
  Value root_;
};

}  // namespace json_fast
