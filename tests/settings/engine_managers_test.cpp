// The sound-font and MT-32 ROM managers on real folders, the engine binding faked, the
// catalogue's fonts downloaded from the loopback server; the decoder engine tables.
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/catalogue_timing.h"
#include "catalogue/quaven_db.h"
#include "engine/fake_engine.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/decoder_engines.h"
#include "settings/mt32_rom_manager.h"
#include "settings/soundfont_manager.h"
#include "settings_fixture.h"
#include "support/catalogue_server.h"
#include "support/catalogue_access.h"

using settingstest::bytesOf;

namespace {

// Makes the parent folders first, so a test may name a file such as "in/Piano.sf2" in a folder
// that does not exist yet. An existing file is emptied and written anew.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Hidden and system files are listed too, so a dot-named leftover of an import or a download
// counts as a file in the folder. A folder that does not exist gives an empty list, which lets the
// "nothing is left" checks hold whether or not the folder was ever made.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// What a task threw, or "" when it finished.
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
  try {
    runTask(std::move(task));
  } catch (const std::exception& e) {
    // An exception with a null or empty text becomes "?", because "" is this helper's answer for
    // success. Anything not derived from std::exception is not caught here and fails the test.
    return e.what() && *e.what() ? e.what() : "?";
  }
  return {};
}

// Fresh in-memory settings, a temporary folder, a listening server and a faked engine for each
// test. The order of the members counts: they are destroyed from the last to the first, so the
// manager goes before the engine whose pointer init() gave it, and the engine before the fake it
// was bound from.
class EngineManagers : public ::testing::Test {
protected:
  void SetUp() override {
    UserSettings::initInMemory();
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    fake.quaven_midi_set_soundfont = [this](const char* p) { fonts.append(QString::fromUtf8(p)); };
    fake.quaven_mt32_identify_rom = [](const char* p) -> const char* {
      return QString::fromUtf8(p).endsWith(QLatin1String(".rom")) ? "Control ROM" : "";
    };
    engine = fake.bind();
    sf.init(tmp.path(), engine.get());
    sfFolder = tmp.path() + QStringLiteral("/soundfonts");
  }
  void TearDown() override { catalogue_timing::setScale(1.0); }

  RemoteAsset sineAsset() {
    const QByteArray bytes = bytesOf(qa::fixtures::soundFont());
    RemoteAsset a;
    a.slug = QStringLiteral("sine");
    a.name = QStringLiteral("Sine");
    a.url = server.baseUrl() + QStringLiteral("/fonts/sine.sf2");
    a.sizeBytes = bytes.size();
    a.sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return a;
  }

  QTemporaryDir tmp;
  CatalogueServer server;
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> engine;
  QStringList fonts;  // what the engine was handed
  SoundfontManager sf;
  QString sfFolder;
};

TEST(SoundfontNames, SlugsAndIdsThatMayNameAFile) {
  // Letters are put in lower case, a run of other characters becomes one hyphen, and hyphens at
  // the ends go: "My Font (Pro)" gives "my-font-pro". Accented letters count as other characters,
  // so in "Ünïcode" the first is dropped and the third becomes the hyphen of "n-code". When
  // nothing is left the name is "soundfont".
  const std::pair<const char*, const char*> slugs[] = {{"My Font (Pro)", "my-font-pro"},
                                                       {"Piano!!", "piano"},
                                                       {"  --GM 2--  ", "gm-2"},
                                                       {"Ünïcode", "n-code"},
                                                       {"", "soundfont"},
                                                       {"!!!", "soundfont"}};
  for (const auto& [name, slug] : slugs)
    EXPECT_EQ(soundfonts::slugify(QString::fromUtf8(name)), QLatin1String(slug)) << name;

  const std::pair<const char*, bool> ids[] = {
      {"timgm6mb", true},   {"Font_2.v1-b", true}, {".hidden", true}, {"a..b", true},
      {".", false},         {"..", false},         {"...", false},    {"", false},
      {"../evil", false},   {"a/b", false},        {"a\\b", false},   {"font sf", false},
      {"f\u00f6nt", false}, {"x\ny", false}};
  for (const auto& [id, safe] : ids)
    EXPECT_EQ(soundfonts::isSafeId(QString::fromUtf8(id)), safe) << id;
}

TEST(SoundfontNames, HeaderCheck) {
  // A RIFF header: four letters, a little-endian length, then the form type. The length counts
  // what follows its own field, here the 4 bytes of "sfbk", so the whole is 8 + 4 = 12 bytes. The
  // explicit 12 is needed because the literal holds NUL bytes, at which QByteArray would otherwise
  // stop. In the last case the claim is 1016 + 8 = 1024 bytes against a size of 600.
  const QByteArray good("RIFF\x04\0\0\0sfbk", 12);
  const struct {
    QByteArray head;
    qint64 size;
    bool ok;
  } cases[] = {
      {good, 12, true},
      {good, 4000, true},                                 // more after the chunk is no harm
      {good.left(11), 11, false},                         // 11 bytes
      {QByteArray("RIFF\x04\0\0\0sfbK", 12), 12, false},  // one letter's case
      {QByteArray("RIFX\x04\0\0\0sfbk", 12), 12, false},
      {QByteArray("RIFF\x04\0\0\0WAVE", 12), 12, false},
      {QByteArray("RIFF\xF8\x03\0\0sfbk", 12), 600, false},  // claims 1016 bytes: cut short
  };
  for (const auto& c : cases)
    EXPECT_EQ(soundfonts::hasSoundFontHeader(c.head, c.size), c.ok) << c.head.toHex().constData();
}

TEST_F(EngineManagers, ImportGivesFreeIdsAndRefusesWhatIsNoSoundFont) {
  const QString piano = tmp.filePath(QStringLiteral("in/Piano.sf2"));
  write(piano, bytesOf(qa::fixtures::soundFont("Piano")));
  EXPECT_EQ(runTask(sf.importLocal(piano)), QStringLiteral("local-piano"));
  EXPECT_EQ(runTask(sf.importLocal(piano)), QStringLiteral("local-piano-2"));
  const QList<LocalSoundfont> local = sf.localFonts();
  ASSERT_EQ(local.size(), 2);
  EXPECT_EQ(local[0].displayName, QStringLiteral("Piano"));
  EXPECT_EQ(local[0].sizeBytes, qint64(qa::fixtures::soundFont("Piano").size()));

  // The first 600 bytes keep the RIFF header whole, so the file looks like a SoundFont at its
  // start; what gives it away is that the header claims more bytes than are there.
  QByteArray cut = bytesOf(qa::fixtures::soundFont()).left(600);
  write(tmp.filePath(QStringLiteral("in/cut.sf2")), cut);
  write(tmp.filePath(QStringLiteral("in/text.sf2")), "just some words, not a font");
  for (const char* name : {"in/cut.sf2", "in/text.sf2", "in/missing.sf2"}) {
    SCOPED_TRACE(name);
    try {
      runTask(sf.importLocal(tmp.filePath(QString::fromLatin1(name))));
      ADD_FAILURE() << "taken";
    } catch (const SoundfontFormatError&) {
    }
  }
  EXPECT_EQ(sf.localFonts().size(), 2);
}

TEST_F(EngineManagers, SelectingAndDeletingTellTheEngine) {
  write(tmp.filePath(QStringLiteral("in/Organ.sf2")), bytesOf(qa::fixtures::soundFont()));
  const QString id = runTask(sf.importLocal(tmp.filePath(QStringLiteral("in/Organ.sf2"))));
  sf.select(QStringLiteral("not-installed"));
  EXPECT_TRUE(fonts.isEmpty());
  sf.select(id);
  EXPECT_EQ(UserSettings::instance()->midiSoundfont(), id);
  EXPECT_EQ(fonts, QStringList{sf.pathFor(id)});
  runTask(sf.remove(id));
  EXPECT_EQ(UserSettings::instance()->midiSoundfont(), std::nullopt);
  EXPECT_EQ(fonts.last(), QString()) << "the engine goes back to its default";
  EXPECT_TRUE(entries(sfFolder).isEmpty()) << "the .sf2 and .name files are gone";
}

TEST_F(EngineManagers, DownloadIsCheckedBeforeItCountsAsInstalled) {
  const QByteArray font = bytesOf(qa::fixtures::soundFont());
  const RemoteAsset asset = sineAsset();
  // A sha left at nullopt keeps the asset's true digest; an empty QString blanks it, which leaves
  // the SoundFont check as the judge of the bytes. A failure of "" accepts any error text, since
  // find("") matches at 0; that the text is not empty is checked separately.
  struct Case {
    const char* name;
    ServerResponse response;
    std::optional<QString> sha;  // replaces the asset's digest
    const char* failure;         // part of the error; null when it installs
  };
  ServerResponse cutWithLength = ServerResponse::bytes(font);
  cutWithLength.closeAfterBytes = font.size() / 2;
  // Without a length the client cannot tell a dropped connection from the end of the body, so half
  // a font arrives as if complete. With the digest blanked as well, the length claimed in the RIFF
  // header is what exposes it.
  ServerResponse cutNoLength = ServerResponse::bytes(font);
  cutNoLength.omitContentLength = true;
  cutNoLength.closeAfterBytes = font.size() / 2;
  const Case cases[] = {
      {"whole", ServerResponse::bytes(font), std::nullopt, nullptr},
      {"digest differs", ServerResponse::bytes(font), QStringLiteral("00ff"), "sha256 mismatch"},
      {"cut, length known", cutWithLength, std::nullopt, ""},  // the transport's words
      {"cut, no length, no digest", cutNoLength, QString(), "not a SoundFont"},
      {"an HTML page", ServerResponse::html(200, "<html>busy</html>"), QString(),
       "not a SoundFont"},
      {"not found", ServerResponse::empty(404), std::nullopt, "HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(sfFolder).removeRecursively();
    server.setPath(QStringLiteral("/fonts/sine.sf2"),
                   [r = c.response](const ServerRequest&) { return r; });
    RemoteAsset a = asset;
    if (c.sha) a.sha256 = *c.sha;
    QList<double> seen;
    // The manager outlives this round, but the lambda holds references to seen and a. ctx is
    // declared after them and so destroyed first, which cuts the connection before they go.
    QObject ctx;
    QObject::connect(&sf, &SoundfontManager::progressChanged, &ctx, [&] {
      // A signal that comes once the entry is gone is skipped; value() would add 0.0 for it and
      // the last number seen would not be 1.0.
      if (sf.progress().contains(a.slug)) seen.append(sf.progress().value(a.slug));
    });
    const std::string failure = failureOf(sf.download(a));
    EXPECT_TRUE(sf.progress().isEmpty()) << "the progress entry always goes";
    if (!c.failure) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(sf.isInstalled(a.slug));
      ASSERT_FALSE(seen.isEmpty());
      EXPECT_EQ(seen.last(), 1.0);
      EXPECT_EQ(entries(sfFolder), QStringList{QStringLiteral("sine.sf2")});
    } else {
      EXPECT_NE(failure, "");
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      EXPECT_FALSE(sf.isInstalled(a.slug));
      EXPECT_TRUE(entries(sfFolder).isEmpty()) << entries(sfFolder).join(u' ').toStdString();
    }
  }
}

TEST_F(EngineManagers, SlugThatCannotNameAFileIsNeverFetched) {
  for (const char* slug : {"../escape", "..", "a/b", ""}) {
    RemoteAsset a = sineAsset();
    a.slug = QString::fromLatin1(slug);
    EXPECT_NE(failureOf(sf.download(a)), "") << slug;
    EXPECT_FALSE(sf.isInstalled(a.slug));
  }
  // The refusal has to come before the network, so the request log stays empty for all four slugs.
  // From the soundfonts folder "../escape" would lead to escape.sf2 in the temporary folder
  // itself, which is why that path is looked at.
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/fonts/sine.sf2")).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("escape.sf2"))));
}

TEST_F(EngineManagers, StartupAppliesTheChoiceOrFetchesTheCatalogueDefault) {
  // Nothing chosen, nothing here: the catalogue's default font is fetched and chosen.
  runTask(sf.applyStartup());
  const std::optional<QString> chosen = UserSettings::instance()->midiSoundfont();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(sf.isInstalled(*chosen));
  EXPECT_EQ(fonts, QStringList{sf.pathFor(*chosen)});

  // The chosen file is there: only the engine hears of it, the catalogue is not asked.
  server.clearLog();
  fonts.clear();
  runTask(sf.applyStartup());
  EXPECT_EQ(fonts, QStringList{sf.pathFor(*chosen)});
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/rpc/list_assets")).isEmpty());

  // Its file deleted behind the manager's back: with "default.sf2" here, nothing is fetched.
  QFile::remove(sf.pathFor(*chosen));
  write(sfFolder + QStringLiteral("/default.sf2"), bytesOf(qa::fixtures::soundFont()));
  fonts.clear();
  runTask(sf.applyStartup());
  EXPECT_TRUE(fonts.isEmpty());
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/rpc/list_assets")).isEmpty());

  // A catalogue that fails is logged, and start-up goes on.
  QFile::remove(sfFolder + QStringLiteral("/default.sf2"));
  server.setRpc(QStringLiteral("list_assets"),
                [](const ServerRequest&) { return ServerResponse::empty(500); });
  runTask(sf.applyStartup());
  EXPECT_FALSE(sf.isInstalled(*chosen));
}

// The quit takes the manager while its start still waits on the catalogue, for the list or
// inside the default font's download: the start ends where it resumes, choosing nothing and
// leaving no file.
TEST_F(EngineManagers, AStartOutlivedByItsManagerKeepsNothing) {
  const QString fontPath = QStringLiteral("/files/soundfonts/TimGM6mb.sf2");
  ServerResponse slow = ServerResponse::bytes(server.data().file(fontPath));
  ASSERT_FALSE(slow.body.isEmpty());
  slow.trickleBytes = 1 << 16;  // about half a second for the whole font
  slow.trickleIntervalMs = 5;
  server.setPath(fontPath, [slow](const ServerRequest&) { return slow; });
  for (const bool inDownload : {false, true}) {
    SCOPED_TRACE(inDownload ? "quit during the download" : "quit during the list");
    server.clearLog();
    // A manager of its own, so it can be destroyed midway while the fixture's stays. QCoro tasks
    // run at once up to their first wait, so when applyStartup() returns, the start is already
    // under way; the download round then waits for a progress entry to know that it has got past
    // the list.
    auto gone = std::make_unique<SoundfontManager>();
    gone->init(tmp.path(), engine.get());
    QCoro::Task<void> start = gone->applyStartup();
    if (inDownload) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !gone->progress().isEmpty(); }));
    }
    gone.reset();
    // The task outlives the manager and is run to its end: it has to resume, find the manager gone
    // and return without an exception.
    runTask(std::move(start));
    EXPECT_EQ(server.requestsTo(fontPath).isEmpty(), !inDownload);
    EXPECT_FALSE(UserSettings::instance()->midiSoundfont().has_value());
    EXPECT_TRUE(fonts.isEmpty());
    EXPECT_TRUE(QDir(sfFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

TEST_F(EngineManagers, Mt32RomsAreListedImportedAndDeleted) {
  Mt32RomManager roms;
  roms.init(tmp.path(), engine.get());
  const QString folder = tmp.path() + QStringLiteral("/mt32");
  write(folder + QStringLiteral("/.hidden.rom"), "x");
  write(tmp.filePath(QStringLiteral("in/ctrl.rom")), "control v1");
  write(tmp.filePath(QStringLiteral("in/pcm.rom")), "pcm");
  write(tmp.filePath(QStringLiteral("in/readme.txt")), "notes");
  // gone.rom passes the faked identification by its name, so its rejection comes from the file
  // being absent, while readme.txt is rejected as unknown. Both lists keep the order in which the
  // files were given.
  const Mt32ImportResult r = runTask(roms.importFiles(
      {tmp.filePath(QStringLiteral("in/ctrl.rom")), tmp.filePath(QStringLiteral("in/readme.txt")),
       tmp.filePath(QStringLiteral("in/gone.rom")), tmp.filePath(QStringLiteral("in/pcm.rom"))}));
  EXPECT_EQ(r.imported, (QStringList{"ctrl.rom", "pcm.rom"}));
  EXPECT_EQ(r.rejected, (QStringList{"readme.txt", "gone.rom"}));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/readme.txt")));

  // The same name again replaces the file.
  write(tmp.filePath(QStringLiteral("in/ctrl.rom")), "control v2!");
  runTask(roms.importFiles({tmp.filePath(QStringLiteral("in/ctrl.rom"))}));
  const QList<Mt32Rom> listed = roms.list();
  ASSERT_EQ(listed.size(), 2) << "the hidden file is left out";
  EXPECT_EQ(listed[0].fileName, QStringLiteral("ctrl.rom"));
  EXPECT_EQ(listed[0].identity, QStringLiteral("Control ROM"));
  // 11 is the length of "control v2!"; the first version had 10 bytes, so the size shows that the
  // new content took its place.
  EXPECT_EQ(listed[0].sizeBytes, 11);

  runTask(roms.remove(QStringLiteral("ctrl.rom")));
  // Seen from the mt32 folder this name leads to the source file in "in", which exists. It must be
  // ignored: neither that file nor the imported pcm.rom may go.
  runTask(roms.remove(QStringLiteral("../in/pcm.rom")));
  EXPECT_EQ(roms.list().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("in/pcm.rom"))));

  roms.init(tmp.path(), nullptr);  // no engine: nothing is known
  EXPECT_EQ(runTask(roms.importFiles({tmp.filePath(QStringLiteral("in/pcm.rom"))})).rejected.size(),
            1);
  EXPECT_EQ(roms.status(), QString());
}

TEST(DecoderEngines, TablesAndDescriptions) {
  ASSERT_EQ(DecoderEngine::all().size(), 42u);
  EXPECT_EQ(BundledComponent::all().size(), 20u);
  EXPECT_EQ(totalFormatCount(), 1246);
  int total = 0, uade = 0;
  for (const DecoderEngine& e : DecoderEngine::all()) {
    // The sum counts an extension once for each engine that lists it: 1309, which is 63 more than
    // totalFormatCount(). Take care which of the two a text quotes.
    total += int(e.extensions().size());
    if (QLatin1String(e.name) == QLatin1String("UADE")) uade = int(e.extensions().size());
  }
  EXPECT_EQ(total, 1309);
  EXPECT_EQ(uade, 364);
  // The MSX replayer is credited to its makers by the handle its name carries.
  const BundledComponent& msx = BundledComponent::all().front();
  const QRegularExpression rights(QStringLiteral("^Replayer © (\\S.*), tous droits réservés$"));
  const QRegularExpressionMatch handle = rights.match(QString::fromUtf8(msx.licence));
  ASSERT_TRUE(handle.hasMatch()) << msx.licence;
  EXPECT_TRUE(QString::fromUtf8(msx.name).contains(handle.captured(1))) << msx.name;
  EXPECT_TRUE(QString::fromUtf8(msx.name).endsWith(QLatin1String(" (FST2.BIN + mus2kss)")));
  // The locale is not part of any one test, so it is set back to English at the end. Only EXPECTs
  // stand in between, so a failed check does not skip that.
  setCurrentAppLocale(AppLocale::fromTag(u"de"));
  for (const DecoderEngine& e : DecoderEngine::all()) {
    const QString name = QString::fromUtf8(e.name);
    const QString text = DecoderEngine::descriptionOf(e, l10n());
    if (name == QLatin1String("PSG play") || name == QLatin1String("SunVox")) {
      EXPECT_EQ(text, QString::fromUtf8(e.description)) << "stored French in every language";
    }
    if (name == QLatin1String("libsidplayfp")) {
      EXPECT_EQ(text, l10n().engineDescSidplayfp());
    }
  }
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
}

}  // namespace
