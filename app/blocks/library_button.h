#pragma once
// LibraryButton: the small toggle that catalogue screens put beside an album, an artist, a
// track or a catalogue playlist. It shows whether the thing is in the library (kept current
// through the database's change notifications, its read gathered with every other button's)
// and adds or removes it on a press, changing at once, before the database does; a track is
// first checked by the identity rules (which may refuse it or import it). While its first
// read is pending it takes its room but shows nothing and cannot be pressed. GUI thread.

#include "persistence/library_items.h"

#include <QCoro/QCoroTask>
#include <QToolButton>
#include <functional>

class LocalDb;

class LibraryButton : public QToolButton {
  Q_OBJECT
public:
  struct Fields {
    QString type;  // "track", "album", "artist" or "playlist"
    QString refId;
    QString name;
    std::optional<QString> artist, album, artworkUrl, formatExt, collectionSlug, platformName,
        filename, albumId;
    std::function<QCoro::Task<void>()> onAdded;
    int size = 24;
    int inset = 8;
  };
  explicit LibraryButton(Fields fields, LocalDb* db = nullptr, QWidget* parent = nullptr);

  // Another item for the same button (a recycled row): read again.
  void setItem(const QString& type, const QString& refId);
  bool inLibrary() const { return inLibrary_; }
  bool checking() const { return checking_; }
  QSize sizeHint() const override;

signals:
  void stateChanged();

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QCoro::Task<void> check();
  QCoro::Task<void> toggle();
  void refresh();

  Fields f_;
  LocalDb* db_;
  bool inLibrary_ = false;
  bool checking_ = true;
  quint64 checkGen_ = 0;
};

// Adds the item of a button's fields to the library under ref, or removes it, with its
// record for the account while a token is stored; onAdded is started after an addition.
// Everything is taken by value: the write goes ahead when the caller has gone.
QCoro::Task<void> writeLibraryToggle(LocalDb* db, LibraryButton::Fields fields, QString ref,
                                     bool adding);
