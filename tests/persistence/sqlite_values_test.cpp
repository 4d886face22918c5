// The interner and the slice index the statistics fold with: every value keeps one id (or
// number) however large the table grows, and values SQLite tells apart stay apart.
#include "persistence/sqlite_values.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace localdb::sqlvalue;

namespace {

// Values of every storage class, many sharing their bytes with another class: text and blob
// of the same bytes, an integer and a real of the same number.
std::vector<Value> awkwardValues(int n) {
  std::vector<Value> out;
  for (int i = 0; i < n; ++i) {
    const QByteArray bytes = "v" + QByteArray::number(i);
    Value text = Value::text(bytes), blob = text, integer, real, whole;
    blob.type = SQLITE_BLOB;
    integer.type = SQLITE_INTEGER;
    integer.i = i;
    real.type = SQLITE_FLOAT;
    real.r = i + 0.5;
    whole.type = SQLITE_FLOAT;
    whole.r = i;
    out.insert(out.end(), {text, blob, integer, real, whole});
  }
  out.push_back(Value::text(""));
  return out;
}

}  // namespace

TEST(SqliteValues, InternerKeepsOneIdPerValueAcrossGrowthAndABase) {
  const std::vector<Value> values = awkwardValues(3000);
  const size_t half = values.size() / 2;
  auto base = std::make_shared<Interner>();
  for (size_t i = 0; i < half; ++i) ASSERT_EQ(base->id(values[i]), int(i));
  Interner derived(base);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(derived.id(values[i]), int(i)) << i;
  EXPECT_EQ(base->size(), qsizetype(half));
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // Again, by value and by the bytes a column gives; and found without adding.
    EXPECT_EQ(derived.id(values[i]), int(i));
    if (values[i].type == SQLITE_TEXT || values[i].type == SQLITE_BLOB) {
      EXPECT_EQ(derived.id(values[i].type, values[i].bytes), int(i));
    }
    EXPECT_EQ(derived.find(values[i]), std::optional<int>(int(i)));
    EXPECT_EQ(compare(derived.value(int(i)), values[i]), 0);
    EXPECT_EQ(base->find(values[i]), i < half ? std::optional<int>(int(i)) : std::nullopt);
  }
  EXPECT_EQ(derived.size(), qsizetype(values.size()));
  EXPECT_EQ(derived.id(Value()), -1);
  EXPECT_EQ(derived.find(Value()), std::nullopt);
  EXPECT_EQ(derived.find(Value::text("absent")), std::nullopt);
}

TEST(SqliteValues, SliceIndexNumbersEachDistinctSliceOnce) {
  Arena arena;
  std::vector<Slice> slices;
  for (const Value& v : awkwardValues(3000))
    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) slices.push_back(arena.put(v.type, v.bytes));
  SliceIndex index;
  for (size_t i = 0; i < slices.size(); ++i)
    ASSERT_EQ(index.insert(arena, slices[i], 100 + int(i)), 100 + int(i));
  // An equal slice put again takes the first one's number.
  for (size_t i = 0; i < slices.size(); ++i) {
    SCOPED_TRACE(i);
    const Slice again = arena.put(slices[i].type, arena.view(slices[i]));
    EXPECT_EQ(index.insert(arena, again, -5), 100 + int(i));
    EXPECT_EQ(index.find(arena, slices[i].type, arena.view(slices[i])), 100 + int(i));
  }
  EXPECT_EQ(index.size(), slices.size());
  EXPECT_EQ(index.find(arena, SQLITE_TEXT, "absent"), -1);
  EXPECT_EQ(SliceIndex().find(arena, SQLITE_TEXT, "v1"), -1);
}
