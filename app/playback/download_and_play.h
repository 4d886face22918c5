#pragma once
// DownloadAndPlay: one catalogue record into a local file handed to the player. A copy on
// disk is preferred; otherwise the record is resolved against the catalogue and its file
// downloaded (a single file, an archive member, or the album's archive). A song replaced on
// the server is retried with its replacement (at most kMaxReplacements times in a chain),
// a source answering 404, 403 or 410 is refreshed and retried once; what still fails is
// shown and, when the catalogue should know, reported.
//
// DownloadProgress is the widget-free model of the modal progress the routine shows while
// it works (the shell draws it); its cancel cancels the catalogue's ambient downloads.
//
// One of each per player core; UI thread.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <utility>
#include <vector>

#include "catalogue/search_result.h"
#include "playback/player_services.h"

class DownloadProgress : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Shows a progress with its text key; the returned id closes it (later closes do nothing).
  int open(const QString& labelKey, bool cancelable);
  void close(int id);
  bool shown() const { return !open_.empty(); }
  // The newest progress still open.
  QString labelKey() const;
  bool cancelable() const;
  // The progress's cancel action.
  void cancel();

signals:
  void changed();

private:
  struct Open {
    int id;
    QString labelKey;
    bool cancelable;
  };
  std::vector<Open> open_;
  int nextId_ = 1;
};

// A failure of the download road as a person reads it: a message key of the player core
// with its arguments and how long it shows; an empty key shows nothing (a cancel). `title`
// names the song where the failure names no file of its own. The failure's text is for the
// log only.
struct FailureWords {
  QString key;
  QStringList args;
  int seconds = 3;
};
FailureWords wordedFailure(std::exception_ptr failure, const QString& title);

class DownloadAndPlay : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxReplacements = 2;

  explicit DownloadAndPlay(DownloadProgress* progress, QObject* parent = nullptr);

  QCoro::Task<void> run(SearchResult record, FileReady ready, bool afterSourceRefresh = false,
                        int replacements = 0);

  // The row of an album's rows that stands for current: by title, by song id, else (for a
  // subsong id) by position; throws when none does.
  static SearchResult pickIn(const QList<SearchResult>& rows, const SearchResult& current);

signals:
  void message(const QString& key, const QStringList& args, int seconds);

private:
  // The row of current's album and its file: the album's PSF set, its one container expanded,
  // or its archive unpacked. A member its archive lacks throws ArchiveEntryMissingException.
  static QCoro::Task<std::pair<SearchResult, QString>> albumMember(SearchResult current);

  QPointer<DownloadProgress> progress_;
};
