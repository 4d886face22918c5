#pragma once
// SongTile: how every catalogue list shows a track row (SearchResult) and what a click on
// it does, as a delegate over a model rather than a widget per row.
//
// SongTileDelegate paints the list form (artwork 40 px with the library mark, the title
// with podium and video marks, the subtitle, optionally the collection, then duration,
// rating, "Top n %", the "Play album" button for album-level rows and the options button)
// or the grid form (artwork filling the cell with its marks, title and a second line,
// growing 3 % under the mouse). Artwork is decoded off the UI thread by ArtworkListImages;
// the library marks come from LibraryMarkers. It reports clicks by what was hit.
//
// SongTileActions carries a click out: a matched track is resolved first; an album-level row
// opens its album (openAlbumRows); a container opens its subsong list; anything else plays
// now or asks how to play (the play-choice sheet) and then plays, or queues next or last.
// Options open the track options; "Play album" starts the album's tracks as a queue.
// Everything on the GUI thread; the view owns both.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

#include "catalogue/search_result.h"
#include "blocks/catalogue_routes.h"

class ArtworkListImages;
class CellHoverGrow;
class LibraryMarkers;
class QAbstractItemView;
struct ArtworkRef;

struct SongTileOptions {
  bool grid = false;
  bool compact = false;         // grid form: one text line
  bool showCollection = false;  // list form: a line with the collection's name
  bool openAlbumRows = false;   // album-level rows open their album and get "Play album"
  bool playAlbums = true;       // a row's "Play album" where the context plays (songs only: none)
};

// The row behind a model index (null for a footer or an index of another model).
using SongRowAt = std::function<const SearchResult*(const QModelIndex&)>;

// The artwork reference of a catalogue row.
ArtworkRef songArtworkRef(const SearchResult& row);

class SongTileDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  enum class Hit { None, Row, Options, PlayAlbum, Podium };

  SongTileDelegate(SongRowAt rowAt, SongTileOptions options, QObject* parent = nullptr);

  // Whether the album play button is offered (a list-play handler exists).
  void setPlayAlbumAvailable(bool available) { playAlbum_ = available; }
  void setOptionsAvailable(bool available) { options_ = available; }
  // The growth of the grid's cards under the mouse, from whatever lays the grid out; none:
  // they never grow.
  void setHoverGrow(const CellHoverGrow* grow) { grow_ = grow; }
  bool optionsAvailable() const { return options_; }
  const SongTileOptions& options() const { return opts_; }
  ArtworkListImages* images() const { return images_; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  Hit hitAt(const QModelIndex& index, const QRect& rowRect, const SearchResult& row,
            const QPoint& pos) const;
  static int listRowHeight(bool showCollection) { return showCollection ? 76 : 60; }
  // Where the row's podium badge was last painted (none before, or without a podium).
  std::optional<QRectF> podiumRect(const QModelIndex& index) const;

signals:
  void activated(const QModelIndex& index, Hit hit);

private:
  struct ListGeometry {
    QRect art, mark, text, more, playAlbum, podium;
    int trailingLeft = 0;
  };
  ListGeometry listGeometry(const QRect& rect, const SearchResult& row) const;
  void paintList(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const SearchResult& row) const;
  void paintGrid(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const SearchResult& row) const;
  bool albumPlayShown(const SearchResult& row) const;

  SongRowAt rowAt_;
  SongTileOptions opts_;
  ArtworkListImages* images_;
  LibraryMarkers* markers_;
  bool playAlbum_ = false;
  bool options_ = false;
  const CellHoverGrow* grow_ = nullptr;
  // Where each row's podium badge was last painted (in the list it follows the title).
  mutable QHash<QPersistentModelIndex, QRectF> podiums_;
};

// What a screen reader reads for a song's row or tile: its title and artists, as shown.
QString spokenSong(const SearchResult& row);

class SongTileActions : public QObject {
  Q_OBJECT
public:
  // Binds a view: its delegate becomes a SongTileDelegate over rowAt, repainted when the
  // artwork or the library marks change. The context (its page's) outlives the binding.
  SongTileActions(QAbstractItemView* view, SongRowAt rowAt, SongTileOptions options,
                  const AppContext& app);

  SongTileDelegate* delegate() const { return delegate_; }
  // The click of the row at index, as the delegate reports it.
  void activate(const QModelIndex& index, SongTileDelegate::Hit hit);
  // What the keys do on a row that holds no song (a folder among files).
  void setOtherRowOpen(std::function<void(const QModelIndex&)> open) { otherOpen_ = std::move(open); }

private:
  QCoro::Task<void> tap(SearchResult row);
  QCoro::Task<void> playOrQueue(SearchResult row);
  QCoro::Task<void> playWholeAlbum(SearchResult row);
  void openAlbum(const SearchResult& row);

  QPointer<QAbstractItemView> view_;
  SongRowAt rowAt_;
  SongTileOptions opts_;
  const AppContext& app_;
  SongTileDelegate* delegate_;
  std::function<void(const QModelIndex&)> otherOpen_;
};
