#pragma once
// CollectionFolderScreen: one folder of a collection stored as folders: its sub-folders,
// then its files, page by page, as a list or a grid. The filter narrows the rows here (and
// finds deeper folders) or, with "Search subfolders" ticked, searches the sub-tree on the
// server. The bar plays the folder's sub-tree (Play all, Radio, Surprise) and, at the root
// of a "vx_" collection, opens its album browser. Its knowledge lives in a FolderBrowser.
// GUI thread.

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "browse/folder_browser.h"
#include "blocks/catalogue_routes.h"

class BrowserBody;
class BrowserFilterField;
class BrowserGrid;
class PagedListView;
class QCheckBox;
class QLabel;
class RadioSurpriseButtons;
class SongTileActions;
class Spinner;
class ViewModePicker;

// Folder rows (a folder icon, the name, the song count and a chevron; in the grid a folder
// tile) over the song tiles of the files, which a song tile delegate paints and handles.
class FolderRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  FolderRowDelegate(FolderRows* rows, BrowserGrid* grid, QObject* parent = nullptr);
  void setSongDelegate(QAbstractItemDelegate* songs) { songs_ = songs; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
  void folderClicked(const FolderEntry& entry);

private:
  const FolderItem* itemAt(const QModelIndex& index) const;

  FolderRows* rows_;
  BrowserGrid* grid_;
  QAbstractItemDelegate* songs_ = nullptr;
};

class CollectionFolderScreen : public QWidget {
  Q_OBJECT
public:
  CollectionFolderScreen(QString slug, QString title, QString path, const AppContext& app,
                         QWidget* parent = nullptr);

  FolderBrowser* browser() const { return browser_; }
  BrowserBody* body() const { return body_; }
  BrowserFilterField* filter() const { return filter_; }
  QCheckBox* recursiveBox() const { return recursive_; }
  PagedListView* list() const { return list_; }
  RadioSurpriseButtons* playButtons() const { return play_; }
  // The "Browse by album" button (null where there is none).
  QWidget* albumsButton() const { return albumsButton_; }
  ViewModePicker* viewPicker() const { return picker_; }

private:
  void refresh();
  void setViewMode(const QString& mode);
  void openDir(const FolderEntry& entry);

  QString slug_;
  const AppContext& app_;
  SearchClient* client_;
  FolderBrowser* browser_;
  BrowserFilterField* filter_;
  QCheckBox* recursive_;
  BrowserBody* body_;
  PagedListView* list_;
  BrowserGrid* grid_;
  FolderRowDelegate* delegate_;
  SongTileActions* songs_ = nullptr;
  RadioSurpriseButtons* play_;
  Spinner* busy_;
  ViewModePicker* picker_;
  QWidget* albumsButton_ = nullptr;
  QPointer<QWidget> pressedButton_;  // the play button the keys were on while busy
};
