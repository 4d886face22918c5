#pragma once
// The pieces every catalogue browser page shows:
//  - BrowserBody: the body's states in their order of precedence: a spinner while the first
//    page loads, the failure's text in red, an empty text, else the content;
//  - BrowseCountBar: "loaded / total songs" (albums, artists) with a small spinner while the
//    next page loads, and Play all, Radio and Surprise at its end;
//  - ActionsBar: the three buttons alone, absent when no action is;
//  - browserFilterField: the dense filter field with a search icon and a clear button;
//  - LibraryToggles: library marks that list rows paint and toggle (artists, playlists),
//    their reads gathered like the library buttons', kept current with the database.
// GUI thread.

#include <QHash>
#include <QSet>
#include <QStackedWidget>
#include <functional>
#include <optional>

#include "blocks/result_lists.h"
#include "blocks/library_membership.h"
#include "blocks/library_button.h"
#include "blocks/entity_play.h"

class BrowserPaging;
class CellHoverGrow;
class QLabel;
class QLineEdit;
class QListView;
class RadioSurpriseButtons;
class Spinner;

class BrowserBody : public QStackedWidget {
  Q_OBJECT
public:
  explicit BrowserBody(QWidget* content, QWidget* parent = nullptr);

  void showLoading();
  void showError(const QString& text);
  void showEmpty(const QString& text);
  void showContent();
  // The state of a browser whose list holds `rows` rows: loading, its failure, emptyText
  // without a row, else the content.
  void showPaging(const BrowserPaging& browser, int rows, const QString& emptyText);
  // "loading", "error", "empty" or "content".
  QString state() const;
  QString shownText() const;

private:
  QWidget* spinner_;
  QLabel* error_;
  QLabel* empty_;
  QWidget* content_;
};

// A column without margins or spacing: `top` (none: nothing) above `fill`, which takes the
// rest; and a widget inside margins.
QWidget* browserColumn(QWidget* top, QWidget* fill);
QWidget* padded(QWidget* child, const QMargins& margins);

// A facet's name as it stands inside "Filter …": lower-cased, except in German, which
// writes its nouns with a capital.
QString facetInHint(const QString& name);

// The red of a failure's text.
inline QColor browserErrorRed() { return QColor(244, 67, 54); }

enum class CountKind { Songs, Albums, Artists };
// With a total above 0: "12 / 40 songs"; else the loaded count alone: "12 songs".
QString browseCountText(qint64 loaded, qint64 total, CountKind kind);

class BrowseCountBar : public QWidget {
  Q_OBJECT
public:
  explicit BrowseCountBar(QWidget* parent = nullptr);
  void set(qint64 loaded, qint64 total, bool loadingMore, CountKind kind,
           const PlayActions& actions);
  QString text() const;
  RadioSurpriseButtons* buttons() const { return buttons_; }

private:
  QLabel* label_;
  Spinner* spinner_;
  RadioSurpriseButtons* buttons_;
};

class ActionsBar : public QWidget {
  Q_OBJECT
public:
  explicit ActionsBar(QWidget* parent = nullptr);
  void setActions(const PlayActions& actions);
  RadioSurpriseButtons* buttons() const { return buttons_; }

private:
  RadioSurpriseButtons* buttons_;
};

// The filter field of a browser: every edit (and "" from the clear button) is reported.
class BrowserFilterField : public QWidget {
  Q_OBJECT
public:
  BrowserFilterField(const QString& hint, QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return edit_; }
  void setHint(const QString& hint);

signals:
  void textEdited(const QString& text);

private:
  QLineEdit* edit_ = nullptr;
};

// The chip axis of a collection: "All", then one choice chip per value; hidden without
// values. chosen() reports a press (none for "All"), also of the chip already chosen.
class ChipAxisRow : public QWidget {
  Q_OBJECT
public:
  ChipAxisRow(const QStringList& values, QWidget* parent = nullptr);
  void setCurrent(const std::optional<QString>& value);
  QStringList labels() const;

signals:
  void chosen(std::optional<QString> value);

private:
  QList<class Chip*> chips_;
  QStringList values_;
};

// Lays a list view out as a list, or for "grid" and "grid_small" as a wrapping grid of
// cells at most 190 (120) px wide, 12 (8) px apart, 0.72 (0.8) times as wide as high,
// padded 12/4/12/12; it follows the view's width. Delegates read the cell from it, and
// the growth of the cell under the mouse.
class BrowserGrid : public QObject {
  Q_OBJECT
public:
  explicit BrowserGrid(QListView* view);
  CellHoverGrow* hoverGrow() const { return grow_; }
  double cellScale(const QModelIndex& index) const;
  void setMode(const QString& mode);
  const QString& mode() const { return mode_; }
  bool grid() const { return mode_ != QLatin1String("list"); }
  bool small() const { return mode_ == QLatin1String("grid_small"); }
  int spacing() const { return small() ? 8 : 12; }
  // The card inside a grid cell: the cell holds the gap after its card, and the card sits in
  // from the cell's top-left by the room its growth under the mouse takes, so that the view's
  // edge does not cut a grown card of the first row or column.
  QRectF cardRect(const QRect& cell) const;

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void layout();

  QListView* view_;
  CellHoverGrow* grow_;
  QString mode_ = QStringLiteral("list");
};

// The library item of a server playlist: its id, name, author, cover, track count (as text,
// where the library keeps it) and slug.
LibraryButton::Fields playlistLibraryFields(const Playlist& playlist, int size, int inset);
// The library item of an album row: its library reference (the album id, else its title),
// title, first artist, cover, collection, platform and album id.
LibraryButton::Fields albumLibraryFields(const ArtistAlbum& album, int size, int inset);

class LibraryToggles : public QObject {
  Q_OBJECT
public:
  explicit LibraryToggles(QObject* parent = nullptr);

  // None while the first read is on its way.
  std::optional<bool> state(const LibraryButton::Fields& item);
  // The row button that shows the mark (nothing while unknown) and its tooltip.
  RowFace::Button button(int id, const LibraryButton::Fields& item);
  // Adds or removes the item; the mark changes before the database does.
  void toggle(const LibraryButton::Fields& item);

signals:
  void changed();

private:
  QCoro::Task<void> read(QString key, LibraryProbe probe);

  QHash<QString, bool> known_;
  QSet<QString> asked_;
};
