/*
 * Checks how playlist text becomes rows of file, subsong, title and duration, and how the right
 * playlist is found for a tune. The parse tests pass text straight in with "/d" as the folder and
 * compare the result with tables of cases. The lookup tests write real files into temporary
 * folders, so choosing, decoding and parsing all take part. Lookups that share one M3uLookupCache
 * form a batch, which is read from disk once.
 */
#include "catalogue/m3u_playlists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An empty optional means the playlist gave no title or time, which the comparison keeps apart
// from an empty title or 0 ms.
struct Row {
  QString path;
  int sub;
  std::optional<QString> title;
  std::optional<int> ms;
};

// The sizes are asserted first, as the loop indexes got by the length of want. The ASSERT ends
// only this helper, and the caller goes on to its next case. Each row's index must also equal its
// place in the list.
void expectRows(const QList<SubsongInfo>& got, const std::vector<Row>& want) {
  ASSERT_EQ(got.size(), qsizetype(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[qsizetype(i)].index, int(i));
    EXPECT_EQ(got[qsizetype(i)].path, want[i].path);
    EXPECT_EQ(got[qsizetype(i)].sub, want[i].sub);
    EXPECT_EQ(got[qsizetype(i)].title, want[i].title);
    EXPECT_EQ(got[qsizetype(i)].durationMs, want[i].ms);
  }
}

TEST(M3uParse, EntryLinesGiveFileSubsongTitleAndDuration) {
  // "1:30" is 60 + 30 seconds, so 90000 ms. NSF track 1 becomes subsong 0, and 5 and 6 become 4
  // and 5, but a list with a track 0 keeps its numbers. "$0A" on a KSS line stays 10.
  struct Case {
    const char* text;
    std::vector<Row> rows;
  } cases[] = {
      // One-based numbering unless a track 0 occurs.
      {"song.nsf::NSF,1,Intro,1:30", {{"/d/song.nsf", 0, "Intro", 90000}}},
      {"song.nsf::NSF,0,A\nsong.nsf::NSF,1,B",
       {{"/d/song.nsf", 0, "A", {}}, {"/d/song.nsf", 1, "B", {}}}},
      {"song.nsf::NSF,5,A\nsong.nsf::NSF,6,B",
       {{"/d/song.nsf", 4, "A", {}}, {"/d/song.nsf", 5, "B", {}}}},
      // KSS numbers stand as written; "$" is hexadecimal; a bare number up to 1000 is seconds.
      {"song.kss::KSS,$0A,Intro,90", {{"/d/song.kss", 10, "Intro", 90000}}},
      {"a.kss::KSS,0x0B,,90000", {{"/d/a.kss", 11, {}, 90000}}},
      // Plain lines: one file gives its positions, several files subsong 0 each.
      {"x.sid\nx.sid\nx.sid",
       {{"/d/x.sid", 0, {}, {}}, {"/d/x.sid", 1, {}, {}}, {"/d/x.sid", 2, {}, {}}}},
      {"a.mod\nb.mod", {{"/d/a.mod", 0, {}, {}}, {"/d/b.mod", 0, {}, {}}}},
      // EXTINF gives a pending title and duration; a later TITLE directive wins for the title.
      {"#EXTINF:123.4,Tune\na.mod", {{"/d/a.mod", 0, "Tune", 123400}}},
      {"#EXTINF:-1,Tune\na.mod", {{"/d/a.mod", 0, "Tune", {}}}},
      {"#EXTINF:5,A\n# %title% B\na.mod", {{"/d/a.mod", 0, "B", 5000}}},
      {"#EXTINF:nocomma\n#%TITLE%B\na.mod", {{"/d/a.mod", 0, {}, {}}}},
      {"s.nsf::NSF,1,Part 1\\, Part 2", {{"/d/s.nsf", 0, "Part 1, Part 2", {}}}},
      // Relative entries never climb: only their last component, made safe, is used.
      {"../../etc/passwd", {{"/d/passwd", 0, {}, {}}}},
      {"C:\\Music\\x.mod", {{"/d/C__Music_x.mod", 0, {}, {}}}},
      // Nor do absolute ones, nor names that are only a climb or nothing at all.
      {"/abs/song.mod", {{"/d/song.mod", 0, {}, {}}}},
      {"/home/user/letter.txt\n..\nsub/\n.",
       {{"/d/letter.txt", 0, {}, {}},
        {"/d/_", 0, {}, {}},
        {"/d/_", 0, {}, {}},
        {"/d/_", 0, {}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectRows(m3u::parseM3uToSubsongs(QString::fromUtf8(c.text), "/d"), c.rows);
  }
  // A playlist of the user's own may name any file.
  expectRows(m3u::parseM3uToSubsongs("/abs/song.mod\n../x.mod", "/d", m3u::EntryScope::AnyPath),
             {{"/abs/song.mod", 0, {}, {}}, {"/d/x.mod", 0, {}, {}}});
  // A header, a blank line and a comment name no file, so they give no row rather than an empty
  // one.
  EXPECT_TRUE(m3u::parseM3uToSubsongs("#EXTM3U\n\n# comment\n", "/d").isEmpty());
}

TEST(M3uParse, Durations) {
  // "1:02:03.5" is 3600 + 120 + 3.5 seconds, so 3723500 ms. Bare 1000 is still seconds and gives
  // 1000000, bare 1001 is already milliseconds. An unreadable part beside a colon counts as 0, so
  // "x:30" is 30 seconds, while a zero time or a lone word gives no duration.
  const std::pair<const char*, std::optional<qint64>> cases[] = {
      {"2:03", 123000},  {"1:02:03.5", 3723500}, {"0:00", {}}, {"90", 90000},   {"90000", 90000},
      {"1000", 1000000}, {"1001", 1001},         {"word", {}}, {"x:30", 30000}, {"", {}},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(m3u::parseM3uDuration(text), ms) << text;
}

TEST(M3uParse, HeaderTagsAndFreeFields) {
  const M3uInfo info = m3u::parseM3uInfo(
      "#EXTM3U\n#EXTALB: The Album\n#EXTART:A & B\n# Composer: X\n#   more of it\n"
      "# http://site/x: no field\n# Link: http://site\n#EXTINF:1,t\na.mod\n#EXTGENRE:late");
  EXPECT_EQ(info.album, "The Album");
  EXPECT_EQ(info.artists, QStringList({"A", "B"}));
  EXPECT_FALSE(info.genre);  // after the first entry
  ASSERT_EQ(info.fields.size(), 2);
  EXPECT_EQ(info.fields[0], (QPair<QString, QString>("Composer", "X\nmore of it")));
  EXPECT_EQ(info.fields[1], (QPair<QString, QString>("Link", "http://site")));

  // With no EXTART tag the Composer field supplies the artists, and "and" separates names just as
  // "&" does.
  EXPECT_EQ(m3u::parseM3uInfo("#Composer: X and Y\na.mod").artists, QStringList({"X", "Y"}));
  // Tags count only before the first entry, so here nothing at all is collected.
  EXPECT_TRUE(m3u::parseM3uInfo("a.mod\n#EXTALB:x").isEmpty());
}

// No folder is created here, so the path must lie in one that exists. The file is closed on
// return, and what is read next is complete.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(M3uParse, AlbumYearArtistsAndDirectives) {
  struct Case {
    const char* text;
    std::optional<int> year;
    QStringList artists;
  } cases[] = {
      {"# @DATE 1991-04\n# Copyright 1989 X", 1991, {}},
      {"# copyright 1989 Konami\n# @date 1990", 1989, {}},
      {"#  @COMPOSER Kettle, and Mira Tone, & Oscar\nx.nsf", {}, {"Kettle", "Mira Tone", "Oscar"}},
      {"# Music by Nova\n#EXTART:Ann & Bo", {}, {"Ann", "Bo"}},
      {"# @DATE 19xx\n# Music by , \na.nsf", {}, {","}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(m3u::parseM3uYear(QString::fromUtf8(c.text)), c.year);
    EXPECT_EQ(m3u::parseM3uArtists(QString::fromUtf8(c.text)), c.artists);
  }
  // The spelling is loose: spaces may follow the "@", a "%" may close the name, and upper and
  // lower case are equal. The value comes back trimmed.
  const QString text = QStringLiteral("#EXTM3U\n# @ ALBUM%  Harbour Nights \n#@artist Kettle\n");
  EXPECT_EQ(m3u::directive(text, QStringLiteral("ALBUM")), QStringLiteral("Harbour Nights"));
  EXPECT_EQ(m3u::directive(text, QStringLiteral("ARTIST")), QStringLiteral("Kettle"));
  // A directive that is absent gives no value, not an empty text.
  EXPECT_FALSE(m3u::directive(text, QStringLiteral("GENRE")));
}

TEST(M3uLookup, PicksThePlaylistWithMostEntriesThenTheFilesOwnName) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  // album.m3u has 3 entries and extra.m3u has 1, so album.m3u wins. !tags.m3u has 4 and would win
  // by count, but is passed over while another playlist is there.
  write(d.filePath("album.m3u"), "a.nsf::NSF,1\na.nsf::NSF,2\na.nsf::NSF,3\n");
  write(d.filePath("extra.m3u"), "a.nsf::NSF,1\n");
  write(d.filePath("!tags.m3u"), "a.nsf::NSF,1\na.nsf::NSF,2\na.nsf::NSF,3\na.nsf::NSF,4\n");
  EXPECT_EQ(m3u::findM3uForFile(dir.path(), d.filePath("a.nsf")), d.filePath("album.m3u"));

  QTemporaryDir tie;
  const QDir t(tie.path());
  write(t.filePath("a.m3u"), "x\n");
  write(t.filePath("Song.m3u8"), "y\n");
  // Both lists hold one entry, so the count cannot decide. "Song" matches "song.sid" regardless of
  // case and beats "a.m3u", which comes first by name.
  EXPECT_EQ(m3u::findM3uForFile(tie.path(), t.filePath("song.sid")), t.filePath("Song.m3u8"));

  QTemporaryDir only;
  write(QDir(only.path()).filePath("!tags.m3u"), "#EXTALB:x\n");
  // With nothing else in the folder, !tags.m3u is used after all.
  EXPECT_EQ(m3u::findM3uForFile(only.path(), only.path() + "/a.sid"), only.path() + "/!tags.m3u");
}

TEST(M3uLookup, ReadsLatin1WhenNotUtf8AndMemoisesPerBatch) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  // A lone FC byte is not valid UTF-8, so the text must be read as Latin-1, where that byte is
  // "ü". The two equal entries serve the check for a single entry below.
  write(d.filePath("tunes.m3u"), "#EXTALB:Gr\xFCn\ntune.sid::SID,1,Eins\ntune.sid::SID,1,Eins\n");
  M3uLookupCache cache;
  const auto info = m3u::localM3uInfo(d.filePath("tune.sid"), &cache);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->album, QString::fromUtf8("Gr\xC3\xBCn"));
  // Named twice: no single entry of its own.
  EXPECT_FALSE(m3u::localM3uEntryFor(d.filePath("tune.sid"), &cache));
  QFile::remove(d.filePath("tunes.m3u"));  // the batch does not read it again
  // The file is gone by now, so these two rows can only come from the cache.
  EXPECT_EQ(m3u::probeLocalM3u(d.filePath("tune.sid"), &cache)->size(), 2);
}

// A playlist read as a stream gives the rows of the whole text, in UTF-8 or in Latin-1 (a
// high byte after the first entries starts it over), stops at its bound, and skips a line
// too long to be an entry.
TEST(M3uLookup, AStreamReadGivesTheTextsRowsUpToItsBound) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  // Three texts with the same three files: one in UTF-8, one whose FC bytes occur both in the
  // title and after two entries, and one with a line of 100000 letters in the middle.
  const QByteArray utf8 = "#EXTINF:90,Gr\xC3\xBCn\na.mod\nb.mod\nc.mod\n";
  const QByteArray latin1 = "#EXTINF:90,Gr\xFCn\na.mod\nb.mod\n#\xFC\nc.mod\n";
  const QByteArray longLine = "a.mod\n" + QByteArray(100000, 'x') + "\nb.mod\nc.mod";
  for (const QByteArray& bytes : {utf8, latin1, longLine}) {
    write(d.filePath("list.m3u"), bytes);
    // Parsing the full text is the yardstick for the first two lists. The one with the long line
    // is checked by count and path instead.
    const QList<SubsongInfo> whole =
        m3u::parseM3uToSubsongs(m3u::readM3uText(d.filePath("list.m3u")), d.path());
    // Starts as true, so that the check for false proves the call has set it. The bound -1 in that
    // call means no bound.
    bool more = true;
    const QList<SubsongInfo> all =
        m3u::readM3uEntries(d.filePath("list.m3u"), d.path(), m3u::EntryScope::OwnFolder, -1, &more);
    EXPECT_FALSE(more);
    if (bytes == longLine) {
      ASSERT_EQ(all.size(), 3) << "the long line names no file";
      EXPECT_EQ(all[1].path, d.filePath("b.mod"));
    } else {
      ASSERT_EQ(all.size(), whole.size());
      for (qsizetype i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].path, whole[i].path);
      EXPECT_EQ(all[0].title, QString::fromUtf8("Gr\xC3\xBCn"));
      EXPECT_EQ(all[0].durationMs, 90000);
    }
    // Two of three entries are asked for, so the call must stop early and report that more follow.
    // The flag was false before, so this too is the call's own answer.
    const QList<SubsongInfo> two =
        m3u::readM3uEntries(d.filePath("list.m3u"), d.path(), m3u::EntryScope::OwnFolder, 2, &more);
    EXPECT_EQ(two.size(), 2);
    EXPECT_TRUE(more);
  }
}

}  // namespace
