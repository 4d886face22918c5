/*
 * Checks the text helpers with fixed inputs and exact expected bytes: file names turned into
 * UTF-8, names copied into C buffers, subsong suffixes split from paths, and JSON and extension
 * handling.
 */
#include <gtest/gtest.h>

#include "text.h"

#include <cstring>

namespace qa {
namespace {

TEST(EngineText, NamesFromFilesBecomeValidUtf8) {
  // A hex escape takes every hex digit after it, so "a\x01" and "b" stay separate literals;
  // joined, they would give the single byte 0x1B. The explicit length 8 carries the NUL and "here"
  // into the string.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Gr\xFCn", "Gr\xC3\xBCn"},                            // Latin-1
      {"caf\xC3\xA9", "caf\xC3\xA9"},                        // already UTF-8: untouched
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},  // Windows-1252 quotes
      {"a\x01"
       "b",
       "a b"},  // control byte
      {std::string("cut\0here", 8), "cut"},
      {"\xC3", "\xC3\x83"},  // truncated sequence is read as Latin-1
  };
  for (const auto& c : cases) {
    const std::string got = toUtf8(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_TRUE(isValidUtf8(got));
  }
}

TEST(EngineText, CopyNameCutsOnCodePointBoundary) {
  const std::string name = "ab\xE2\x82\xAC";  // "ab€": 5 bytes
  char buf[8];
  // The filler makes a missing terminator show: after a two-byte copy, buf[2] would still be 'x'.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(copyName(name, buf, 5), 2);  // the euro sign does not fit with the NUL
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(copyName(name, buf, 6), 5);
  EXPECT_STREQ(buf, name.c_str());
  EXPECT_EQ(copyName(name, buf, 0), 0);
  EXPECT_EQ(buf[0], 'a');  // nothing written
  EXPECT_EQ(copyName(name, nullptr, 8), 0);
  EXPECT_EQ(copyName(name, buf, -3), 0);
}

// A rejected suffix leaves the whole input as the file, with subsong -1; 99999999999 is rejected
// because it exceeds a 32-bit int.
TEST(EngineText, OnlyTrailingDigitsAreASubsongSuffix) {
  struct Case {
    std::string in, file;
    int subsong;
  } cases[] = {
      {"/m/a.mod?subsong=3", "/m/a.mod", 3},
      {"/m/a.mod?subsong=0", "/m/a.mod", 0},
      {"/m/a.mod", "/m/a.mod", -1},
      {"/m/a.mod?subsong=", "/m/a.mod?subsong=", -1},
      {"/m/a.mod?subsong=3x", "/m/a.mod?subsong=3x", -1},
      {"/m/a.mod?subsong=-1", "/m/a.mod?subsong=-1", -1},
      {"/m/?subsong=2/b.mod", "/m/?subsong=2/b.mod", -1},
      {"/m/a.mod?subsong=99999999999", "/m/a.mod?subsong=99999999999", -1},
  };
  for (const auto& c : cases) {
    const EnginePath p = parseEnginePath(c.in);
    EXPECT_EQ(p.file, c.file) << c.in;
    EXPECT_EQ(p.subsong, c.subsong) << c.in;
  }
}

TEST(EngineText, JsonEscapesQuotesAndControls) {
  EXPECT_EQ(jsonEscape("a\"b\\c\n\x01"), "a\\\"b\\\\c\\n\\u0001");
  EXPECT_EQ(lowerExtension("/x.y/Tune.MOD"), "mod");
  EXPECT_EQ(lowerExtension("/x.y/noext"), "");
}

}  // namespace
}  // namespace qa
