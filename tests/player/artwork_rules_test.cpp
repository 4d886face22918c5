// Where artwork files live and which picture belongs to a local music file or folder.
#include "artwork_fixture.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// The hash covers the whole address, and this one has no extension in its path. The last check of
// the test below therefore expects this hash followed by .jpg, the extension used when the path
// gives none.
const QString kSha = QString::fromLatin1(
    QCryptographicHash::hash("https://img.example/a/b", QCryptographicHash::Sha1).toHex());

// The table fixes an order of precedence. An album name together with an album folder gives
// artwork.<ext> in that folder. Otherwise a music file lends its full name, in the album folder if
// there is one and beside the music if not. With neither, the name is the hash of the address
// under the cache root.
TEST(ArtworkTarget, FollowsTheReferenceAndTheAddressPath) {
  struct Case {
    const char* url;
    const char* album;
    const char* albumDir;
    const char* localFile;
    QString expected;
  };
  // The hash is taken of the address as written, capitals included, while the file's extension is
  // lowered: c.PNG ends as the hash plus .png.
  const QString sha = [](const char* url) {
    return QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Sha1).toHex());
  }("https://img.example/c.PNG");
  // The extension comes from the address path alone: a.jpg?x=1.png gives .jpg. In the last row an
  // album name without an album folder changes nothing, so the picture goes beside the music.
  const Case cases[] = {
      {"https://img.example/c.PNG", "", "", "", "/cache/artwork/" + sha + ".png"},
      {"https://img.example/a.jpg?x=1.png", "Album", "/lib/Album", "", "/lib/Album/artwork.jpg"},
      {"https://img.example/a.webp", "", "/lib/Album", "/music/Tune.mod",
       "/lib/Album/Tune.mod.webp"},
      {"https://img.example/a", "", "", "/music/Tune.mod", "/music/Tune.mod.jpg"},
      {"https://img.example/a.avif", "Album", "", "/music/Tune.mod", "/music/Tune.mod.avif"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArtworkCache::targetPath(QString::fromUtf8(c.url), QString::fromUtf8(c.album),
                                       QString::fromUtf8(c.albumDir),
                                       QString::fromUtf8(c.localFile), QStringLiteral("/cache")),
              c.expected)
        << c.url;
  // Parts that are absent are null strings here and empty ones in the table; both must count as
  // not given.
  EXPECT_EQ(ArtworkCache::targetPath(QStringLiteral("https://img.example/a/b"), {}, {}, {},
                                     QStringLiteral("/c")),
            QStringLiteral("/c/artwork/") + kSha + QStringLiteral(".jpg"));
}

// A folder listing by names, in the order given.
QStringList listing(const QStringList& names) {
  QStringList out;
  for (const QString& n : names) out.append(QStringLiteral("/music/") + n);
  return out;
}

// The choice is made from the listing passed in, so no /music folder has to exist. The rules are
// tried in order: the music's full name plus an image extension, its base name, a generic name,
// then a lone picture.
TEST(LocalArtwork, SidecarGenericAndLoneImageRules) {
  struct Case {
    QStringList folder;
    QString music;
    QString expected;  // "" for none
  };
  // Two rows turn on counting and order. Front.JPG beats artwork.png although it is listed later,
  // so the rule's order decides and not the listing's. With one.png and two.jpg neither name is
  // generic and neither picture is alone, so nothing is chosen.
  const Case cases[] = {
      // New-style sidecar before old-style.
      {{"Tune.jpg", "Tune.mod", "Tune.mod.jpg"}, "Tune.mod", "Tune.mod.jpg"},
      {{"Tune.jpg", "Tune.mod"}, "Tune.mod", "Tune.jpg"},
      // A prefix-style name never takes the prefix's picture as its own...
      {{"cover.png", "mod.jpg", "mod.Tune", "mod.Other"}, "mod.Tune", "cover.png"},
      {{"mod.Tune", "mod.Tune.PNG", "cover.png"}, "mod.Tune", "mod.Tune.PNG"},
      // ...but a lone picture in its folder is the folder's.
      {{"mod.Tune", "mod.jpg"}, "mod.Tune", "mod.jpg"},
      // Generic names, in their order and in any case.
      {{"artwork.png", "Front.JPG", "x.mod"}, "x.mod", "Front.JPG"},
      // A lone picture named after another file belongs to it.
      {{"a.mod", "a.png", "b.mod"}, "b.mod", ""},
      {{"a.mod", "a.png", "b.mod"}, "a.mod", "a.png"},
      {{"a.png", "a.txt", "b.mod"}, "b.mod", "a.png"},  // companions own nothing
      {{"one.png", "two.jpg", "x.mod"}, "x.mod", ""},
      {{"scan.gif", "x.mod", "y.mod", "notes.nfo"}, "x.mod", "scan.gif"},
      {{"x.mod"}, "x.mod", ""},
  };
  for (const Case& c : cases) {
    const auto found = ArtworkCache::localArtworkFromListing(listing(c.folder),
                                                             QStringLiteral("/music/") + c.music);
    EXPECT_EQ(found.value_or(QString()),
              c.expected.isEmpty() ? QString() : QStringLiteral("/music/") + c.expected)
        << c.folder.join(QLatin1Char(',')).toStdString() << " / " << c.music.toStdString();
  }
}

TEST(FolderArtwork, NamedAfterTheFolderGenericLoneOrBesideIt) {
  // A plain TEST has no fixture behind it, so the application is set up here, as
  // ArtworkStoreTest::SetUp does for its own tests.
  ensureApp();
  QTemporaryDir tmp;
  const QDir root(tmp.path());
  const QByteArray png = encoded(solidImage(Qt::red));
  writeFile(root.filePath(QStringLiteral("A/A.png")), png);
  writeFile(root.filePath(QStringLiteral("A/cover.jpg")), png);
  writeFile(root.filePath(QStringLiteral("B/cover.jpg")), png);
  writeFile(root.filePath(QStringLiteral("B/x.mod")), "m");
  writeFile(root.filePath(QStringLiteral("C/x.mod")), "m");
  writeFile(root.filePath(QStringLiteral("C.webp")), png);
  writeFile(root.filePath(QStringLiteral("D/x.mod")), "m");
  auto& cache = ArtworkCache::instance();
  // Runs the lookup to its end and turns "none" into an empty string, so that folder D can be
  // compared like the others.
  auto find = [&](const char* name) {
    return runTask(cache.findFolderArtwork(root.filePath(QString::fromLatin1(name))))
        .value_or(QString());
  };
  // A holds both A.png and cover.jpg: the picture named after the folder wins over the generic
  // one. C has no picture inside, so C.webp next to the folder is taken.
  EXPECT_EQ(find("A"), root.filePath(QStringLiteral("A/A.png")));
  EXPECT_EQ(find("B"), root.filePath(QStringLiteral("B/cover.jpg")));
  EXPECT_EQ(find("C"), root.filePath(QStringLiteral("C.webp")));
  EXPECT_EQ(find("D"), QString());
}

TEST(SidecarMigration, RenamesOldSidecarsOnceAndLeavesTheRest) {
  QTemporaryDir tmp;
  const QDir root(tmp.path() + QStringLiteral("/online"));
  // Each one-letter folder is a case of its own, since a picture's owners are looked for among the
  // files beside it.
  const QStringList files = {
      "p/mod.jpg",       "p/mod.a",         "p/mod.b",      // a shared prefix's picture: deleted
      "t/Tune.jpg",      "t/Tune.mod",                      // becomes Tune.mod.jpg
      "u/artwork.jpg",   "u/artwork.mod",                   // album artwork: untouched
      "v/X.jpg",         "v/X.mod",         "v/X.mod.jpg",  // already new-style: left
      "w/Pair.jpg",      "w/Pair.mod",      "w/Pair.sid",   // two owners: left
      "x/deep/Song.PNG", "x/deep/Song.sid",                 // nested, extension case kept
  };
  for (const QString& f : files) writeFile(root.filePath(f), "x");
  const QString support = tmp.filePath(QStringLiteral("support"));
  // The test never creates the support folder, yet the marker is expected in it below, so the
  // migration has to make the folder itself.
  ASSERT_TRUE(ArtworkCache::migrateArtworkNamesOnce(support, root.path()));

  auto exists = [&](const char* f) {
    return QFileInfo::exists(root.filePath(QString::fromLatin1(f)));
  };
  EXPECT_FALSE(exists("p/mod.jpg"));
  EXPECT_TRUE(exists("t/Tune.mod.jpg"));
  EXPECT_FALSE(exists("t/Tune.jpg"));
  EXPECT_TRUE(exists("u/artwork.jpg"));
  // X.jpg would have to become X.mod.jpg, which is taken, so it keeps its name and nothing is
  // overwritten.
  EXPECT_TRUE(exists("v/X.jpg"));
  EXPECT_TRUE(exists("w/Pair.jpg"));
  EXPECT_TRUE(exists("x/deep/Song.sid.PNG"));
  EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/.artwork_names_v2")));

  // The marker stops a second run.
  writeFile(root.filePath(QStringLiteral("t/Later.jpg")), "x");
  writeFile(root.filePath(QStringLiteral("t/Later.mod")), "x");
  // Later.jpg and Later.mod form the same pair as Tune did, so a second pass would rename the
  // picture. The call still returns true, because work already done counts as success.
  ASSERT_TRUE(ArtworkCache::migrateArtworkNamesOnce(support, root.path()));
  EXPECT_TRUE(exists("t/Later.jpg"));
}

// The failing root must come first: both calls share one support folder, and a marker left there
// by a finished run would make the call return true without looking at the root. With no marker
// after a failure, the next start can try again.
TEST(SidecarMigration, UnreadableRootWritesNoMarker) {
  QTemporaryDir tmp;
  const QString rootFile = writeFile(tmp.filePath(QStringLiteral("online")), "not a folder");
  const QString support = tmp.filePath(QStringLiteral("support"));
  EXPECT_FALSE(ArtworkCache::migrateArtworkNamesOnce(support, rootFile));
  EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/.artwork_names_v2")));
  // A missing root has nothing to migrate: the run counts as done.
  EXPECT_TRUE(ArtworkCache::migrateArtworkNamesOnce(support, tmp.filePath(QStringLiteral("none"))));
}

}  // namespace
