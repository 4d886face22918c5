#pragma once
// LocalPathsOpener: the shell's one road for files from outside (the command line, a second
// launch, a drop on the window, the play pickers). Paths are resolved on the opening thread
// (sync/local_open). On an idle player the first rows play at once and later ones follow
// them. When something is queued or loaded, the play choice (now, next, at the end) is
// asked once all rows are known; rows of other paths arriving meanwhile join that question,
// and rows still arriving after an answer follow it, kept together in the queue. With
// shuffle on, the rows are placed once all have arrived, so that the order is drawn from
// every row. After next or end, one message says how many were queued.
//
// Owned by the shell (its child); UI thread. The queue controller is not owned.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "persistence/track_record.h"
#include "blocks/play_choice_sheet.h"
#include "sync/local_open.h"

class QueueController;

class LocalPathsOpener : public QObject {
  Q_OBJECT
public:
  struct Deps {
    QueueController* queue = nullptr;
    // The play-choice question (a title, and the track when there is one); none when
    // dismissed.
    std::function<QCoro::Task<std::optional<PlayChoice>>(PlayChoiceRequest)> askChoice;
    // Whether anything is queued or loaded.
    std::function<bool()> busy;
    // A transient message for the given milliseconds.
    std::function<void(const QString& text, int ms)> show;
    std::function<LocalOpenServices()> services;
  };

  explicit LocalPathsOpener(Deps deps, QObject* parent = nullptr);
  ~LocalPathsOpener() override;

  void openLocalPaths(const QStringList& paths);
  // Jobs still resolving.
  int running() const { return running_; }

signals:
  // Every job has finished and every answered question is placed (tests, benchmarks).
  void idle();

private:
  struct Question;
  using Slot = std::shared_ptr<std::shared_ptr<Question>>;
  void onRows(const Slot& slot, const QList<TrackRecord>& rows);
  void onFinished(const Slot& slot);
  void put(const std::shared_ptr<Question>& q);
  QCoro::Task<void> ask(std::shared_ptr<Question> q, PlayChoiceRequest request);
  void place(const std::shared_ptr<Question>& q);
  void follow(const std::shared_ptr<Question>& q, const QList<TrackRecord>& rows);
  void finish(const std::shared_ptr<Question>& q);
  bool shuffled() const;

  Deps d_;
  std::shared_ptr<Question> asking_;
  int running_ = 0;
};
