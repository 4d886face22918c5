/*
 * Shows a party's rows in one flat list whose kinds decide how a row is drawn, whether it takes
 * input and what it opens. load fetches the competitions and turns them into rows; PartyDelegate
 * paints the plain kinds itself and passes the rest to a ResultRowDelegate. Clicks and keys meet
 * in activate, which opens a page, toggles a library entry or starts playPlaylist. Both coroutines
 * can outlast the screen, so they check a QPointer after waiting before they touch it.
 */
#include "browse/party_detail_screen.h"

#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

#include "browse/browse_results_screen.h"
#include "browse/browser_widgets.h"
#include "browse/playlist_browsing.h"
#include "browse/playlist_tracks_screen.h"
#include "blocks/result_lists.h"
#include "blocks/catalogue_texts.h"
#include "l10n/app_localizations.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_model.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

// Only a Competition fills playlist; AllYears, Divider and End leave text empty too. The type
// stays outside the unnamed namespace because the header declares it for PagedRows<PartyRow>.
struct PartyRow {
  enum class Kind { AllYears, Divider, NoCompo, Heading, Competition, End };
  Kind kind;
  QString text;
  Playlist playlist;
};

namespace {

constexpr uint kAllYearsIcon = 57470;
constexpr uint kTrophy = 61466;
constexpr uint kPlay = 58574;
// Part ids tie the buttons made in the face to the branches of activate, so they must differ from
// each other and from kRowClick.
constexpr int kCompoPlayPart = 1;
constexpr int kCompoLibraryPart = 2;

// Headings, the divider and the closing space are drawn here; the other rows by the result
// row delegate.
class PartyDelegate : public QStyledItemDelegate {
public:
  PartyDelegate(PagedRows<PartyRow>* rows, ResultRowDelegate* faces, QObject* parent)
      : QStyledItemDelegate(parent), rows_(rows), faces_(faces) {}

  // The heights belong to the margins used in paint: 32 is 16 above and 16 below the text, 20 is
  // 16 above and 4 below. With a line of 16 px a heading is 36 px high. Change both methods
  // together.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const PartyRow* row = rowAt(index);
    if (!row) return {0, 0};
    const int line = QFontMetrics(option.font).height();
    switch (row->kind) {
      case PartyRow::Kind::Divider:
        return {option.rect.width(), 1};
      case PartyRow::Kind::NoCompo:
        return {option.rect.width(), line + 32};
      case PartyRow::Kind::Heading:
        return {option.rect.width(), line + 20};
      case PartyRow::Kind::End:
        return {option.rect.width(), 24};
      default:
        return faces_->sizeHint(option, index);
    }
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const PartyRow* row = rowAt(index);
    if (!row) return;
    const ColorScheme& s = Theme::current();
    const QRect r = option.rect;
    switch (row->kind) {
      case PartyRow::Kind::Divider:
        p->fillRect(r, s.outlineVariant);
        return;
      case PartyRow::Kind::NoCompo:
        drawElided(*p, r.adjusted(16, 16, -16, -16), row->text, option.font, s.onSurfaceVariant);
        return;
      case PartyRow::Kind::Heading: {
        QFont bold = option.font;
        bold.setWeight(QFont::Bold);
        drawElided(*p, r.adjusted(16, 16, -16, -4), row->text, bold, s.onSurface);
        return;
      }
      case PartyRow::Kind::End:
        return;
      default:
        faces_->paint(p, option, index);
    }
  }

  bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const PartyRow* row = rowAt(index);
    // Mouse events on the plain kinds stop here; only rows that have a face are passed on, so only
    // they can report a click.
    if (!row || (row->kind != PartyRow::Kind::AllYears &&
                 row->kind != PartyRow::Kind::Competition))
      return false;
    return faces_->editorEvent(e, m, option, index);
  }

  bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    return faces_->helpEvent(e, v, option, index);
  }

private:
  // Null for an invalid index or one past the end, as may remain after the rows were replaced. The
  // pointer leads into the model, so use it at once and do not keep it.
  const PartyRow* rowAt(const QModelIndex& index) const {
    return index.isValid() && index.row() < rows_->itemCount() ? &rows_->at(index.row()) : nullptr;
  }
  PagedRows<PartyRow>* rows_;
  ResultRowDelegate* faces_;
};

// Only the rows that open something take the keys: the arrows pass over the headings, the
// divider, the empty text and the closing space.
class PartyRows : public PagedRows<PartyRow> {
public:
  using PagedRows::PagedRows;
  // Without flags an item is neither enabled nor selectable, which is what makes key navigation
  // skip it.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid() || index.row() >= itemCount()) return PagedRows::flags(index);
    const PartyRow::Kind kind = at(index.row()).kind;
    return kind == PartyRow::Kind::AllYears || kind == PartyRow::Kind::Competition
               ? PagedRows::flags(index)
               : Qt::NoItemFlags;
  }
};

}  // namespace

// client_ is read from app_, so app_ has to stay declared before it in the class. The screen keeps
// only a reference to app, which must outlive it.
PartyDetailScreen::PartyDetailScreen(QString name, const AppContext& app, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      app_(app),
      client_(app_.catalogue),
      marks_(new LibraryToggles(this)),
      rows_(new PartyRows(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(name_, this));
  list_ = new QListView(this);
  list_->setModel(rows_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  PagedRows<PartyRow>* rows = rows_;
  LibraryToggles* marks = marks_;
  const bool canPlay = app_.play != nullptr;
  auto* faces = new ResultRowDelegate(
      [rows, marks, canPlay](const QModelIndex& i) -> std::optional<RowFace> {
        // No face is given for a stale index, nor further down for the kinds PartyDelegate draws
        // itself.
        if (!i.isValid() || i.row() >= rows->itemCount()) return std::nullopt;
        const PartyRow& row = rows->at(i.row());
        const AppLocalizations& t = l10n();
        RowFace f;
        f.leadPx = 40;
        if (row.kind == PartyRow::Kind::AllYears) {
          f.lead = RowFace::Lead::Avatar;
          f.icon = kAllYearsIcon;
          f.title = t.browseAllYears();
          f.lines.append({t.browseAllYearsSubtitle(), false});
          return f;
        }
        if (row.kind != PartyRow::Kind::Competition) return std::nullopt;
        const Playlist& p = row.playlist;
        f.lead = RowFace::Lead::Icon;
        f.icon = kTrophy;
        f.iconColor = Theme::current().primary;
        f.title = p.name;
        QStringList line{t.browseCompoEntries(p.trackCount)};
        // The author is added only when there is one, so the separator does not trail after the
        // entry count.
        if (p.authorName && !p.authorName->isEmpty()) line << t.playlistByAuthor(*p.authorName);
        f.lines.append({line.join(QStringLiteral("  ·  ")), false});
        // Without a player the play button is left out. The library button keeps its id 2 even
        // when it is then the first one, so activate need not know which buttons are shown.
        if (canPlay) f.buttons.append({kCompoPlayPart, kPlay, t.browsePlayPlaylist()});
        f.buttons.append(marks->button(kCompoLibraryPart, playlistLibraryFields(p, 20, 4)));
        return f;
      },
      list_);
  auto* delegate = new PartyDelegate(rows_, faces, list_);
  list_->setItemDelegate(delegate);
  QPointer<PartyDetailScreen> self(this);
  connect(faces, &ResultRowDelegate::clicked, this, [self](const QModelIndex& i, int part) {
    if (self) self->activate(i.row(), part);
  });
  // Keyboard activation takes the same path as a click on the row, so both open the same page.
  rowkeys::install(
      list_,
      [self](const QModelIndex& i) {
        if (self) self->activate(i.row(), ResultRowDelegate::kRowClick);
      },
      [list = list_, faces](const QModelIndex& i) { showRowButtonsMenu(list, faces, i); });
  // Headings are read by their text, competitions as their faces show them.
  rows_->setItemText([rows, faces = QPointer<ResultRowDelegate>(faces)](int row) {
    const PartyRow& r = rows->at(row);
    if (r.kind != PartyRow::Kind::AllYears && r.kind != PartyRow::Kind::Competition) return r.text;
    // The model belongs to the screen and the faces to the list, so the faces may go first; the
    // QPointer shows that, and the row's plain text is used instead.
    const std::optional<RowFace> face = faces ? faces->faceAt(rows->index(row)) : std::nullopt;
    return face ? spokenFace(*face) : r.text;
  });
  const auto repaint = [this] { list_->viewport()->update(); };
  connect(marks_, &LibraryToggles::changed, this, repaint);
  // Must exist before load() is called: the coroutine runs at once up to its first wait and shows
  // the loading state on body_ before that.
  body_ = new BrowserBody(list_, this);
  col->addWidget(body_, 1);
  load();
}

QCoro::Task<void> PartyDetailScreen::load() {
  QPointer<PartyDetailScreen> self(this);
  body_->showLoading();
  PlaylistListFilters f;
  f.tags = {name_};
  f.tagCategories = {QStringLiteral("party")};
  try {
    auto request = client_->listPlaylists(300, f);
    const QList<Playlist> competitions = co_await request;
    // The screen may have been closed during the wait; from here on members may be used only if it
    // still exists. The catch branch needs the same check.
    if (!self) co_return;
    const AppLocalizations& t = l10n();
    // The first two rows do not depend on the answer. One competition each in 1994 and 1996 gives
    // seven rows: all years, divider, 1996, its competition, 1994, its competition, end. With no
    // competitions there are four: all years, divider, the empty text, end.
    QList<PartyRow> rows{{PartyRow::Kind::AllYears, {}, {}}, {PartyRow::Kind::Divider, {}, {}}};
    if (competitions.isEmpty()) rows.append({PartyRow::Kind::NoCompo, t.browseNoCompo(), {}});
    for (const YearGroup& g : competitionsByYear(competitions)) {
      // The marker for "no year" is only a grouping key, so a translated heading takes its place.
      rows.append({PartyRow::Kind::Heading, g.year == kNoYear ? t.browseOthers() : g.year, {}});
      for (const Playlist& p : g.competitions) rows.append({PartyRow::Kind::Competition, p.name, p});
    }
    rows.append({PartyRow::Kind::End, {}, {}});
    rows_->replaceRows(rows);
    body_->showContent();
  } catch (const std::exception& e) {
    // On a failure the rows are left as they were and the body shows the error instead of the
    // list.
    if (self) body_->showError(catalogueFailureText(e, QStringLiteral("party")));
  }
}

QStringList PartyDetailScreen::rowTexts() const {
  QStringList out;
  // The all-years row stores no text, as its face looks the title up in the current language; the
  // same lookup is made here.
  for (const PartyRow& r : rows_->rows())
    out << (r.kind == PartyRow::Kind::AllYears ? l10n().browseAllYears() : r.text);
  return out;
}

void PartyDetailScreen::activate(int index, int part) {
  // A queued click or a caller may name a row that is gone; such an index does nothing.
  if (index < 0 || index >= rows_->itemCount()) return;
  // A copy, so it stays valid even if the model's rows are replaced while the action runs.
  const PartyRow row = rows_->at(index);
  Navigator* nav = Navigator::of(this);
  if (row.kind == PartyRow::Kind::AllYears) {
    // The same tag and category that load filters by, so both cover the same party. The part is
    // ignored for this row.
    SongScope scope;
    scope.tags = {name_};
    scope.tagCategories = {QStringLiteral("party")};
    if (nav) nav->push(new BrowseResultsScreen(name_, scope, app_, nullptr, false));
    return;
  }
  if (row.kind != PartyRow::Kind::Competition) return;
  // Playing and the library work without a navigator; only opening the playlist needs one. A part
  // other than the two buttons counts as the row.
  if (part == kCompoPlayPart) {
    playPlaylist(row.playlist);
  } else if (part == kCompoLibraryPart) {
    marks_->toggle(playlistLibraryFields(row.playlist, 20, 4));
  } else if (nav) {
    nav->push(new PlaylistTracksScreen(row.playlist, app_, std::nullopt));
  }
}

// The playlist is taken by value because the coroutine keeps its parameters across the wait; a
// reference to the caller's row could dangle by then.
QCoro::Task<void> PartyDetailScreen::playPlaylist(Playlist playlist) {
  QPointer<PartyDetailScreen> self(this);
  if (!app_.play) co_return;
  try {
    auto request = client_->playlistTracks(playlist.id);
    const QList<SearchResult> tracks = co_await request;
    // Screen and player are both checked again after the wait, and an empty playlist leaves the
    // current playback alone.
    if (self && !tracks.isEmpty() && self->app_.play)
      self->app_.play->playRows(tracks, std::nullopt);
  } catch (const std::exception&) {
    // A playlist that does not load plays nothing.
  }
}
