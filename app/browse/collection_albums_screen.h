#pragma once
// CollectionAlbumsScreen: catalogue albums page by page (of one collection, of all, or
// carrying given tags): a title search, Platform and Collection filter chips, the
// collection's chip axis, and a list or a grid (the view mode every album and folder
// browser shares). Each album opens its page or plays at once. Embedded (the song browser's
// "Albums" tab) it has no bar of its own and no chip axis. Its knowledge lives in an
// AlbumBrowser. GUI thread.

#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include "browse/album_browser.h"
#include "blocks/catalogue_routes.h"

class ArtworkListImages;
class BrowseCountBar;
class BrowserBody;
class BrowserFilterField;
class BrowserGrid;
class ChipAxisRow;
class Chip;
class PagedListView;
class ResultRowDelegate;
class ViewModePicker;

// The album grid's cells: artwork over a placeholder with a play disc, the name and, when
// not small, the facts line. Reports a click on the cell or on its play disc.
class AlbumGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  AlbumGridDelegate(PagedRows<ArtistAlbum>* rows, BrowserGrid* grid, bool showCollection,
                    bool playButton, QObject* parent = nullptr);
  void setBusy(const QModelIndex& index, bool busy);
  bool busy(const QModelIndex& index) const { return busy_.contains(QPersistentModelIndex(index)); }
  ArtworkListImages* images() const { return images_; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
  void clicked(const QModelIndex& index, bool play);

private:
  QRectF playRect(const QRect& cell) const;

  PagedRows<ArtistAlbum>* rows_;
  BrowserGrid* grid_;
  bool showCollection_;
  bool playButton_;
  ArtworkListImages* images_;
  QSet<QPersistentModelIndex> busy_;
};

class CollectionAlbumsScreen : public QWidget {
  Q_OBJECT
public:
  // playAlbums false: the rows offer no play of their own (a party's songs-only results).
  CollectionAlbumsScreen(QString title, AlbumScope scope, bool embedded, const AppContext& app,
                         QWidget* parent = nullptr, bool playAlbums = true);

  AlbumBrowser* browser() const { return browser_; }
  BrowserBody* body() const { return body_; }
  BrowserFilterField* filter() const { return filter_; }
  BrowseCountBar* countBar() const { return countBar_; }
  PagedListView* list() const { return list_; }
  ViewModePicker* viewPicker() const { return picker_; }
  ChipAxisRow* chipRow() const { return chips_; }
  // The filter chips shown ("Platform", "Collection" or their values).
  QStringList filterChipLabels() const;

private:
  void refresh();
  void refreshFilterBar();
  void setViewMode(const QString& mode);
  void onRow(const QModelIndex& index, bool play);
  QCoro::Task<void> pick(bool platform);

  const AppContext& app_;
  SearchClient* client_;
  AlbumBrowser* browser_;
  ChipAxisRow* chips_ = nullptr;
  BrowserFilterField* filter_;
  QWidget* filterBar_;
  Chip* platformChip_;
  Chip* collectionChip_;
  BrowserBody* body_;
  BrowseCountBar* countBar_;
  PagedListView* list_;
  BrowserGrid* grid_;
  ResultRowDelegate* listDelegate_;
  AlbumGridDelegate* gridDelegate_;
  ViewModePicker* picker_;
};
