/*
 * Builds the shared parts of the catalogue browser pages: a body that shows one state at a time,
 * bars for the count and the play actions, a filter field, a chip row, the geometry of a list or
 * grid, and library marks painted into rows. The widgets hold little state: a page pushes values
 * in through their setters and hears of presses and edits through signals. BrowserGrid instead
 * watches its view and recomputes the cell size whenever the viewport is resized. LibraryToggles
 * keeps a cache that rows fill by asking while they paint; an answer that changes a mark emits
 * changed(), so the owner can repaint.
 */
#include "browse/browser_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <QPainter>
#include <QPointer>

#include "l10n/app_localizations.h"
#include "blocks/library_membership.h"
#include "blocks/library_icons.h"
#include "browse/browser_paging.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "blocks/radio_surprise_buttons.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

constexpr uint kFieldSearchIcon = 0xE567;

// Plain text, because callers pass in strings such as a failure's message, and a "<" in one must
// not be read as markup.
QLabel* centredText(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  l->setContentsMargins(24, 24, 24, 24);
  return l;
}

}  // namespace

// ---------------------------------------------------------------- body

BrowserBody::BrowserBody(QWidget* content, QWidget* parent)
    : QStackedWidget(parent), content_(content) {
  spinner_ = centredSpinner(this);
  addWidget(spinner_);
  error_ = centredText(this);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(browserErrorRed())));
  addWidget(error_);
  empty_ = centredText(this);
  addWidget(empty_);
  // The stack becomes the content's parent, so the content is deleted with the body.
  addWidget(content_);
  showLoading();
}

void BrowserBody::showLoading() { setCurrentWidget(spinner_); }

void BrowserBody::showError(const QString& text) {
  error_->setText(text);
  setCurrentWidget(error_);
}

void BrowserBody::showEmpty(const QString& text) {
  empty_->setText(text);
  setCurrentWidget(empty_);
}

void BrowserBody::showContent() { setCurrentWidget(content_); }

// The order of the tests matters: 0 rows during the first load show the spinner and not the empty
// text, and a failure hides rows that are already there.
void BrowserBody::showPaging(const BrowserPaging& browser, int rows, const QString& emptyText) {
  if (browser.loading())
    showLoading();
  else if (browser.error())
    showError(*browser.error());
  else if (rows == 0)
    showEmpty(emptyText);
  else
    showContent();
}

QString BrowserBody::state() const {
  QWidget* w = currentWidget();
  if (w == spinner_) return QStringLiteral("loading");
  if (w == error_) return QStringLiteral("error");
  if (w == empty_) return QStringLiteral("empty");
  return QStringLiteral("content");
}

// Both labels keep their last text while another page of the stack is shown, so the current widget
// is checked first. Loading and content give an empty string.
QString BrowserBody::shownText() const {
  if (currentWidget() == error_) return error_->text();
  if (currentWidget() == empty_) return empty_->text();
  return {};
}

QString facetInHint(const QString& name) {
  return l10n().localeName() == QLatin1String("de") ? name : name.toLower();
}

// Returned without a parent: the caller must put it into a layout or stack, which then owns it
// together with both widgets.
QWidget* browserColumn(QWidget* top, QWidget* fill) {
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (top) col->addWidget(top);
  col->addWidget(fill, 1);
  return column;
}

QWidget* padded(QWidget* child, const QMargins& margins) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(margins);
  col->addWidget(child);
  return box;
}

// ---------------------------------------------------------------- count and actions

QString browseCountText(qint64 loaded, qint64 total, CountKind kind) {
  // The combined texts take the total first, although they read "loaded / total".
  const AppLocalizations& t = l10n();
  if (total > 0) {
    switch (kind) {
      case CountKind::Songs:
        return t.browseCountSongs(total, loaded);
      case CountKind::Albums:
        return t.browseCountAlbums(total, loaded);
      case CountKind::Artists:
        return t.browseCountArtists(total, loaded);
    }
  }
  // Without a default case the compiler can warn when a new kind is added; Artists leaves the
  // switch for the return below it, so each path yields a text.
  switch (kind) {
    case CountKind::Songs:
      return t.browseLoadedSongs(loaded);
    case CountKind::Albums:
      return t.searchAlbumsCount(loaded);
    case CountKind::Artists:
      break;
  }
  return t.browseLoadedArtists(loaded);
}

BrowseCountBar::BrowseCountBar(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      spinner_(new Spinner(14, 2.0, this)),
      buttons_(new RadioSurpriseButtons(false, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 4, 16, 4);
  row->setSpacing(0);
  label_->setTextFormat(Qt::PlainText);
  QFont f = label_->font();
  f.setPointSizeF(f.pointSizeF() * 0.86);
  label_->setFont(f);
  row->addWidget(label_);
  row->addSpacing(8);
  row->addWidget(spinner_);
  // The stretch takes up the width the spinner gives or needs as it hides and shows, so the
  // buttons stay at the right edge.
  row->addStretch();
  row->addWidget(buttons_);
  spinner_->hide();
}

// Takes the whole state on each call and merges nothing with the call before, so a page has to
// pass all values again on every change.
void BrowseCountBar::set(qint64 loaded, qint64 total, bool loadingMore, CountKind kind,
                         const PlayActions& actions) {
  label_->setText(browseCountText(loaded, total, kind));
  spinner_->setVisible(loadingMore);
  buttons_->setActions(actions);
}

QString BrowseCountBar::text() const { return label_->text(); }

ActionsBar::ActionsBar(QWidget* parent)
    : QWidget(parent), buttons_(new RadioSurpriseButtons(false, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 4);
  row->addStretch();
  row->addWidget(buttons_);
  hide();
}

void ActionsBar::setActions(const PlayActions& actions) {
  buttons_->setActions(actions);
  // Hiding the bar itself, and not just its buttons, also gives back its bottom margin.
  setVisible(actions.playAll || actions.radio || actions.surprise);
}

// ---------------------------------------------------------------- filter field

BrowserFilterField::BrowserFilterField(const QString& hint, QWidget* parent) : QWidget(parent) {
  const ColorScheme& s = Theme::current();
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("browserFilter"));
  box->setFixedHeight(40);
  box->setAttribute(Qt::WA_StyledBackground);
  // The rule is bound to the object name so that the border goes round this box only and not round
  // the label and the edit inside it.
  box->setStyleSheet(QStringLiteral("#browserFilter { border: 1px solid %1; border-radius: 8px; }")
                         .arg(cssColor(s.outline)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 0, 4, 0);
  row->setSpacing(0);
  auto* icon = new QLabel(box);
  icon->setFixedSize(30, 30);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(AppIcons::pixmap(kFieldSearchIcon, s.onSurfaceVariant, 20, devicePixelRatioF()));
  row->addWidget(icon);
  // The clear button reports "" through textChanged already.
  auto* field = new CancelField(
      [this, hint](QWidget* p) {
        edit_ = new QLineEdit(p);
        edit_->setFrame(false);
        edit_->setPlaceholderText(hint);
        edit_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0 4px; }"));
        return edit_;
      },
      {}, 18.0, box);
  row->addWidget(field, 1);
  outer->addWidget(box);
  // edit_ is assigned by the factory above, so this relies on CancelField running it during
  // construction. textChanged also reports changes made by code, which QLineEdit's own textEdited
  // would not.
  connect(edit_, &QLineEdit::textChanged, this, &BrowserFilterField::textEdited);
}

void BrowserFilterField::setHint(const QString& hint) { edit_->setPlaceholderText(hint); }

// ---------------------------------------------------------------- chip axis

ChipAxisRow::ChipAxisRow(const QStringList& values, QWidget* parent)
    : QWidget(parent), values_(values) {
  auto* flow = new FlowLayout(this, 8, 6);
  flow->setContentsMargins(12, 8, 12, 0);
  // "All" sits in front, so chip i stands for values[i - 1]: with the values A and B, chip 2 is B.
  // setCurrent() counts with the same offset.
  const QStringList labels = QStringList{l10n().searchPlaylistSourceAll()} + values;
  for (int i = 0; i < labels.size(); ++i) {
    auto* chip = new Chip(labels.at(i), this);
    chip->setCompact(false);
    const std::optional<QString> value =
        i == 0 ? std::nullopt : std::optional<QString>(values.at(i - 1));
    // A press only reports its value; the marks move when the page answers with setCurrent(). The
    // value is captured by copy, one for each chip.
    connect(chip, &Chip::clicked, this, [this, value] { emit chosen(value); });
    chips_ << chip;
    flow->addWidget(chip);
  }
  setVisible(!values.isEmpty());
  setCurrent(std::nullopt);
}

// A value that matches no chip leaves none selected, "All" included, since "All" is marked only
// when there is no value.
void ChipAxisRow::setCurrent(const std::optional<QString>& value) {
  for (int i = 0; i < chips_.size(); ++i)
    chips_.at(i)->setSelected(i == 0 ? !value : value == values_.at(i - 1));
}

QStringList ChipAxisRow::labels() const {
  QStringList out;
  for (Chip* c : chips_) out << c->label();
  return out;
}

// ---------------------------------------------------------------- grid

BrowserGrid::BrowserGrid(QListView* view)
    : QObject(view), view_(view), grow_(new CellHoverGrow(view, 1.03)) {
  // The viewport's own size: the view's padding and scroll bar take from it.
  view_->viewport()->installEventFilter(this);
}

// An unknown name falls back to the list. mode_ is set first because grid(), small() and
// spacing(), used further down and in layout(), read it.
void BrowserGrid::setMode(const QString& mode) {
  mode_ = mode == QLatin1String("grid") || mode == QLatin1String("grid_small")
              ? mode
              : QStringLiteral("list");
  // A wrapping list: its cells are found by arithmetic when a page paints.
  view_->setViewMode(QListView::ListMode);
  view_->setMovement(QListView::Static);
  view_->setResizeMode(QListView::Adjust);
  // Sizes are uniform only in the grid, where the grid size fixes each cell; in a list the height
  // of a row is left to its delegate.
  view_->setUniformItemSizes(grid());
  view_->setWrapping(grid());
  view_->setFlow(grid() ? QListView::LeftToRight : QListView::TopToBottom);
  // The grid's padding: a scroll area's padding moves its viewport.
  // The grid's padding, less the room kept inside each cell for a card's growth.
  view_->setStyleSheet(grid() ? QStringLiteral("QListView { padding: 0px 0px 12px 8px; }")
                              : QString());
  // Comes after the style sheet, whose padding changes the frame width that layout() reads. The
  // items are then placed again with the new grid size.
  layout();
  view_->doItemsLayout();
}

namespace {
// Holds the growth of the largest card: at scale 1.03, one of 190 by 264 px gains about 3 px on
// each side and 4 px above and below.
constexpr int kGrowRoom = 4;
}

// Shifts the card instead of centring it. With a gap of 12, a cell from 0 to 160 gives a card from
// 4 to 152: 4 px free before it and 8 after, so neighbouring cards still stand 12 apart.
QRectF BrowserGrid::cardRect(const QRect& cell) const {
  const int gap = spacing();
  return QRectF(cell).adjusted(kGrowRoom, kGrowRoom, kGrowRoom - gap, kGrowRoom - gap);
}

double BrowserGrid::cellScale(const QModelIndex& index) const {
  return grid() ? grow_->cellScale(index) : 1.0;
}

// A list needs no new layout on a resize, as its grid size is cleared once by setMode(). Returning
// false lets the viewport handle the event itself too.
bool BrowserGrid::eventFilter(QObject* o, QEvent* e) {
  if (o == view_->viewport() && e->type() == QEvent::Resize && grid()) layout();
  return false;
}

void BrowserGrid::layout() {
  if (!grid()) {
    // An empty size switches the view's grid off, so the rows take their size from the delegate
    // again.
    view_->setGridSize({});
    return;
  }
  const int maxCell = small() ? 120 : 190;
  const double ratio = small() ? 0.8 : 0.72;
  const int gap = spacing();
  // The width the view wraps its cells in: inside its frame (the padding counts as frame on
  // both sides), less a scroll bar's room that it keeps whether the bar shows or not, so a
  // wrap never flips it. Each grid cell holds its card and the gap after it; the columns share
  // that width.
  QScrollBar* bar = view_->verticalScrollBar();
  const int extent = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
  const int width = std::max(1, view_->width() - 2 * view_->frameWidth() - extent - 1);
  // Rounds up so that a card never gets wider than maxCell. For a width of 800 and a gap of 12:
  // 812 / 202 gives 5 columns, a step of 160, a card 148 wide and, at the ratio 0.72, 206 high, so
  // the cell is 160 by 218.
  const int columns = std::max(1, int(std::ceil(double(width + gap) / double(maxCell + gap))));
  // Keeps a card at least 60 px wide. Small cards in 130 px would get two steps of 65; the step
  // stays 68 instead, and the view wraps to one column.
  const int step = std::max(60 + gap, width / columns);
  const QSize size(step, int(std::lround((step - gap) / ratio)) + gap);
  // A new grid size makes the view lay out its items again, which a resize that ends in the same
  // cell size can skip.
  if (view_->gridSize() != size) view_->setGridSize(size);
}

// ---------------------------------------------------------------- library marks

namespace {
// The line breaks keep neighbouring fields apart, so "ab" with "c" differs from "a" with "bc". A
// missing album id and an empty one give the same key.
QString probeKey(const LibraryProbe& p) {
  return p.type + QLatin1Char('\n') + p.refId + QLatin1Char('\n') + p.name + QLatin1Char('\n') +
         p.albumId.value_or(QString());
}
}  // namespace

LibraryButton::Fields playlistLibraryFields(const Playlist& p, int size, int inset) {
  LibraryButton::Fields f;
  f.type = QStringLiteral("playlist");
  f.refId = p.id;
  f.name = p.name;
  f.artist = p.authorName;
  f.artworkUrl = p.coverUrl;
  // A count of 0 and an empty slug leave their fields unset, so neither passes for a real value.
  if (p.trackCount > 0) f.formatExt = QString::number(p.trackCount);
  if (!p.slug.isEmpty()) f.collectionSlug = p.slug;
  f.size = size;
  f.inset = inset;
  return f;
}

LibraryButton::Fields albumLibraryFields(const ArtistAlbum& a, int size, int inset) {
  LibraryButton::Fields f;
  f.type = QStringLiteral("album");
  f.refId = albumLibraryRefId(a.album, a.albumId);
  f.name = a.album;
  // first() must not be called on an empty list, so an album without artists keeps the artist
  // field at its default.
  if (!a.artistNames.isEmpty()) f.artist = a.artistNames.first();
  f.artworkUrl = a.artworkUrl;
  f.formatExt = a.formatExt;
  if (!a.collection.isEmpty()) f.collectionSlug = a.collection;
  f.platformName = a.platform;
  f.albumId = a.albumId;
  f.size = size;
  f.inset = inset;
  return f;
}

LibraryToggles::LibraryToggles(QObject* parent) : QObject(parent) {
  // The database has to exist when this object is built; otherwise the connection is not made and
  // the marks do not follow later changes.
  if (LocalDb* db = LocalDb::instance())
    connect(db, &LocalDb::changed, this, [this] {
      // Read again as the rows paint; the old marks stay until the answers come.
      asked_.clear();
      emit changed();
    });
}

// Called while rows paint, so it never waits: it starts a read when one is due and returns what is
// known by then.
std::optional<bool> LibraryToggles::state(const LibraryButton::Fields& item) {
  if (!LocalDb::instance()) return std::nullopt;
  const LibraryProbe probe =
      LibraryMembership::probeFor(item.type, item.refId, item.name, item.albumId);
  const QString key = probeKey(probe);
  if (!asked_.contains(key)) {
    // Marked before the read starts, so the repaints that come before the answer do not each start
    // another read.
    asked_.insert(key);
    read(key, probe);
  }
  const auto it = known_.constFind(key);
  if (it == known_.cend()) return std::nullopt;
  return *it;
}

// Key and probe are taken by value because the coroutine outlives the caller's variables. The
// guard pointer covers the object being deleted during the wait.
QCoro::Task<void> LibraryToggles::read(QString key, LibraryProbe probe) {
  QPointer<LibraryToggles> self(this);
  try {
    auto asking = LibraryMembership::shared().isInLibrary(probe);
    const bool in = co_await asking;
    if (!self) co_return;
    // For an unknown key the fallback is the opposite of the answer, so a first answer always
    // counts as a change. An answer equal to the stored mark emits nothing; otherwise each
    // database change would bring a second repaint for nothing.
    if (known_.value(key, !in) != in) {
      known_.insert(key, in);
      emit changed();
    }
  } catch (const std::exception& e) {
    // The key stays in asked_, so a failed read is not tried again with each repaint, only after
    // the next database change.
    logLine(logScreens(),
            QStringLiteral("[browse] library mark read failed: ") + QString::fromUtf8(e.what()));
  }
}

RowFace::Button LibraryToggles::button(int id, const LibraryButton::Fields& item) {
  const std::optional<bool> in = state(item);
  const AppLocalizations& t = l10n();
  RowFace::Button b{id, 0, QString()};
  if (!in) {
    b.paint = [](QPainter&, const QRectF&) {};  // its room, nothing shown
    return b;
  }
  // Types other than artist and album, playlists among them, use the track's wording.
  if (item.type == QLatin1String("artist"))
    b.tooltip = *in ? t.libraryRemovedArtist() : t.libraryAddedArtist();
  else if (item.type == QLatin1String("album"))
    b.tooltip = *in ? t.libraryRemovedAlbum() : t.libraryAddedAlbum();
  else
    b.tooltip = *in ? t.libraryRemovedTrack() : t.libraryAddedTrack();
  b.menuText = *in ? t.playerRemoveFromLibrary() : t.trackOptionsAddToLibrary();
  // The paint function is called after this method has returned, so it keeps its own copy of the
  // flag. The colours are read as it paints and so follow a change of theme.
  const bool inLibrary = *in;
  b.paint = [inLibrary](QPainter& p, const QRectF& r) {
    const ColorScheme& s = Theme::current();
    LibraryIcons::paint(p, r, inLibrary ? LibraryIcon::inLibrary : LibraryIcon::addToLibrary,
                        inLibrary ? s.primary : s.onSurfaceVariant);
  };
  return b;
}

void LibraryToggles::toggle(const LibraryButton::Fields& item) {
  const std::optional<bool> in = state(item);
  if (!in || !LocalDb::instance()) return;  // not known yet: a press does nothing
  const LibraryProbe probe =
      LibraryMembership::probeFor(item.type, item.refId, item.name, item.albumId);
  // The probe is built from the same fields as in state(), so this overwrites the very entry the
  // rows read. The next database change has it read again, which replaces the guess if the write
  // did not hold.
  known_.insert(probeKey(probe), !*in);
  emit changed();
  writeLibraryToggle(LocalDb::instance(), item, item.refId, !*in);
}
