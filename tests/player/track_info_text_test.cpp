// The track information text on fixtures: SID STIL entries, a UADE module, an ASAP tune, a
// local M3U playlist and file lists.
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "player/track_info_text.h"

namespace {

// Built on the first call, so l10n() is read while a test runs and not during static
// initialisation. Later calls return the same object and would not notice a change of language.
const TrackInfoTexts& texts() {
  static const TrackInfoTexts t = TrackInfoTexts::from(l10n());
  return t;
}

// The trailing fields default to unset, so a case spells out just the STIL fields it is about. The
// global entry is given index 0 and the subtunes count from 1.
SidSubsongCache stil(qint64 idx, std::optional<QString> name, std::optional<QString> author,
                     std::optional<QString> title = {}, std::optional<QString> artist = {},
                     std::optional<QString> comment = {}) {
  SidSubsongCache e;
  e.subsongIdx = idx;
  e.stilName = name;
  e.stilAuthor = author;
  e.stilTitle = title;
  e.stilArtist = artist;
  e.stilComment = comment;
  return e;
}

// Twenty U+2500 line characters and a newline, expected between a global STIL section and the
// subtune's own.
const QString kDivider = QString(20, QChar(0x2500)) + QLatin1Char('\n');

TEST(TrackInfoText, SidGlobalAndSubtuneShareTheAuthorOnce) {
  TrackInfoFacts f;
  f.trackMessage = QStringLiteral("Commando");
  // Counts from zero while the STIL entries count from one: 1 selects the entry with index 2,
  // "Loader", so "Title A" must not show up in the text.
  f.subsongIdx = 1;
  f.sidGlobal = stil(0, QStringLiteral("Commando"), QStringLiteral("Rob Hubbard"));
  f.sidSubtunes = QList<SidSubsongCache>{
      stil(1, std::nullopt, QStringLiteral("Rob Hubbard"), QStringLiteral("Title A")),
      stil(2, std::nullopt, QStringLiteral("Rob Hubbard"), QStringLiteral("Loader"),
           QStringLiteral("Someone"), QStringLiteral("Heard in the loader."))};
  const QString text = trackinfo::build(f, texts());
  // Global entry above the divider, subtune below it. The subtune's author equals the global one
  // and is left out, and its title and artist turn into the "Covers" line, followed by the
  // comment.
  EXPECT_EQ(text, QStringLiteral("Commando\nSTIL:\nName: Commando\nAuthor: Rob Hubbard\n") +
                      kDivider + QStringLiteral("Covers Loader by Someone\nHeard in the loader."));
  EXPECT_EQ(text.count(QStringLiteral("Author:")), 1);
}

TEST(TrackInfoText, SidSubtuneAloneHasNoDivider) {
  TrackInfoFacts f;
  // Subsong 0 selects the entry with index 1.
  f.subsongIdx = 0;
  SidSubsongCache sub = stil(1, QStringLiteral("Tune"), std::nullopt);
  // A cover without an artist prints no "by" part, and its note goes on the line below.
  sub.stilCovers = {SidCover{QStringLiteral("Axel F"), std::nullopt, QStringLiteral("Intro.")}};
  f.sidSubtunes = QList<SidSubsongCache>{sub};
  EXPECT_EQ(trackinfo::build(f, texts()),
            QStringLiteral("STIL:\nName: Tune\nCovers Axel F\nIntro."));
  // No entry for the subsong and no global one: no section at all.
  f.subsongIdx = 4;
  EXPECT_EQ(trackinfo::build(f, texts()), QStringLiteral("No information available."));
}

TEST(TrackInfoText, UadeModuleFacts) {
  TrackInfoFacts f;
  UadeInfo u;
  u.authors = {QStringLiteral("Jochen Hippel"), QStringLiteral("Someone")};
  u.album = QStringLiteral("Astaroth");
  u.year = 1989;
  // Lengths are in milliseconds: 185000 is 3 * 60 + 5 seconds, shown as 3:05. The second subsong's
  // 0 counts as no length.
  u.subsongs = {UadeSubsong{0, 185000, std::nullopt}, UadeSubsong{1, 0, std::nullopt}};
  f.uade = u;
  EXPECT_EQ(trackinfo::build(f, texts()),
            QStringLiteral("Author: Jochen Hippel, Someone\nAlbum: Astaroth\nYear: 1989\n"
                           "Length: 3:05"));
  f.subsongIdx = 1;  // no positive length: no Length line
  EXPECT_FALSE(trackinfo::build(f, texts()).contains(QStringLiteral("Length")));
}

TEST(TrackInfoText, AsapStilKeepsACommentThatIsNoCoverNote) {
  TrackInfoFacts f;
  SapInfo sap;
  sap.stil.name = QStringLiteral("Tune");
  sap.stil.author = QStringLiteral("Jakub");
  // Title and artist together give the "Covers Song by Band" line although the covers list is
  // still empty.
  sap.stil.title = QStringLiteral("Song");
  sap.stil.artist = QStringLiteral("Band");
  sap.stil.comment = QStringLiteral("From the demo.");
  f.sap = sap;
  EXPECT_EQ(
      trackinfo::build(f, texts()),
      QStringLiteral("STIL:\nName: Tune\nAuthor: Jakub\nCovers Song by Band\nFrom the demo."));
  // A cover whose note is the comment does not print it twice.
  f.sap->stil.covers = {
      SidCover{QStringLiteral("Song"), std::nullopt, QStringLiteral("From the demo.")}};
  // The cover's note and the STIL comment now hold the same words, so a count of 2 would mean that
  // both were printed.
  EXPECT_EQ(trackinfo::build(f, texts()).count(QStringLiteral("From the demo.")), 1);
}

TEST(TrackInfoText, M3uSectionOfALocalFile) {
  TrackInfoFacts f;
  M3uInfo m;
  m.album = QStringLiteral("Game Hits");
  m.artists = {QStringLiteral("A"), QStringLiteral("B")};
  m.genre = QStringLiteral("Chiptune");
  m.playlist = QStringLiteral("Game Hits");  // equal to the album: not repeated
  // Two of these fields repeat what other lines say and must vanish: "Comment" equals the album,
  // and "Composer" names the two artists, joined by "&" where the Artist line has a comma. "Notes"
  // is new and stays, with its second line indented by two spaces.
  m.fields = {{QStringLiteral("Comment"), QStringLiteral("Game Hits")},
              {QStringLiteral("Composer"), QStringLiteral("A & B")},
              {QStringLiteral("Notes"), QStringLiteral("line one\nline two")}};
  f.m3u = m;
  EXPECT_EQ(trackinfo::build(f, texts()),
            QStringLiteral("M3U:\nAlbum: Game Hits\nArtist: A, B\nGenre: Chiptune\n"
                           "Notes: line one\n  line two"));
  // The same facts for a catalogue track: the M3U section is dropped, and as nothing else was set
  // the fallback sentence remains.
  f.isCatalogue = true;
  EXPECT_EQ(trackinfo::build(f, texts()), QStringLiteral("No information available."));
}

TEST(TrackInfoText, FileListAndSizes) {
  struct Case {
    qint64 bytes;
    const char* shown;
  };
  // The unit changes at 1024, so 1023 stays in bytes. 1536 / 1024 is shown as 1.5 and 3145728 /
  // 1048576 as 3.0, while 15360 / 1024 is a plain 15 without a decimal.
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KB"},
                        Case{15360, "15 KB"}, Case{3145728, "3.0 MB"}})
    EXPECT_EQ(trackinfo::humanSize(c.bytes), QLatin1String(c.shown)) << c.bytes;

  TrackInfoFacts f;
  // The outer spaces and the newline are trimmed; the blank line before "Files:" in the expected
  // text comes from the builder, not from this message.
  f.trackMessage = QStringLiteral("  Orders: 12\n");
  f.files = {LoadedFile{QStringLiteral("song.mdat"), 1536},
             LoadedFile{QStringLiteral("song.smpl"), 3145728}};
  EXPECT_EQ(trackinfo::build(f, texts()),
            QStringLiteral("Orders: 12\n\nFiles:\nsong.mdat  (1.5 KB)\nsong.smpl  (3.0 MB)"));
}

// The information button's rule: anything the sheet can show.
TEST(TrackInfoText, AvailableWhenTheSheetHasSomethingToShow) {
  struct Case {
    const char* message;
    const char* path;
    const char* backend;
    bool tags;
    bool available;
  };
  // The extension alone is enough for the SID kinds, in upper case too and with no backend named.
  // The .mod row needs a message, and the .xm row is available through its tags alone.
  for (const Case& c :
       {Case{"", "/m/a.mod", "libopenmpt", false, false},
        Case{"Orders: 3", "/m/a.mod", "libopenmpt", false, true},
        Case{"", "/m/Tune.SID", "libsidplayfp", false, true},
        Case{"", "/m/x.rsid", "", false, true}, Case{"", "/m/x.mus", "", false, true},
        Case{"", "/m/sid", "", false, false},       // no extension
        Case{"", "/m.sid/tune", "", false, false},  // a folder's dot
        Case{"", "/m/a.sap", "asap", false, true}, Case{"", "/m/a.xm", "libxmp", true, true}})
    EXPECT_EQ(trackinfo::available(QLatin1String(c.message), QLatin1String(c.path),
                                   QLatin1String(c.backend), c.tags),
              c.available)
        << c.path << " " << c.message;
}

}  // namespace
