/*
 * Ties resolving jobs to play-choice questions and puts the chosen rows in the queue. Each job
 * holds a slot that its first rows fill with a question, either the one still open or a new one.
 * Rows wait in the question until it is answered and placed, and afterwards go straight to the
 * queue behind the last row placed. Both the answer and the end of the last job can trigger the
 * placing, so each of them checks what the other has left to do.
 */
#include "shell/local_paths_opener.h"

#include <QPointer>

#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "playback/queue_controller.h"

// One play choice with the rows it governs, shared by the jobs that joined it. It goes from asking
// to answered to placed; with asking over and no answer, it was dismissed.
struct LocalPathsOpener::Question {
  bool asking = true;                // no answer yet
  bool shown = false;                // the question was put
  std::optional<PlayChoice> answer;  // none once asked: dismissed
  bool placed = false;
  // Rows waiting for the answer or, with shuffle on, for the last job.
  QList<TrackRecord> pending;
  std::optional<quint64> anchor;  // the last row placed
  int added = 0;
  int jobs = 0;  // attached jobs still resolving
  bool limitShown = false;
};

static_assert(LocalOpenResolver::kMaxPlaylistRows == kQueueCap,
              "a playlist adds as many entries as the queue holds");

namespace {
QString noticeText(LocalOpenNotice n) {
  const AppLocalizations& t = l10n();
  switch (n) {
    case LocalOpenNotice::extractingArchive:
      return t.homeExtractingArchive();
    case LocalOpenNotice::archiveEmpty:
      return t.homeArchiveEmpty();
    case LocalOpenNotice::playlistUnreadable:
      return t.homePlaylistUnreadable();
    case LocalOpenNotice::presetsImported:
      return t.pmPresetsImported();
    case LocalOpenNotice::nothingPlayable:
      return t.homeNothingPlayable();
    case LocalOpenNotice::playlistCapped:
      return t.queueLimitReached(kQueueCap);
  }
  return {};
}
}  // namespace

LocalPathsOpener::LocalPathsOpener(Deps deps, QObject* parent)
    : QObject(parent), d_(std::move(deps)) {}

LocalPathsOpener::~LocalPathsOpener() = default;

bool LocalPathsOpener::shuffled() const { return d_.queue && d_.queue->shuffle(); }

void LocalPathsOpener::openLocalPaths(const QStringList& paths) {
  if (paths.isEmpty() || !d_.queue) return;
  auto* job = new LocalOpenJob(paths, d_.services ? d_.services() : LocalOpenServices(), this);
  ++running_;
  // Both handlers below share this slot. It stays empty for a job that yields no rows, and
  // onFinished() then has nothing to settle.
  auto slot = std::make_shared<std::shared_ptr<Question>>();
  connect(job, &LocalOpenJob::notice, this, [this](LocalOpenNotice n) {
    if (d_.show) d_.show(noticeText(n), 2000);
  });
  connect(job, &LocalOpenJob::rows, this,
          [this, slot](const QList<TrackRecord>& rows) { onRows(slot, rows); });
  connect(job, &LocalOpenJob::finished, this, [this, slot, job] {
    job->deleteLater();
    --running_;
    onFinished(slot);
    // Comes last, so that a question this job held up has been put or placed first.
    if (running_ == 0) emit idle();
  });
}

void LocalPathsOpener::onRows(const Slot& slot, const QList<TrackRecord>& rows) {
  if (rows.isEmpty()) return;
  // The job's first rows decide its question, which counts it in jobs until it finishes.
  if (!*slot) {
    // Rows that come while a question is open join it; otherwise they make their own.
    const bool join = asking_ && asking_->asking;
    *slot = join ? asking_ : std::make_shared<Question>();
    (*slot)->jobs++;
    if (!join) {
      asking_ = *slot;
      asking_->pending = rows;
      // An idle player plays the first rows at once; a busy one asks once every row is
      // known, so that the question counts them all.
      if (!d_.busy || !d_.busy()) put(asking_);
      return;
    }
  }
  const std::shared_ptr<Question>& q = *slot;
  // Rows wait while the question is open or held back for shuffle, and follow once it is placed.
  // After a dismissal neither branch applies and they are dropped.
  if (q->asking || (q->answer && !q->placed))
    q->pending += rows;
  else if (q->answer)
    follow(q, rows);
}

void LocalPathsOpener::put(const std::shared_ptr<Question>& q) {
  // Set first, so that onFinished() does not put the same question again.
  q->shown = true;
  PlayChoiceRequest request;
  if (q->pending.size() == 1) {
    // One track: the sheet also offers its subsongs and its album.
    request.title = q->pending.first().displayTitle();
    request.subtitle = q->pending.first().artist.value_or(QString());
    request.track = q->pending.first();
  } else {
    request.title = l10n().statsTrackCount(q->pending.size());
  }
  // The task is not awaited here; ask() holds its own reference to the question and writes the
  // answer into it.
  ask(q, std::move(request));
}

QCoro::Task<void> LocalPathsOpener::ask(std::shared_ptr<Question> q, PlayChoiceRequest request) {
  QPointer<LocalPathsOpener> self(this);
  // Stays empty if asking throws, so a failure counts as a dismissal.
  std::optional<PlayChoice> choice;
  try {
    if (d_.askChoice) {
      QCoro::Task<std::optional<PlayChoice>> asked = d_.askChoice(std::move(request));
      choice = co_await std::move(asked);
    } else {
      choice = PlayChoice::Now;
    }
  } catch (const std::exception& e) {
    logLine(logShell(),
            QStringLiteral("[AppShell] play choice failed: ") + QString::fromUtf8(e.what()));
  }
  // The opener may have been destroyed during the await, and its members are used below.
  if (!self) co_return;
  q->asking = false;
  // Rows of other jobs that come from now on open a question of their own.
  if (asking_ == q) asking_.reset();
  if (choice == PlayChoice::Open) choice.reset();  // not offered here
  q->answer = choice;
  if (!choice) {
    q->pending.clear();  // dismissed: the rows are dropped, later ones too
    co_return;
  }
  // onFinished() does the placing when the last job ends.
  if (shuffled() && q->jobs > 0) co_return;  // placed once every row is there
  place(q);
}

void LocalPathsOpener::place(const std::shared_ptr<Question>& q) {
  q->placed = true;
  const QList<TrackRecord> rows = std::exchange(q->pending, {});
  if (!rows.isEmpty()) {
    if (*q->answer == PlayChoice::Now) {
      d_.queue->startLocalTrackQueue(rows);
      // The new queue is in place before its first entry loads.
      const auto& items = d_.queue->queue().items();
      // Rows that arrive later are added after this entry.
      if (!items.empty()) q->anchor = items.back()->uid;
      q->limitShown = rows.size() > kQueueCap;
    } else {
      follow(q, rows);
    }
  }
  // With jobs still running, onFinished() calls finish() after the last of them.
  if (q->jobs == 0) finish(q);
}

void LocalPathsOpener::follow(const std::shared_ptr<Question>& q, const QList<TrackRecord>& rows) {
  // The second argument is false only for Next. Now comes through here too, for rows that arrive
  // after its queue has started.
  const QueueController::Added a =
      d_.queue->addOpenedTracks(rows, *q->answer != PlayChoice::Next, q->anchor, q->limitShown);
  // An add that reports no last entry leaves the anchor where it was.
  if (a.lastUid) q->anchor = a.lastUid;
  q->added += a.count;
  q->limitShown = q->limitShown || a.capped;
}

void LocalPathsOpener::onFinished(const Slot& slot) {
  const std::shared_ptr<Question> q = *slot;
  if (!q) return;
  // Only the question's last job goes on. If the question is on screen unanswered, no branch
  // applies and ask() places the rows itself, as jobs is then 0.
  if (--q->jobs > 0) return;
  if (q->asking && !q->shown)
    put(q);
  else if (q->answer && !q->placed)
    place(q);
  else if (q->placed)
    finish(q);
}

void LocalPathsOpener::finish(const std::shared_ptr<Question>& q) {
  if (*q->answer != PlayChoice::Now && q->added > 0 && d_.show)
    d_.show(l10n().shellTracksQueued(q->added), 2000);
}
