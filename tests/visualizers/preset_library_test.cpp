// The projectM preset library against the loopback catalogue and the extraction worker: which
// names may become folders and what stays inside them, sources as the engine receives them,
// packs that share a texture bundle through reinstalls and removals, and the preset-by-preset
// install that pages through every folder.
#include "preset_fixture.h"

#include "catalogue/archive_extraction.h"
#include "catalogue/download_manager.h"
#include "engine/fake_engine.h"
#include "persistence/local_db.h"
#include "support/qstring_print.h"
#include "support/catalogue_data.h"
#include "support/event_wait.h"
#include "support/stored_zip.h"
#include "visualizers/preset_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

namespace {

using preset_paths::isValidSlug;

class PresetLibraryTest : public PresetFixture {
protected:
  void prepare() override {
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
    fake.quaven_projectm_set_texture_dirs = [this](const char* dirs) {
      textureDirs = QString::fromUtf8(dirs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
  }
  void SetUp() override {
    PresetFixture::SetUp();
    manager().setDownloadManager(&downloads);
  }
  void TearDown() override {
    PresetFixture::TearDown();
    archives::setWorkerProgram(QString());
  }

  QString root() const { return manager().root(); }
  PresetPack pack(const QString& slug) {
    for (const PresetPack& p : runTask(QuavenDb::listPresetPacks()))
      if (p.slug == slug) return p;
    ADD_FAILURE() << "no pack " << slug.toStdString();
    return {};
  }
  static void write(const QString& path, const QByteArray& bytes = "[preset00]\n") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QStringList filesUnder(const QString& dir) {
    QStringList out;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
      out << it.next().mid(dir.size() + 1);
    out.sort();
    return out;
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  int requestsTo(const QString& path) const { return int(server.requestsTo(path).size()); }

  DownloadManager downloads;
  QStringList textureDirs;
};

}  // namespace

TEST(PresetPaths, SlugsThatMayNameAFolder) {
  struct Case {
    const char* slug;
    bool valid;
  };
  for (const Case& c : {Case{"acid", true}, Case{"Acid-2.0_final", true}, Case{".hidden", true},
                        Case{"", false}, Case{".", false}, Case{"..", false}, Case{"...", false},
                        Case{"../acid", false}, Case{"a/b", false}, Case{"a\\b", false},
                        Case{"two words", false}, Case{"caf\u00e9", false}, Case{"a\nb", false}}) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(isValidSlug(QString::fromUtf8(c.slug)), c.valid);
  }
}

TEST(PresetPaths, SingleDownloadsStayInTheirPackFolder) {
  struct Case {
    std::optional<QString> pack, path;
    QString name;
    QString rel;
  };
  for (const Case& c :
       {Case{std::nullopt, std::nullopt, "a/b:c", "single/_/a/b_c.milk"},
        Case{"acid", "../../x", "X", "single/acid/x.milk"},
        Case{"acid", "set 1/Wave.MILK", "Wave", "single/acid/set 1/Wave.MILK"},
        Case{"../evil", "p.milk", "P", "single/.._evil/p.milk"},
        Case{"", "/etc/passwd", "p", "single/_/etc/passwd.milk"},
        Case{"acid", "../..", "dots", "single/acid/...milk"}}) {
    SCOPED_TRACE(c.rel.toStdString());
    PresetInfo p;
    p.pack = c.pack;
    p.path = c.path;
    p.name = c.name;
    EXPECT_EQ(preset_paths::singleRel(p), c.rel);
  }
}

// Sources as the engine receives them, and names that would leave the library.
TEST_F(PresetLibraryTest, SourcesResolveInsideTheLibrary) {
  write(root() + "/presets/b.milk");
  write(root() + "/presets/sub/A.MILK");
  write(root() + "/presets/a.milk.txt");
  write(root() + "/user/u.milk");
  write(root() + "/packs/acid/set 1/one.milk");
  write(root() + "/packs/acid/two.milk");
  write(home.path() + "/quaven_data/outside.milk");  // beside the library, never listed
  const QString r = root();
  struct Case {
    QString source;
    QStringList paths;
  };
  for (const Case& c : {
           Case{"bundled", {r + "/presets/b.milk", r + "/presets/sub/A.MILK"}},
           Case{"user", {r + "/user/u.milk"}},
           Case{"all",
                {r + "/presets/b.milk", r + "/presets/sub/A.MILK", r + "/user/u.milk",
                 r + "/packs/acid/set 1/one.milk", r + "/packs/acid/two.milk"}},
           Case{"pack:acid", {r + "/packs/acid/set 1/one.milk", r + "/packs/acid/two.milk"}},
           Case{"packdir:acid", {r + "/packs/acid/set 1/one.milk", r + "/packs/acid/two.milk"}},
           Case{"packdir:acid/set 1", {r + "/packs/acid/set 1/one.milk"}},
           Case{"pack:..", {}},
           Case{"pack:../..", {}},
           Case{"packdir:acid/../..", {}},
           Case{"packdir:../acid", {}},
           Case{"nonsense", {}},
       }) {
    SCOPED_TRACE(c.source.toStdString());
    EXPECT_EQ(runTask(manager().resolveSource(c.source)), c.paths);
  }

  // Every preset of a source set aside: it still plays whole.
  UserSettings::instance()->addPmSlowPreset("user/u.milk");
  runTask(manager().applySource("user", true));
  EXPECT_EQ(playlist, QStringList{r + "/user/u.milk"});
  EXPECT_EQ(startIndex, -1);
  EXPECT_EQ(UserSettings::instance()->pmSource(), "user");
  // A preset outside the source plays first, the stored source stays.
  runTask(manager().previewPreset(r + "/presets/b.milk"));
  EXPECT_EQ(playlist, (QStringList{r + "/presets/b.milk", r + "/user/u.milk"}));
  EXPECT_EQ(startIndex, 0);
  EXPECT_EQ(UserSettings::instance()->pmSource(), "user");
}

// Pack slugs name folders that are written and deleted: a bad one touches nothing.
TEST_F(PresetLibraryTest, ABadSlugNeitherInstallsNorDeletes) {
  write(home.path() + "/quaven_data/keep/me.milk");
  PresetPack bad = pack("loopback-pack");
  for (const QString& slug : {QStringLiteral("../keep"), QStringLiteral(".."), QStringLiteral("a/b")}) {
    SCOPED_TRACE(slug.toStdString());
    bad.slug = slug;
    EXPECT_THROW(runTask(manager().installPack(bad)), CatalogueError);
    ASSERT_TRUE(manager().lastInstallError());
    EXPECT_TRUE(manager().lastInstallError()->contains("invalid pack slug"));
    EXPECT_THROW(runTask(manager().uninstallPack(bad)), CatalogueError);
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/quaven_data/keep/me.milk"));
  }
  EXPECT_FALSE(QFileInfo::exists(root() + "/packs"));
  EXPECT_TRUE(manager().progress().isEmpty());
}

// An archive whose members reach outside, or whose digest is not the catalogue's, leaves the
// installed pack as it was.
TEST_F(PresetLibraryTest, PackArchivesAreVerifiedAndContained) {
  const PresetPack good = pack("loopback-pack");
  runTask(manager().installPack(good));
  ASSERT_TRUE(manager().isPackInstalled("loopback-pack"));
  const QStringList installed = filesUnder(manager().packDir("loopback-pack"));
  EXPECT_EQ(installed, (QStringList{".installed", ".packname", "Sparks/sparks.milk",
                                    "Sparks/sparks_again.milk", "Waves/deep_waves.milk",
                                    "Waves/slow_waves.milk"}));

  struct Case {
    const char* what;
    QByteArray archive;
    bool keepHash;
  };
  const QByteArray hostile = storedZip({{"ok/a.milk", "[preset00]\n"},
                                        {"../../../escaped.milk", "[preset00]\n"},
                                        {"/tmp/absolute.milk", "[preset00]\n"}});
  for (const Case& c : {Case{"a digest that does not match", storedZip({{"x.milk", "[p]\n"}}), true},
                        Case{"members outside the folder", hostile, false}}) {
    SCOPED_TRACE(c.what);
    server.serveBytes("/files/presets/loopback-pack.zip", c.archive);
    PresetPack update = good;
    if (!c.keepHash) update.contentHash = sha256Hex(c.archive);
    update.totalBytes = c.archive.size();
    try {
      runTask(manager().installPack(update));
    } catch (const CatalogueError&) {
      // refused whole: what was installed stays
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/escaped.milk"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/escaped.milk"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/packs/escaped.milk"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/absolute.milk"));
    const QStringList now = filesUnder(manager().packDir("loopback-pack"));
    if (c.keepHash) {
      EXPECT_EQ(now, installed) << "a rejected download replaced the pack";
      ASSERT_TRUE(manager().lastInstallError());
      EXPECT_TRUE(manager().lastInstallError()->contains("sha256 mismatch"));
    } else {
      for (const QString& f : now) EXPECT_FALSE(f.contains("..")) << f.toStdString();
    }
    EXPECT_TRUE(filesUnder(root() + "/.staging").isEmpty()) << "staging left behind";
  }
}

// The quit takes the manager down while one pack downloads and another waits: the download
// is cancelled rather than left open, the waiting pack never starts, and neither touches the
// manager that has gone.
TEST_F(PresetLibraryTest, PacksOfAManagerThatWentAreCancelledAndNeverStarted) {
  server.setPath("/files/presets/stalled.zip", [](const ServerRequest&) {
    ServerResponse r = ServerResponse::bytes(QByteArray(8192, 'z'));
    r.stallAfterBytes = 100;  // and never more
    return r;
  });
  server.serveBytes("/files/presets/later.zip", storedZip({{"x.milk", "[preset00]\n"}}));
  PresetPack stalled = pack("loopback-pack");
  stalled.texturesUrl.reset();
  stalled.contentHash.reset();
  stalled.archiveUrl = url("/files/presets/stalled.zip");
  stalled.totalBytes = 8192;
  PresetPack later = stalled;
  later.slug = QStringLiteral("later-pack");
  later.archiveUrl = url("/files/presets/later.zip");
  manager().enqueueInstall(stalled);
  manager().enqueueInstall(later);
  ASSERT_TRUE(testwait::waitFor([&] { return requestsTo("/files/presets/stalled.zip") == 1; }));
  spinFor(100);

  presets.reset();
  EXPECT_TRUE(testwait::waitFor([&] { return !downloads.active() && downloads.pending().isEmpty(); }))
      << "the manager's download was left running";
  spinFor(200);
  EXPECT_EQ(requestsTo("/files/presets/later.zip"), 0) << "a pack started for a manager gone";
}

// The pack stamp lists its members in their fixed order; a stamp an earlier build wrote in
// another order is still read.
TEST_F(PresetLibraryTest, TheStampKeepsItsMemberOrderAndIsReadInAny) {
  const PresetPack p = pack("loopback-pack");
  runTask(manager().installPack(p));
  const QString stampPath = manager().packDir("loopback-pack") + "/.installed";
  const QByteArray stamp = read(stampPath);
  QStringList keys;
  const QRegularExpression member(QStringLiteral(R"re("([a-z_]+)":)re"));
  for (auto it = member.globalMatch(QString::fromUtf8(stamp)); it.hasNext();)
    keys << it.next().captured(1);
  EXPECT_EQ(keys, (QStringList{"content_hash", "textures_hash", "textures_key", "version",
                               "preset_count", "total_bytes"}))
      << stamp.constData();
  EXPECT_FALSE(manager().packNeedsUpdate(p));

  QJsonObject sorted = QJsonDocument::fromJson(stamp).object();
  ASSERT_EQ(sorted.value("preset_count").toInteger(), p.presetCount);
  sorted.insert("content_hash", "an-older-archive");
  write(stampPath, QJsonDocument(sorted).toJson(QJsonDocument::Compact));
  EXPECT_TRUE(manager().packNeedsUpdate(p)) << "a stamp in sorted order was not read";
}

// Two packs share one texture bundle: a reinstall whose new textures fail keeps the old ones
// and their users; a removal keeps the bundle while another installed pack uses it, even
// when its list of users was lost.
TEST_F(PresetLibraryTest, SharedTexturesOutliveReinstallsAndRemovals) {
  const PresetPack main = pack("loopback-pack");
  const PresetPack granular = pack("loopback-singles");
  ASSERT_TRUE(main.texturesUrl && main.texturesUrl == granular.texturesUrl);
  const QString texturesPath = QUrl(*main.texturesUrl).path();
  const QString bundle = manager().texturesDirFor(*main.texturesUrl);

  runTask(manager().installPack(main));
  runTask(manager().installPack(granular));
  EXPECT_EQ(requestsTo(texturesPath), 1) << "the second pack found the bundle fresh";
  EXPECT_TRUE(QFileInfo::exists(bundle + "/loopback_noise.tga"));
  EXPECT_EQ(read(bundle + "/.users"), "loopback-pack\nloopback-singles\n");
  EXPECT_EQ(read(bundle + "/.installed"), main.texturesHash->toUtf8());
  EXPECT_TRUE(textureDirs.contains(bundle));
  EXPECT_EQ(filesUnder(manager().packDir("loopback-singles")),
            (QStringList{".installed", ".packname", "Flow/flow.milk", "Flow/flow_again.milk",
                         "embers.milk"}));

  // New textures announced, but their download fails.
  PresetPack changed = main;
  changed.texturesHash = QStringLiteral("0000");
  server.setPath(texturesPath, [](const ServerRequest&) { return ServerResponse::empty(500); });
  EXPECT_THROW(runTask(manager().installPack(changed)), CatalogueError);
  EXPECT_TRUE(QFileInfo::exists(bundle + "/loopback_noise.tga"));
  EXPECT_EQ(read(bundle + "/.users"), "loopback-pack\nloopback-singles\n");
  EXPECT_TRUE(manager().isPackInstalled("loopback-pack"));

  // Removing one pack keeps the bundle for the other; its source gives way to the built-in
  // presets.
  runTask(manager().applySource("pack:loopback-pack", true));
  runTask(manager().uninstallPack(main));
  EXPECT_EQ(UserSettings::instance()->pmSource(), "bundled");
  EXPECT_FALSE(manager().isPackInstalled("loopback-pack"));
  EXPECT_EQ(read(bundle + "/.users"), "loopback-singles\n");
  runTask(manager().installPack(main));  // the bundle is fresh again: not fetched
  // A lost list of users: the installed packs' stamps still name the bundle.
  QFile::remove(bundle + "/.users");
  runTask(manager().uninstallPack(granular));
  EXPECT_TRUE(QFileInfo::exists(bundle + "/loopback_noise.tga"));
  runTask(manager().uninstallPack(main));
  EXPECT_FALSE(QFileInfo::exists(bundle));
  EXPECT_FALSE(textureDirs.contains(bundle));
  EXPECT_TRUE(manager().installedPacks().isEmpty());
}

// A pack without an archive comes preset by preset: every page of every folder before the
// stamp says it is installed.
TEST_F(PresetLibraryTest, GranularInstallPagesThroughEveryFolder) {
  auto& data = server.data();
  data.presetPacks.append(QJsonObject{{"slug", "deep"}, {"name", "Deep"}, {"_granular", true}});
  for (int i = 0; i < 230; ++i) {
    const QString path = QStringLiteral("Deep/p%1.milk").arg(i, 3, 10, QLatin1Char('0'));
    data.presets.append(QJsonObject{{"preset_id", QStringLiteral("deep-%1").arg(i)},
                                    {"name", QStringLiteral("P%1").arg(i)},
                                    {"pack", "deep"},
                                    {"path", path}});
    data.setFile("/files/presets/" + path, "[preset00]\n// " + path.toUtf8() + "\n");
  }
  data.presets.append(QJsonObject{{"preset_id", "deep-top"}, {"name", "Top"}, {"pack", "deep"},
                                  {"path", "top.milk"}});
  data.setFile("/files/presets/top.milk", "[preset00]\n");
  const PresetPack deep = pack("deep");
  EXPECT_FALSE(deep.archiveUrl);
  EXPECT_EQ(deep.presetCount, 231);

  runTask(manager().installPack(deep));
  ASSERT_TRUE(manager().isPackInstalled("deep"));
  const QStringList files = filesUnder(manager().packDir("deep"));
  EXPECT_EQ(files.size(), 231 + 2);  // the stamp and the name beside the presets
  EXPECT_TRUE(files.contains("Deep/p229.milk"));
  EXPECT_TRUE(files.contains("top.milk"));
  bool secondPage = false;
  for (const ServerRequest& r : server.requestsTo("/rpc/browse_presets"))
    secondPage |= r.json().value("p_folder").toString() == "Deep" && r.json().value("off").toInt() == 200;
  EXPECT_TRUE(secondPage);
  EXPECT_EQ(runTask(db->pmPathForPresetId("deep-229")), "packs/deep/Deep/p229.milk");
  EXPECT_TRUE(manager().progress().isEmpty());
}

// Imports are flat copies: a name taken by another preset keeps both, the same preset again
// replaces itself, images come along only with presets, hidden files never; deleting acts
// only inside the imports; the active "user" source follows at once.
TEST_F(PresetLibraryTest, ImportsKeepBothPresetsOfOneName) {
  const QString src = home.path() + QStringLiteral("/src");
  write(src + QStringLiteral("/one/a.milk"), "A");
  write(src + QStringLiteral("/two/a.milk"), "B");
  write(src + QStringLiteral("/two/.z.milk"));
  write(src + QStringLiteral("/tex/t.png"), "png");
  write(src + QStringLiteral("/notes.txt"));
  write(home.path() + QStringLiteral("/only-images/t.jpg"));
  write(home.path() + QStringLiteral("/x:y.milk"), "C");
  UserSettings::instance()->setPmSource(QStringLiteral("user"));
  const QString user = manager().userDir();

  EXPECT_EQ(runTask(manager().importFromDir(home.path() + QStringLiteral("/only-images"))), 0);
  EXPECT_FALSE(QFileInfo::exists(user));
  EXPECT_EQ(runTask(manager().importFromDir(src)), 2);
  EXPECT_EQ(filesUnder(user), (QStringList{"a (2).milk", "a.milk", "t.png"}));
  EXPECT_EQ(read(user + QStringLiteral("/a.milk")) + read(user + QStringLiteral("/a (2).milk")), "AB");
  EXPECT_TRUE(textureDirs.contains(user));

  const QStringList again = {src + QStringLiteral("/two/a.milk"), home.path() + QStringLiteral("/x:y.milk"),
                             src + QStringLiteral("/notes.txt"), src + QStringLiteral("/gone.milk")};
  EXPECT_EQ(runTask(manager().importMilkFiles(again)), 2);
  const QStringList imported = runTask(manager().userPresets());
  EXPECT_EQ(imported, (QStringList{user + "/a (2).milk", user + "/a.milk", user + "/x_y.milk"}));
  EXPECT_EQ(playlist, preset_paths::scanMilk(user));

  write(root() + QStringLiteral("/single/_/s.milk"));
  const QStringList outside = {root() + QStringLiteral("/single/_/s.milk"),
                               user + QStringLiteral("/../single/_/s.milk"), user + "/none.milk"};
  EXPECT_EQ(runTask(manager().deleteUserPresets(outside)), 0);
  EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/single/_/s.milk")));
  EXPECT_EQ(runTask(manager().deleteUserPresets({user + "/a.milk", user + "/x_y.milk"})), 2);
  EXPECT_EQ(playlist, QStringList{user + "/a (2).milk"});
}

// Opening files imports on the opening worker; the engine hears of it on the UI thread.
TEST_F(PresetLibraryTest, PresetsOpenedOnAWorkerReachTheEngine) {
  const QString dir = home.path() + QStringLiteral("/opened");
  write(dir + QStringLiteral("/one.milk"));
  write(dir + QStringLiteral("/two.milk"));
  UserSettings::instance()->setPmSource(QStringLiteral("user"));
  int folder = -1, files = -1;
  std::thread worker([&] {
    folder = manager().importBlocking({}, dir);
    files = manager().importBlocking({dir + QStringLiteral("/one.milk"), dir + QStringLiteral("/x.txt")});
  });
  worker.join();
  EXPECT_EQ(folder, 2);
  EXPECT_EQ(files, 1);
  for (int i = 0; i < 200 && playlist.size() != 2; ++i) spinFor(10);
  EXPECT_EQ(playlist, preset_paths::scanMilk(manager().userDir()));
  EXPECT_TRUE(textureDirs.contains(manager().userDir()));
}
