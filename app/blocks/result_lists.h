#pragma once
// The result lists of the search screen and the artist and group pages, as paged list views
// over the controller's models with one delegate for every kind of row. A row is described
// by a RowFace (its leading picture, title with podium and video marks, lines, match badge,
// markers and trailing buttons); the delegate paints faces and reports which part was
// clicked. The album rows' local-copy and library markers come from LibraryMarkers and
// repaint when the database changes. GUI thread.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QPersistentModelIndex>
#include <QRectF>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "blocks/result_models.h"
#include "player/artwork_resolver.h"
#include "blocks/catalogue_routes.h"

class ArtworkListImages;
class PagedListView;
class QPainter;
class QAbstractItemView;

struct RowFace {
  // Avatar: a disc in the primary container colours with the initial text, else the icon.
  enum class Lead { Artwork, Remote, Icon, Avatar };
  Lead lead = Lead::Icon;
  ArtworkRef artwork;  // Artwork
  QString remoteUrl;   // Remote (a network picture; the icon stands in without one)
  uint icon = 0;       // Icon, Avatar, and the stand-in of Remote
  QString initial;     // Avatar
  double initialPt = 0;  // Avatar: the initial's size (0: the row's)
  std::optional<QColor> iconColor;  // Icon: drawn alone in this colour
  bool round = false;  // a circle instead of a rounded square
  int leadPx = 48;

  QString title;
  bool video = false;
  std::optional<CompoPodium> podium;
  struct Line {
    QString text;
    bool italic = false;
  };
  QList<Line> lines;
  QString badge;  // the match reason, when known
  bool localCopy = false;
  bool inLibrary = false;

  struct Button {
    int id;
    uint icon;
    QString tooltip;
    // Drawn instead of the icon when set (a library mark).
    std::function<void(QPainter&, const QRectF&)> paint = {};
    // What the row's menu calls it (the tooltip when empty; neither: not in the menu).
    QString menuText = {};
  };
  QList<Button> buttons;
  QString trailingText;  // before the buttons, small
  bool chevron = true;
};

class ResultRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using FaceOf = std::function<std::optional<RowFace>(const QModelIndex&)>;
  static constexpr int kRowClick = -1;
  // The podium badge beside a title: the delegate opens the podium itself, through the
  // routes of the context it is given (none: the badge opens nothing).
  static constexpr int kPodium = -2;

  explicit ResultRowDelegate(FaceOf faceOf, QObject* parent = nullptr);
  void setPodiumContext(const AppContext* app) { podiumContext_ = app; }
  const AppContext* podiumContext() const { return podiumContext_; }

  // The model's rows are read to screen readers as their faces show them.
  void nameRows(PagedListModel* model);
  std::optional<RowFace> faceAt(const QModelIndex& index) const { return faceOf_(index); }

  // A button shows a spinner while its row works (an album starting to play).
  void setBusy(const QModelIndex& index, bool busy);
  bool busy(const QModelIndex& index) const;

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  ArtworkListImages* images() const { return images_; }
  // Where the row's podium badge was last painted (none before, or without a podium).
  std::optional<QRectF> podiumRect(const QModelIndex& index) const;

signals:
  void clicked(const QModelIndex& index, int part);

private:
  QRect buttonRect(const QRect& row, int i) const;
  int partAt(const QModelIndex& index, const QRect& row, const RowFace& face,
             const QPoint& pos) const;

  FaceOf faceOf_;
  const AppContext* podiumContext_ = nullptr;
  ArtworkListImages* images_;
  QSet<QPersistentModelIndex> busy_;
  // Where each row's podium badge was last painted (it follows the title's width).
  mutable QHash<QPersistentModelIndex, QRectF> podiums_;
};

// The menu key on a list's row: a menu of the row's own buttons (by their menu text, else
// their tooltip) and its podium badge; taking a button's entry reports its click through
// the delegate. Nothing opens for a row with neither.
void showRowButtonsMenu(QAbstractItemView* view, ResultRowDelegate* delegate,
                        const QModelIndex& index);

// What a screen reader reads for a row: its title and lines, as shown.
QString spokenFace(const RowFace& face);

// The artwork an album's rows and cells show.
ArtworkRef albumArtworkRef(const ArtistAlbum& album);

// The faces of each kind of row.
// The artist page's form names the album's platform and collection and its song count.
RowFace albumFace(const ArtistAlbum& album, bool playButton, bool artistForm = false);
RowFace artistFace(const ArtistResult& artist);
RowFace groupFace(const GroupSearchResult& group);
RowFace playlistFace(const Playlist& playlist, bool playButton);
RowFace productionFace(const ProductionSearchRow& row);
RowFace localFace(const LocalMatch& match);
std::optional<QString> matchReasonLabel(const std::optional<QString>& reason);

// The round avatar of entity rows: the initial (bold) or a 20 px icon in the primary
// container colours; and the initial of a name ("?" for none).
void paintAvatar(QPainter& p, const QRectF& rect, const QString& initial, uint icon,
                 double initialPt = 0);
QString avatarInitial(const QString& name);

// The count bar's text of every paged result list.
QString countBarText(qint64 shown, qint64 total, bool lowerBound, bool hasMore);

// A paged list view over a model with the face delegate, the count bar, and emptyText when
// there is nothing (and no page loads). onClick gets the row index and the part clicked.
// Return or Space on the current row clicks the row; the menu key lists what its buttons and
// its podium badge do, for the keys that cannot point at them.
PagedListView* makeResultListView(PagedListModel* model, ResultRowDelegate::FaceOf faceOf,
                                  const QString& emptyText,
                                  std::function<void(const QModelIndex&, int part)> onClick,
                                  QWidget* parent);
// The delegate of a list made by makeResultListView.
ResultRowDelegate* resultDelegateOf(PagedListView* list);

template <typename Row>
PagedListView* makeResultList(PagedRows<Row>* model, std::function<RowFace(const Row&)> face,
                              const QString& emptyText,
                              std::function<void(const Row&, int part, const QModelIndex&)> onClick,
                              QWidget* parent) {
  return makeResultListView(
      model,
      [model, face](const QModelIndex& i) -> std::optional<RowFace> {
        if (!i.isValid() || i.row() >= model->itemCount()) return std::nullopt;
        return face(model->at(i.row()));
      },
      emptyText,
      [model, onClick](const QModelIndex& i, int part) {
        if (i.isValid() && i.row() < model->itemCount()) onClick(model->at(i.row()), part, i);
      },
      parent);
}

// Plays an album from a result row: asks how (the play-choice sheet, with the collection
// and platform as its line), loads the album's tracks in order and starts them as a queue or
// adds them to it. A failure shows "Error: …".
QCoro::Task<void> playAlbumFromList(QPointer<QWidget> context, QString album, QString collection,
                                    std::optional<QString> platform, const AppContext* app);
// The same from the play button of an album row of `list` (made by makeResultList) on `page`:
// the button shows a spinner until the album has started or failed, and a press meanwhile
// does nothing.
QCoro::Task<void> playAlbumRow(QPointer<QWidget> page, PagedListView* list, QModelIndex index,
                               ArtistAlbum album, const AppContext* app);
