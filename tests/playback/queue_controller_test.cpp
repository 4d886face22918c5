// The shell's queue driving the controller against a scripted engine: playing entries,
// load failures, gapless arming and adoption, edits, and the launch restore.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <memory>

#include "player_fakes.h"
#include "support/event_wait.h"
#include "playback/play_intents.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/queue_persistence.h"

namespace {

// Wires the real controller, queue and store to a fake engine and scripted services, over a folder
// of tiny files. Members are destroyed in reverse order, so queue goes before the controller whose
// pointer it was given, and both go before the engine.
struct QueueRig {
  QTemporaryDir dir;
  FakePlayerEngine engine;
  TestSettings settings;
  ScriptedServices svc;
  // Held by shared pointer so that the controller's clock function has its own hold on the value;
  // a test moves time on by adding to it.
  std::shared_ptr<qint64> clock = std::make_shared<qint64>(100000);
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  std::unique_ptr<QueuePersistence> store;
  // The same object that store owns, so it is valid only while store is.
  QueuePersistence* persistence = nullptr;
  QStringList files;

  // Folder for both the files and the saved queue. Two rigs given the same folder act as two
  // launches of one installation. It is declared after dir because its initialiser reads
  // dir.path().
  QString base;

  // Builds from the bottom up: the store, the controller that is told of it, then the queue that
  // needs both. With nFiles 0 the folder gets no files and the test brings its own rows.
  explicit QueueRig(int nFiles = 5, const QString& baseDir = {})
      : base(baseDir.isEmpty() ? dir.path() : baseDir) {
    store = std::make_unique<QueuePersistence>(base, 0);
    persistence = store.get();
    auto c = clock;
    ctl = std::make_unique<PlayerController>(&engine, svc.services(), [c] { return *c; });
    ctl->setQueuePersistence(persistence);
    queue = std::make_unique<QueueController>(ctl.get(), &engine, persistence);
    // The files must really be there, since a local entry is loaded only when its file exists.
    // Each QFile closes at the end of its round, so the byte is written before any test starts.
    for (int i = 0; i < nFiles; ++i) {
      const QString p = base + QString("/t%1.mod").arg(i);
      QFile f(p);
      f.open(QIODevice::WriteOnly);
      f.write("x");
      files << p;
    }
  }
  // Destroys the store while queue and ctl still exist. The restart tests count on the saved queue
  // being on disk once the rig's scope has ended.
  ~QueueRig() { store.reset(); }

  // Entry i has id "i", title "Ti" and file "ti.mod". Title and file name differ, so a message
  // shows which of the two it was built from.
  QList<TrackRecord> tracks() const {
    QList<TrackRecord> out;
    for (int i = 0; i < files.size(); ++i)
      out << localRecord(files[i], QString::number(i), QString("T%1").arg(i));
    return out;
  }
  // Starts the rig's files as a queue, then gives the event loop one pass so that posted follow-up
  // work is done before the test looks.
  void start(std::optional<int> at = std::nullopt) {
    queue->startLocalTrackQueue(tracks(), at);
    QCoreApplication::processEvents();
  }
  QString engineFile() const { return engine.loaded; }
};

// Of t0 to t4, starting at 1 loads t1 and hands t2 to the engine as the next file, without waiting
// for t1 to end.
TEST(QueueController, StartPlaysChosenEntryAndArmsTheNextOnDisk) {
  QueueRig rig;
  rig.start(1);
  EXPECT_EQ(rig.engineFile(), rig.files[1]);
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_EQ(rig.engine.nextFile.value_or(QString()), rig.files[2]);
  EXPECT_TRUE(rig.ctl->nextArmed());
}

TEST(QueueController, HandOffIsAdoptedWithoutReloading) {
  QueueRig rig;
  rig.start(0);
  // Counted before the hand-off, because start() already made a load of its own.
  const int loadsBefore = rig.engine.calls.filter("load:").size();
  rig.engine.handOff();
  // The engine has changed files by itself; the controller and the queue follow only when this
  // tick notices it.
  rig.ctl->tick();
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_EQ(rig.ctl->filePath(), rig.files[1]);
  EXPECT_EQ(rig.engine.calls.filter("load:").size(), loadsBefore) << "adopted, not reloaded";
  EXPECT_EQ(rig.engine.nextFile.value_or(QString()), rig.files[2])
      << "the following entry is armed";
  EXPECT_TRUE(rig.ctl->isPlaying());
}

// The armed file is no longer an entry when the switch is noticed, so it can't be adopted. With t1
// gone, the entry after t0 is t2, and that needs a load of its own.
TEST(QueueController, HandOffToAnEntryRemovedMeanwhileFallsBackToALoad) {
  QueueRig rig;
  rig.start(0);
  rig.engine.handOff();  // the engine switched to t1 ...
  // ... but t1 was removed from the queue before the tick saw it
  rig.queue->queue().remove({1});
  rig.ctl->tick();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.ctl->filePath(), rig.files[2]);
  EXPECT_EQ(rig.engine.calls.filter("load:").last(), "load:" + rig.files[2]);
}

TEST(QueueController, FailedLoadsSkipTwiceThenReturnToLastGoodEntry) {
  QueueRig rig(6);
  rig.start(0);
  ASSERT_EQ(rig.ctl->filePath(), rig.files[0]);
  // Taken before the reorder, as position 0 will hold another entry afterwards.
  const quint64 goodUid = rig.queue->queue().at(0)->uid;
  // An edit moves the last good entry: it must be found by identity, not by position.
  rig.queue->queue().setShuffle(false);
  rig.queue->reorderQueue(0, 1);  // t1, t0(current), t2 ...
  ASSERT_EQ(rig.queue->index(), 1);
  // From here each load fails, which leaves t0 as the last entry that loaded.
  rig.engine.loadOk = false;
  rig.queue->next();  // t2 fails, t3 fails, t4 fails: back to t0
  // Several passes, because each failed load can leave its follow-up to the event loop.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // One load of t0 at the start plus the failed t2, t3 and t4 make 4. The return to t0 therefore
  // selects it without loading it again.
  EXPECT_EQ(rig.engine.calls.filter("load:").size(), 4);
  EXPECT_EQ(rig.queue->queue().current()->uid, goodUid);
  EXPECT_EQ(rig.queue->index(), 1);
  EXPECT_FALSE(rig.ctl->isPlaying()) << "a failed load leaves nothing claiming to play";
  EXPECT_FALSE(rig.ctl->engineStartPending());
}

TEST(QueueController, FailedLoadIsNotTakenForAnEndOfTrack) {
  QueueRig rig(2);
  rig.start(1);  // the last entry
  rig.engine.loadOk = false;
  int ended = 0;
  // Connected after the start, so only signals caused by the failing replay and the ticks after it
  // are counted.
  QObject::connect(rig.ctl.get(), &PlayerController::trackEnded, [&] { ++ended; });
  rig.ctl->replayCurrent();
  // A failed load leaves an engine that isn't playing, which could look like a finished track.
  // Four ticks, each 250 further on the clock, give the controller repeated chances to mistake it.
  for (int i = 0; i < 4; ++i) {
    *rig.clock += 250;
    rig.ctl->tick();
  }
  EXPECT_EQ(ended, 0);
}

// The message names the file; a file the engine refuses also names its format.
TEST(QueueController, LoadFailureMessageSaysWhyTheFileDidNotPlay) {
  // argCount is the number of message arguments: file name and format for a refused file, the
  // title alone for a missing one.
  struct Case {
    bool fileExists;
    QString key;
    int argCount;
  };
  for (const Case& c :
       {Case{true, "playbackFormatUnsupported", 2}, Case{false, "playbackFileMissing", 1}}) {
    QueueRig rig(2);
    // The rig has already created the file, so the missing case takes it away before the queue
    // starts.
    if (!c.fileExists) QFile::remove(rig.files[0]);
    QList<QPair<QString, QStringList>> messages;
    // Connected before the start, since the failure may be reported while start() is still
    // running.
    QObject::connect(rig.queue.get(), &QueueController::message,
                     [&](const QString& k, const QStringList& a, int) {
                       messages.append({k, a});
                     });
    rig.engine.loadOk = false;
    rig.start(0);
    ASSERT_TRUE(testwait::waitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages[0].first, c.key);
    // Stops the test here on a wrong count, as the lines below index into the list.
    ASSERT_EQ(messages[0].second.size(), c.argCount);
    // A file gone before the load is named by its title; one the engine refused by its file.
    EXPECT_EQ(messages[0].second[0], c.fileExists ? "t0.mod" : "T0");
    if (c.argCount == 2) {
      EXPECT_EQ(messages[0].second[1], "mod");
    }
  }
}

// Downloads that keep failing skip on twice, then stop: each skip says so for 3 s, the stop
// says the network looks gone for 4 s.
TEST(QueueController, RepeatedDownloadFailuresSkipThenSayTheNetworkIsGone) {
  QueueRig rig(0);
  // Fails each download by throwing inside the coroutine, so the exception is kept in the task and
  // comes out where the caller awaits it.
  rig.svc.downloadToLibrary = [](SearchResult) -> QCoro::Task<QString> {
    throw std::runtime_error("connection refused");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of travelling in the task.
    co_return QString();
  };
  rig.queue.reset();  // made before the downloads were scripted
  // The assignment destroys the old controller, which is why the queue that pointed to it was
  // dropped first.
  rig.ctl = std::make_unique<PlayerController>(&rig.engine, rig.svc.services());
  rig.queue = std::make_unique<QueueController>(rig.ctl.get(), &rig.engine, rig.persistence);
  QList<QPair<QString, int>> messages;
  // Must follow the rebuild: a connection made to the earlier queue would have gone with it.
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& k, const QStringList&, int seconds) {
                     messages.append({k, seconds});
                   });
  QList<QJsonObject> rows;
  for (int i = 0; i < 5; ++i)
    rows << QJsonObject{{"song_id", QString("s%1").arg(i)},
                        {"filename", QString("f%1.mod").arg(i)}};
  // Played through the queue (a queue's start entry goes to the download routine, which
  // shows its own failure instead).
  rig.queue->addRows(catalogueRows(rows), true, true);
  // Playing the first row sets off the whole chain; each failure moves on to the next row without
  // another call from the test.
  rig.queue->goTo(0);
  QCoreApplication::processEvents();
  // Comparing the whole list fixes the order, the seconds and the count: three skips, one stop,
  // and nothing after the stop even though five rows were queued.
  const QList<QPair<QString, int>> expected{{"shellDownloadFailedSkipping", 3},
                                            {"shellDownloadFailedSkipping", 3},
                                            {"shellDownloadFailedSkipping", 3},
                                            {"shellNetworkUnavailable", 4}};
  EXPECT_EQ(messages, expected);
}

TEST(QueueController, EditsKeepIdentitiesAndTheCurrentEntry) {
  QueueRig rig(6);
  rig.start(3);
  // Reads the uid at a position at the time of the call, so the same index can give another entry
  // after an edit.
  const auto uidOf = [&](int i) { return rig.queue->queue().at(i)->uid; };
  const quint64 u4 = uidOf(4);
  // Of t0 to t5, taking out positions 1 and 3 leaves t0, t2, t4, t5. The playing t3 is gone, so
  // t4, which followed it, becomes current at index 2.
  rig.queue->removeFromQueue({1, 3});  // removes the playing entry: the next one plays
  EXPECT_EQ(rig.queue->index(), 2);
  EXPECT_EQ(uidOf(2), u4);
  EXPECT_EQ(rig.ctl->filePath(), rig.files[4]);
  // The rows given to the screen carry the entry's uid as seq, so a row can be matched to its
  // entry after edits.
  EXPECT_EQ(rig.queue->entries()[2].seq, u4);

  // The file of entry 0 is added a second time. It becomes an entry of its own, taking the size
  // from 4 to 5, so a path does not identify an entry.
  rig.queue->addLocalTracks({localRecord(rig.files[0])}, false);
  EXPECT_EQ(rig.queue->index(), 2);
  EXPECT_EQ(uidOf(2), u4);
  EXPECT_EQ(rig.queue->queue().size(), 5);

  const int last = rig.queue->queue().size() - 1;
  rig.queue->goTo(last);
  rig.queue->removeFromQueue({last});  // removing the last entry while it plays stops everything
  EXPECT_FALSE(rig.ctl->hasFile());
  EXPECT_FALSE(rig.engine.playing);
}

// A track loaded straight into the controller is in no queue. The first addition must put it in
// front as entry 0 and keep it current, or the queue would lose what the player shows.
TEST(QueueController, AddingToAnIdlePlayerSeedsTheLoneTrack) {
  QueueRig rig(2);
  TrackLoad lone;
  lone.track.filePath = rig.files[0];
  lone.track.title = "Lone";
  rig.ctl->loadFile(lone);
  // The lone track is in the library: the seeded entry is its record, with its id.
  QStringList looked;
  // Records what is looked up as path and subsong; the fixed id "77" can come only from this
  // lookup, as the lone track was loaded without one.
  rig.svc.trackForFile = [&](QString path, int subsong) -> QCoro::Task<std::optional<TrackRecord>> {
    looked << path + "#" + QString::number(subsong);
    co_return localRecord(path, "77", "Lone in the library");
  };
  rig.queue->addLocalTracks({localRecord(rig.files[1], "1")}, true);
  // Checked before events are processed: the seeded entry must be there at once, while its library
  // record may arrive later.
  ASSERT_EQ(rig.queue->queue().size(), 2);
  EXPECT_EQ(rig.queue->queue().index(), 0);
  EXPECT_EQ(rig.queue->queue().at(0)->record().filePath, rig.files[0]);
  QCoreApplication::processEvents();
  EXPECT_EQ(looked, QStringList{rig.files[0] + "#0"});
  EXPECT_EQ(rig.queue->queue().at(0)->trackId(), "77") << "the seeded entry has no track id";
  EXPECT_EQ(QCoro::waitFor(rig.queue->queueTrackIds()), (QStringList{"77", "1"}));
}

// The limit counts entries, not rows: 30 rows alone may look small, yet they expand to 3,000.
TEST(QueueController, CapAppliesAfterSubsongExpansion) {
  QueueRig rig(0);
  // 30 rows of a 100-subsong format: 3,000 entries once expanded.
  QList<QJsonObject> rows;
  for (int i = 0; i < 30; ++i)
    rows << QJsonObject{{"song_id", QString("s%1").arg(i)},
                        {"filename", QString("f%1.nsf").arg(i)},
                        {"format_ext", "nsf"},
                        {"track_count", 100}};
  QStringList messages;
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& k, const QStringList&, int) { messages << k; });
  // Row 25 starts at entry 25 × 100 = 2,500 once expanded, so the start must be carried from row
  // to entry position and survive the cut to the cap.
  rig.queue->startAlbumQueue(catalogueRows(rows), 25);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.queue->queue().size(), kQueueCap);
  EXPECT_TRUE(messages.contains("queueLimitReached"));
  const auto cur = rig.queue->queue().current();
  // Guards the dereferences that follow if the queue has no current entry.
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->row().songId, "s25") << "the chosen row's first subsong stays current";
  EXPECT_EQ(cur->subsong(), 0);
}

// A row that names one subsong stays one entry; a whole container becomes one entry per
// subsong, titled from its base title, where only a " (n)" after the file's own name goes.
TEST(QueueController, ContainerRowsExpandOnlyWhenNoSubsongIsNamed) {
  // A catalogue row with the titles and subsongs expected of its entries, in queue order; one
  // title means that the row was not expanded.
  struct Case {
    QJsonObject row;
    QStringList titles;
    QList<int> subsongs;
  };
  // A subsong is named by subsong_index or by a "#" part in the song id. "Symphony (5)" keeps its
  // number because the file is called song, giving "Symphony (5) (1)"; "song (2)" matches the file
  // name, so its number is dropped before "(1)" and "(2)" are added. Titles count from 1, subsongs
  // from 0.
  const QList<Case> cases{
      {{{"song_id", "s1"},
        {"filename", "tune.sid"},
        {"format_ext", "sid"},
        {"title", "Tune"},
        {"track_count", 10},
        {"subsong_index", 3}},
       {"Tune"},
       {3}},
      {{{"song_id", "s1#4"},
        {"filename", "tune.sid"},
        {"format_ext", "sid"},
        {"title", "Tune"},
        {"track_count", 10}},
       {"Tune"},
       {0}},
      {{{"song_id", "s2"},
        {"filename", "song.nsf"},
        {"format_ext", "nsf"},
        {"title", "Symphony (5)"},
        {"track_count", 2}},
       {"Symphony (5) (1)", "Symphony (5) (2)"},
       {0, 1}},
      {{{"song_id", "s3"},
        {"filename", "song.nsf"},
        {"format_ext", "nsf"},
        {"title", "song (2)"},
        {"track_count", 2}},
       {"song (1)", "song (2)"},
       {0, 1}},
  };
  for (const Case& c : cases) {
    QueueRig rig(0);
    rig.queue->startAlbumQueue({catalogueRow(c.row)}, 0);
    QCoreApplication::processEvents();
    QStringList titles;
    QList<int> subsongs;
    for (const QueueItemPtr& item : rig.queue->queue().items()) {
      titles << item->displayTitle();
      // An entry without a subsong counts as 0 here, so an expected 0 does not tell the two apart.
      subsongs << item->subsong().value_or(0);
    }
    EXPECT_EQ(titles, c.titles) << c.row.value("title").toString().toStdString();
    EXPECT_EQ(subsongs, c.subsongs) << c.row.value("title").toString().toStdString();
  }
}

TEST(QueueController, ClearedRestoredQueueThenPlayDoesNothing) {
  QTemporaryDir shared;
  QStringList files;
  {
    QueueRig first(3, shared.path());
    first.start(1);
    // Copied out because the second rig makes no files and its own list stays empty.
    files = first.files;
  }  // quitting flushes the saved queue
  // A second launch on the same folder, with a fresh engine whose call list holds nothing from the
  // first.
  QueueRig next(0, shared.path());
  next.queue->restoreQueueAtLaunch();
  QCoreApplication::processEvents();
  ASSERT_EQ(next.queue->queue().size(), 3);
  EXPECT_TRUE(next.ctl->primed());
  EXPECT_EQ(next.ctl->filePath(), files[1]);
  EXPECT_TRUE(next.engine.calls.filter("load:").isEmpty()) << "shown, not loaded";
  // Clearing must also drop the primed track. Otherwise play or back would start a file that is no
  // longer in the queue.
  next.queue->clearQueue();
  EXPECT_FALSE(next.ctl->primed());
  next.queue->togglePlay();
  next.queue->previous();
  EXPECT_TRUE(next.engine.calls.filter("load:").isEmpty());
}

// A file opened from outside is named by its file until it plays; the player then shows the
// title the file holds, the queue names it so too, and the next launch shows that title.
TEST(QueueController, APlayedFileKeepsTheTitleThePlayerShowedThroughARestart) {
  QTemporaryDir shared;
  {
    QueueRig first(2, shared.path());
    // Set before the start, so the title is there when the first file loads. Only the entry that
    // gets played may take it.
    first.engine.tagTitleV = QStringLiteral("tune 0");
    first.queue->startLocalTrackQueue({localRecord(first.files[0], {}, QStringLiteral("t0")),
                                       localRecord(first.files[1], {}, QStringLiteral("t1"))},
                                      0);
    QCoreApplication::processEvents();
    ASSERT_EQ(first.ctl->displayTitle(), QStringLiteral("tune 0"));
    EXPECT_EQ(first.queue->entries()[0].title, QStringLiteral("tune 0"));
    EXPECT_EQ(first.queue->entries()[1].title, QStringLiteral("t1")) << "not played yet";
  }  // quitting flushes the saved queue
  // This rig's engine is given no tag title and the restore only primes the track, so "tune 0" can
  // come only from the saved queue.
  QueueRig next(0, shared.path());
  next.queue->restoreQueueAtLaunch();
  QCoreApplication::processEvents();
  ASSERT_EQ(next.queue->queue().size(), 2);
  EXPECT_EQ(next.queue->entries()[0].title, QStringLiteral("tune 0"));
  EXPECT_TRUE(next.ctl->primed());
  EXPECT_EQ(next.ctl->displayTitle(), QStringLiteral("tune 0"));
}

// Back goes to the previous entry, except after 3 s of play, and at the first entry, where
// the track starts again (a paused one plays).
TEST(QueueController, PreviousRestartsAfterThreeSecondsOtherwiseGoesBack) {
  // pos is the position in seconds, hasPrev picks a start at entry 1 or 0, and wentBack tells a
  // move to the previous entry from a restart.
  struct Case {
    double pos;
    bool playing, hasPrev;
    bool wentBack;
  };
  // 2.9 goes back and 3.0 already restarts, so the limit itself counts as past it. At 50 while
  // paused it still goes back, since only a playing track is held by its position; with no entry
  // before it, it restarts.
  for (const Case& c : {Case{2.9, true, true, true}, Case{3.0, true, true, false},
                        Case{50, false, true, true}, Case{50, false, false, false}}) {
    QueueRig rig(3);
    rig.start(c.hasPrev ? 1 : 0);
    const int at = rig.queue->index();
    rig.engine.pos = c.pos;
    // Lets the controller take in the new engine position before it is asked to go back.
    rig.ctl->tick();
    if (!c.playing) rig.ctl->togglePlay();
    // Leaves only the calls that previous() causes, so the seek found below is its own.
    rig.engine.calls.clear();
    rig.queue->previous();
    QCoreApplication::processEvents();
    // At the first entry at - 1 is -1, which the index doesn't reach when the track restarts, so
    // the comparison gives false as expected.
    EXPECT_EQ(rig.queue->index() == at - 1, c.wentBack) << c.pos;
    if (!c.wentBack) {
      EXPECT_TRUE(rig.engine.calls.contains("seek:0"));
      EXPECT_TRUE(rig.ctl->isPlaying()) << "a paused track restarts playing";
    }
  }
}

// Index 2 of 7 is shown as "3/7", counting from 1; a queue of one entry has no label at all.
TEST(QueueController, PositionLabelCountsEntries) {
  QueueRig seven(7);
  seven.start(2);
  EXPECT_EQ(seven.queue->positionLabel(), "3/7");
  QueueRig one(1);
  one.start(0);
  EXPECT_EQ(one.queue->positionLabel(), std::nullopt);
}

// The loading mark outlives the process that set it. The next launch takes it as a crash and
// removes both the mark and the saved queue, so the launch after that finds neither.
TEST(QueueController, CrashDuringLoadSkipsTheRestoreOnce) {
  QTemporaryDir dir;
  {
    QueuePersistence store(dir.path(), 0);
    QueuePersistence* p = &store;
    PlayQueue q;
    q.replace({q.makeLocal(localRecord("/m/a.mod", "1"))}, 0);
    p->save(q.saved());
    // Puts the queue on disk before the mark is set; with nothing saved, an empty queue after the
    // restart would prove nothing.
    p->flush();
    p->markLoading("/m/a.mod?subsong=2");  // and the process dies inside the engine
  }
  FakePlayerEngine engine;
  TestSettings settings;
  PlayerController ctl(&engine);
  for (int launch = 0; launch < 2; ++launch) {
    // A new store for each launch, as the mark must be read from disk. It is declared before the
    // queue controller that uses it and so outlives it.
    QueuePersistence store(dir.path(), 0);
    QueuePersistence* p = &store;
    // True on the first launch only: by the second, the restore has removed the mark.
    EXPECT_EQ(p->crashedDuringLoad(), launch == 0);
    QueueController q(&ctl, &engine, p);
    q.restoreQueueAtLaunch();
    QCoreApplication::processEvents();
    EXPECT_TRUE(q.queue().isEmpty());
    EXPECT_FALSE(QFile::exists(p->flagPath()));
    EXPECT_FALSE(QFile::exists(p->queuePath())) << "the queue that crashed is not offered again";
  }
}

TEST(QueueControllerDeletion, DeletedAlbumFolderDropsItsEntriesAndPlaysOn) {
  QueueRig rig(0);
  const QString lib = rig.dir.path() + "/lib";
  QList<TrackRecord> tracks;
  const QStringList paths{"/a/0.mod",     "/a/1.mod",     "/a/2.mod", "/album/3.mod",
                          "/album/4.mod", "/album/5.mod", "/b/6.mod", "/album-extended/7.mod"};
  for (const QString& p : paths) {
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(lib + p).absolutePath());
    QFile(lib + p).open(QIODevice::WriteOnly);  // files are loaded only when they exist
    tracks << localRecord(lib + p);
  }
  rig.queue->startLocalTrackQueue(tracks, 4);
  ASSERT_EQ(rig.ctl->filePath(), lib + "/album/4.mod");
  // The answer is true here, where the playing entry was among the deleted. Entries 3, 4 and 5 go,
  // eight become five, and /b/6.mod moves from index 6 to 3.
  EXPECT_TRUE(QCoro::waitFor(rig.queue->handleDeletedAlbum(lib + "/album")));
  ASSERT_EQ(rig.queue->queue().size(), 5);
  EXPECT_EQ(rig.queue->index(), 3);
  EXPECT_EQ(rig.ctl->filePath(), lib + "/b/6.mod") << "the entry after the deleted ones plays";
  EXPECT_TRUE(rig.ctl->isPlaying());
  EXPECT_EQ(rig.queue->queue().at(4)->record().filePath, lib + "/album-extended/7.mod")
      << "a sibling folder whose name extends the deleted one stays";

  // Deleting the single file that plays while paused: the next entry is shown, not played.
  rig.ctl->togglePlay();
  // The paused state carries over to the next entry, which is primed instead of started.
  EXPECT_TRUE(QCoro::waitFor(rig.queue->handleDeletedTrack(lib + "/b/6.mod")));
  EXPECT_EQ(rig.ctl->filePath(), lib + "/album-extended/7.mod");
  EXPECT_TRUE(rig.ctl->primed());
  EXPECT_FALSE(rig.ctl->isPlaying());
}

// A catalogue row carries no local path. Its tie to the deleted folder is found through
// trackByOnlineId, which knows only s9, so s8 stays.
TEST(QueueControllerDeletion, ACatalogueEntryPlayingFromTheLibrarysCopyIsDropped) {
  QueueRig rig(3);
  rig.svc.trackByOnlineId = [](QString id) -> QCoro::Task<std::optional<TrackRecord>> {
    if (id != "s9") co_return std::nullopt;
    co_return localRecord("/lib/album/s9.mod");
  };
  rig.start(0);
  rig.queue->addRows(
      catalogueRows({QJsonObject{{"song_id", "s9"}, {"title", "S9"}, {"filename", "s9.mod"}},
                     QJsonObject{{"song_id", "s8"}, {"title", "S8"}, {"filename", "s8.mod"}}}),
      true);
  ASSERT_EQ(rig.queue->queue().size(), 5);
  // False, because the current entry t0 lies outside the folder; s9 goes from index 3 and s8 moves
  // up into its place.
  EXPECT_FALSE(QCoro::waitFor(rig.queue->handleDeletedAlbum("/lib/album")));
  ASSERT_EQ(rig.queue->queue().size(), 4);
  EXPECT_EQ(rig.queue->queue().at(3)->row().songId, "s8");
  EXPECT_EQ(rig.queue->index(), 0) << "the current entry played from elsewhere";
}

// Unlike the case with a lone track loaded, there is nothing to seed here, so the first added
// track is loaded at once.
TEST(QueueController, AnIdlePlayerStartsAQueueWithAddedLocalTracks) {
  QueueRig rig(3);
  rig.queue->addLocalTracks(rig.tracks(), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.queue->queue().size(), 3);
  EXPECT_EQ(rig.engineFile(), rig.files[0]);
}

TEST(QueueController, OpenedRowsArrivingInPartsStayTogetherUpToTheCap) {
  QueueRig rig(4);
  QList<QPair<QString, QStringList>> messages;
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& k, const QStringList& a, int) {
                     messages.append({k, a});
                   });
  rig.start(1);
  auto local = [](const QString& p) { return localRecord(p); };
  // Goes in after the current t1, giving t0, t1, a, b, t2, t3. lastUid remembers b as the place
  // where the next part belongs.
  auto first = rig.queue->addOpenedTracks({local("/o/a.mod"), local("/o/b.mod")}, false);
  rig.queue->goTo(5);  // the user moves on meanwhile
  QCoreApplication::processEvents();
  // Anchored to b and not to the current entry, which is now t3 at index 5. Otherwise c would be
  // cut off from its group. Inserting it at index 4 pushes t3 to 6.
  auto second = rig.queue->addOpenedTracks({local("/o/c.mod")}, false, first.lastUid);
  QStringList order;
  for (const auto& it : rig.queue->queue().items()) order << it->record().filePath;
  EXPECT_EQ(order, QStringList({rig.files[0], rig.files[1], "/o/a.mod", "/o/b.mod", "/o/c.mod",
                                rig.files[2], rig.files[3]}));
  EXPECT_EQ(rig.queue->index(), 6) << "the playing entry moved along with the insertion";
  EXPECT_EQ(second.count, 1);

  QList<TrackRecord> many;
  for (int i = 0; i < kQueueCap; ++i) many << local(QString("/o/m%1.mod").arg(i));
  // The queue holds 7 entries, so kQueueCap - 7 of these fit and the rest are left out with a
  // single message.
  const auto capped = rig.queue->addOpenedTracks(many, true, second.lastUid);
  EXPECT_TRUE(capped.capped);
  EXPECT_EQ(capped.count, kQueueCap - 7);
  EXPECT_EQ(rig.queue->queue().size(), kQueueCap);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, "queueLimitReached");
  // With the queue full nothing more is added, and the last argument set to true keeps the limit
  // message from being shown again.
  EXPECT_EQ(rig.queue->addOpenedTracks({local("/o/z.mod")}, true, {}, true).count, 0);
  EXPECT_EQ(messages.size(), 1) << "told once";
}

// Title, file name and artwork all derive from the id, so a value found later tells which row it
// came from and whether the library has replaced it.
QList<SearchResult> rowsWithArtwork(const QStringList& ids) {
  QList<QJsonObject> rows;
  for (const QString& id : ids)
    rows << QJsonObject{{"song_id", id},
                        {"title", id},
                        {"filename", id + ".mod"},
                        {"artwork_url", "http://cat/" + id}};
  return catalogueRows(rows);
}

// Library artwork replaces the catalogue's; an item removed while its lookup waits keeps nothing.
TEST(QueueController, CatalogueEntriesTakeLibraryArtworkOfItemsStillQueued) {
  QueueRig rig(0);
  QStringList asked;
  rig.svc.trackByOnlineId = [&](QString id) -> QCoro::Task<std::optional<TrackRecord>> {
    asked << id;
    // Keeps each lookup open long enough for the test to remove an item while its answer is
    // pending.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (id == "s3") co_return std::nullopt;
    TrackRecord r = localRecord("/lib/" + id + ".mod");
    r.artworkUrl = "/art/" + id + ".png";
    co_return r;
  };
  rig.queue->addRows(rowsWithArtwork({"s1", "s2", "s3", "s4"}), true);
  // Four rows were added but only the first has been asked about: the next lookup does not start
  // while this one waits.
  ASSERT_EQ(asked, QStringList{"s1"});
  const quint64 removedUid = rig.queue->queue().at(0)->uid;
  rig.queue->removeFromQueue({0});  // s1's lookup is still waiting
  // The lookups wait on timers, so the event loop has to keep running. Four waits of 20 ms need
  // about 80 ms, and 400 ms leaves room for slow machines.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

  EXPECT_EQ(asked.count("s1"), 1);
  // The answer for s1 arrived after its removal and must not leave artwork under a uid that is no
  // longer queued.
  EXPECT_FALSE(rig.queue->queue().art().contains(removedUid));
  const QList<QueueEntry> rows = rig.queue->entries();
  ASSERT_EQ(rows.size(), 3);
  // With s1 removed the rows are s2, s3, s4. A library record supplies both the artwork and the
  // file path.
  EXPECT_EQ(rows[0].artworkUrl, "/art/s2.png");
  EXPECT_EQ(rows[0].filePath, "/lib/s2.mod");
  EXPECT_EQ(rows[1].artworkUrl, "http://cat/s3")
      << "no library record: the catalogue's own artwork";
  EXPECT_EQ(rows[1].filePath, "");
  EXPECT_EQ(rows[2].artworkUrl, "/art/s4.png");
}

// Local entries give their own id and catalogue rows ask trackIdsForRow. Four entries give three
// ids, because the loose file has none.
TEST(QueueController, QueueTrackIdsFollowQueueOrderAcrossKinds) {
  QueueRig rig(2);
  rig.svc.trackIdsForRow = [](SearchResult r) -> QCoro::Task<QStringList> {
    co_return QStringList{"row-" + r.songId};
  };
  rig.start(0);
  rig.queue->addRows(rowsWithArtwork({"s1"}), true);
  rig.queue->addLocalTracks({localRecord("/x/loose.mod")}, true);  // no row yet
  const QStringList ids = QCoro::waitFor(rig.queue->queueTrackIds());
  EXPECT_EQ(ids, (QStringList{"0", "1", "row-s1"}))
      << "a record without a row adds nothing without the library";
}

}  // namespace

// Tests register themselves before main runs, so those defined below it are run as well.
QUAVEN_TEST_MAIN(int argc, char** argv) {
  // Must exist before the tests, which process events and wait on timers.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// What screens ask through PlayIntents reaches the queue with its records, start and placement,
// and nothing is asked of a queue that is gone.
TEST(PlayIntents, LocalRecordsStartAndJoinTheQueueAndAGoneQueueIsLeftAlone) {
  QueueRig rig(4);
  auto intents = std::make_unique<PlayIntents>(rig.queue.get(), rig.ctl.get());
  EXPECT_FALSE(intents->busy());
  QList<TrackRecord> records;
  for (int i = 0; i < 3; ++i) {
    TrackRecord r;
    r.id = QString::number(i);
    r.filePath = rig.files[i];
    records << r;
  }
  // The start index 1 must reach the queue along with all three records, not just the chosen one.
  intents->playLocal(records, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.engineFile(), rig.files[1]);
  EXPECT_EQ(rig.queue->queue().at(0)->trackId(), "0");
  EXPECT_TRUE(intents->busy());

  TrackRecord extra;
  extra.id = "9";
  extra.filePath = rig.files[3];
  // The current entry is at index 1, so Next puts the extra at 2; End then puts it again at 4,
  // after the old last entry.
  intents->enqueueLocal({extra}, PlayIntents::Placement::Next);
  QCoreApplication::processEvents();
  ASSERT_EQ(rig.queue->queue().size(), 4);
  EXPECT_EQ(rig.queue->queue().at(2)->trackId(), "9") << "next plays right after the current entry";
  intents->enqueueLocal({extra}, PlayIntents::Placement::End);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.queue->queue().at(4)->trackId(), "9");

  // The intents object outlives the queue it was given, and the calls below must each return
  // without touching it.
  rig.queue.reset();
  intents->playLocal(records, 0);
  intents->enqueueRows({SearchResult{}}, PlayIntents::Placement::End);
  intents->redownloadCurrent();
  EXPECT_TRUE(intents->busy()) << "the loaded file still counts";
}

// Radio from a featured series: the draw is made among the members that hold songs (albums
// and playlists), so a series of a competition, a song and a playlist starts every time;
// a series with none of them says so and leaves the queue alone.
TEST(PlayIntents, RadioDrawsOnlyAmongTheMembersThatCanSeedIt) {
  QueueRig rig(3);
  rig.svc.downloadToLibrary = [&rig](SearchResult) -> QCoro::Task<QString> {
    const QString file = rig.files[2];  // a copy: co_return moves what it is given
    co_return file;
  };
  QStringList asked;
  rig.svc.playlistTracks = [&asked](QString id) -> QCoro::Task<QList<SearchResult>> {
    asked << id;
    co_return catalogueRows({QJsonObject{{"song_id", "s1"}, {"filename", "one.mod"}},
                             QJsonObject{{"song_id", "s2"}, {"filename", "two.mod"}}});
  };
  // The catalogue is taken when the controllers are made: made again with it.
  rig.queue.reset();
  // The earlier queue was dropped first because it pointed to the controller that this assignment
  // destroys.
  rig.ctl = std::make_unique<PlayerController>(&rig.engine, rig.svc.services(),
                                               [c = rig.clock] { return *c; });
  rig.queue = std::make_unique<QueueController>(rig.ctl.get(), &rig.engine, rig.persistence);
  PlayIntents intents(rig.queue.get(), rig.ctl.get());
  QStringList messages;
  QObject::connect(rig.queue.get(), &QueueController::message,
                   [&](const QString& key, const QStringList&, int) { messages << key; });
  const QList<PlayIntents::RadioSeed> series{
      {"competition", "7"}, {"song", "s9"}, {"playlist", "pl-1"}};
  // One press could succeed by luck. If the draw were even among all three members, the playlist
  // would come up 40 times running with a chance of (1/3)^40, so a draw that includes the others
  // shows itself.
  for (int press = 0; press < 40; ++press) {
    intents.startRadio(series);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(messages.isEmpty())
        << "press " << press << ": " << messages.join(", ").toStdString();
    ASSERT_TRUE(rig.queue->radioOn());
    ASSERT_FALSE(rig.queue->queue().isEmpty());
  }
  // Each lookup must have been for the playlist: the ids of the competition and the song were
  // never sent as playlist ids.
  EXPECT_EQ(asked.filter("pl-1").size(), asked.size());

  // Empties the queue left by the last press, so the checks below see only what the refused start
  // does.
  rig.queue->clearQueue();
  intents.startRadio({{"competition", "7"}, {"song", "s9"}});
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // No message came during the 40 presses, so this one belongs to the series that has nothing to
  // draw from.
  EXPECT_EQ(messages, QStringList{"featuredRadioUnavailable"});
  EXPECT_FALSE(rig.queue->radioOn());
  EXPECT_TRUE(rig.queue->queue().isEmpty());
}
