#pragma once
// The rows of the local files browser: its model (playlist files, folders with their counts
// and pictures, tracks) and the delegate that paints them, with a check mark in selection
// mode and the play button of a folder. Pictures are decoded off the UI thread; the
// delegate only paints what is in memory. GUI thread.

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include "persistence/track_record.h"

class ArtworkListImages;

struct LocalRow {
  enum Kind { Playlist, Folder, Track } kind;
  QString path;    // playlist file; the track's file
  QString prefix;  // folder: relDir + name + "/"
  QString label, second;
  int count = 0;
  TrackRecord track;
  QString key() const;
  // A folder's name on disk (the last segment of its prefix).
  QString folderName() const;
};

class LocalRowsModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;
  QList<LocalRow> rows;
  const QStringList* selection = nullptr;
  bool selecting = false;
  // A picture of the folder by its name on disk (an image file found in it).
  QHash<QString, QString> folderArt;

  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& i, int role) const override;
  void set(QList<LocalRow> r);
  void touch();
};

// The play button of a folder row.
QRect localFolderPlayRect(const QRect& row);

class LocalRowDelegate : public QStyledItemDelegate {
public:
  static constexpr int kRowHeight = 60;
  explicit LocalRowDelegate(QObject* parent);
  ArtworkListImages* images() const { return images_; }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override;

private:
  void paintFolderLead(QPainter& p, const QRectF& lead, const QString& art) const;
  ArtworkListImages* images_;
};
