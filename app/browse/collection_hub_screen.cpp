/*
 * Builds a collection's landing page once, in the constructor, and then follows its CollectionHub:
 * changed() leads to refresh(), which sets the count, the wait and the error and goes on to the
 * cards and the popular lists. Cards are made anew when their kinds or titles differ, while the
 * artist and track sections are added once and stay. shownCards_ and cardRows_ run in parallel,
 * index by index, and must change together. A click on a card goes through openCard(), which
 * pushes the matching page on the Navigator.
 */
#include "browse/collection_hub_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "browse/artist_results_screen.h"
#include "blocks/browse_glyphs.h"
#include "browse/browse_results_screen.h"
#include "browse/browser_widgets.h"
#include "browse/collection_albums_screen.h"
#include "browse/collection_entity_screens.h"
#include "browse/collection_folder_screen.h"
#include "blocks/result_lists.h"
#include "l10n/app_localizations.h"
#include "blocks/radio_surprise_buttons.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/focus_order.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_model.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

using Card = CollectionHub::Card;

// AllSongs leaves the switch for the last return, which also serves a value outside the enum.
// There is no default label, so a build with switch warnings can point out a kind added later.
uint cardIcon(Card c) {
  switch (c) {
    case Card::Folders:
      return 61585;
    case Card::Albums:
      return 61031;
    case Card::Artists:
      return 58519;
    case Card::Groups:
      return 61659;
    case Card::Countries:
      return 58608;
    case Card::Formats:
      return 984511;
    case Card::AllSongs:
      break;
  }
  return 58244;
}

// One browsing card: a dense row with an avatar, the title, a line and a chevron.
class CardRow : public QAbstractButton {
public:
  // The title is kept as the button's own text, which paintEvent() reads back; the subtitle may be
  // empty and then also makes the row lower.
  CardRow(uint icon, const QString& title, const QString& subtitle, QWidget* parent)
      : QAbstractButton(parent), icon_(icon), subtitle_(subtitle) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Has Qt repaint the row when the mouse enters or leaves; paintEvent() reads underMouse() and
    // would otherwise leave a stale hover.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Both heights hold the 40-pixel avatar, with 4 pixels above it in a row of 48 and 10 in a row
  // of 60. The fixed vertical policy makes the height binding.
  QSize sizeHint() const override { return {240, subtitle_.isEmpty() ? 48 : 60}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::current();
    const QRect r = rect();
    if (underMouse()) paintRowHover(p, r);
    paintAvatar(p, QRectF(16, (r.height() - 40) / 2.0, 40, 40), QString(), icon_);
    AppIcons::paint(p, QRectF(r.right() - 8 - 20, (r.height() - 20) / 2.0, 20, 20), browse_glyphs::kChevronRight,
                    s.onSurfaceVariant);
    const QFont small = fontAt(font(), font().pointSizeF() * 0.86);
    const int textLeft = 16 + 40 + 16;
    // The 40 pixels kept free on the right hold the chevron and a gap. In a row 360 wide the text
    // starts at 72 and may run 248 pixels to 320, and the chevron starts at 331.
    const int width = r.width() - textLeft - 40;
    const int titleH = fontMetrics().height();
    // Includes the 2-pixel gap between the lines, which is taken off again when the subtitle is
    // drawn. With a title 16 high and a subtitle of 14 in a row of 60, subH is 16 and top is 14,
    // so the title starts at 14 and the subtitle at 32, leaving 14 below.
    const int subH = subtitle_.isEmpty() ? 0 : QFontMetrics(small).height() + 2;
    const int top = (r.height() - titleH - subH) / 2;
    drawElided(p, QRect(textLeft, top, width, titleH), text(), font(), s.onSurface);
    if (!subtitle_.isEmpty())
      drawElided(p, QRect(textLeft, top + titleH + 2, width, subH - 2), subtitle_, small,
                 s.onSurfaceVariant);
  }

private:
  uint icon_;
  QString subtitle_;
};

QLabel* heading(const QString& text, const QMargins& pad, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 1.05);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  l->setContentsMargins(pad);
  return l;
}

}  // namespace

// The hub is made first because the retry button connects to it, and started last because
// refresh() needs the widgets built in between. As a child of the screen it goes when the screen
// does.
CollectionHubScreen::CollectionHubScreen(QString slug, QString label, const AppContext& app,
                                         QWidget* parent)
    : QWidget(parent), slug_(slug), label_(label), app_(app), client_(app_.catalogue) {
  const AppLocalizations& t = l10n();
  hub_ = new CollectionHub(client_, slug_, this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new PageBar(label_, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  col->addWidget(scroll, 1);
  // Made without a parent; the scroll area takes ownership in setWidget() below, once the page's
  // layout is filled.
  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* pc = new QVBoxLayout(page);
  pc->setContentsMargins(0, 0, 0, 16);
  pc->setSpacing(0);

  auto* top = new QWidget(page);
  auto* tr = new QHBoxLayout(top);
  tr->setContentsMargins(16, 4, 16, 4);
  count_ = new QLabel(top);
  count_->setTextFormat(Qt::PlainText);
  count_->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  tr->addWidget(count_);
  tr->addStretch();
  play_ = new RadioSurpriseButtons(false, top);
  // The actions hold this guarded pointer instead of this, since rows can arrive after the page
  // has been closed. The player is looked up again at that moment too.
  QPointer<CollectionHubScreen> self(this);
  PlayActions a;
  a.radio = [self] {
    if (!self || !self->app_.play) return;
    self->hub_->radio([self](const QList<SearchResult>& rows) {
      if (self && self->app_.play) self->app_.play->playRows(rows, std::nullopt);
    });
  };
  a.surprise = [self] {
    if (!self) return;
    self->hub_->surprise([self](const SearchResult& row) {
      if (self && self->app_.play) self->app_.play->tapRow(self, row);
    });
  };
  if (!app_.play) a.radio = nullptr;  // the radio needs a list to play
  play_->setActions(a);
  tr->addWidget(play_);
  pc->addWidget(top);

  // The holder, not the Spinner inside it, is what refresh() hides, so its margins go as well and
  // the cards move up.
  spinner_ = new QWidget(page);
  auto* sl = new QVBoxLayout(spinner_);
  sl->setContentsMargins(24, 24, 24, 24);
  sl->addWidget(new Spinner(32, 3.0, spinner_), 0, Qt::AlignCenter);
  pc->addWidget(spinner_);

  errorBox_ = new QWidget(page);
  auto* el = new QVBoxLayout(errorBox_);
  el->setContentsMargins(24, 16, 24, 16);
  el->setSpacing(8);
  error_ = new QLabel(errorBox_);
  // Failure text is shown literally, even if it holds characters that look like markup.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(browserErrorRed())));
  el->addWidget(error_);
  retry_ = new QPushButton(t.commonRetry(), errorBox_);
  retry_->setCursor(Qt::PointingHandCursor);
  connect(retry_, &QPushButton::clicked, hub_, &CollectionHub::retry);
  el->addWidget(retry_, 0, Qt::AlignCenter);
  pc->addWidget(errorBox_);

  // Cards and popular lists each get a holder with a layout of its own, so rebuildCards() can
  // empty one without disturbing the other, and rebuildTops() can count positions from 0.
  auto* cards = new QWidget(page);
  cards_ = new QVBoxLayout(cards);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(0);
  pc->addWidget(cards);
  auto* tops = new QWidget(page);
  tops_ = new QVBoxLayout(tops);
  tops_->setContentsMargins(0, 0, 0, 0);
  tops_->setSpacing(0);
  pc->addWidget(tops);
  pc->addStretch();
  scroll->setWidget(page);
  // Repeated on purpose: QScrollArea::setWidget() switches the page's background filling on.
  page->setAutoFillBackground(false);

  // Connected before start(), which emits changed() before its first request is answered;
  // refresh() therefore runs while this constructor is still active.
  connect(hub_, &CollectionHub::changed, this, &CollectionHubScreen::refresh);
  hub_->start();
  refresh();
}

QStringList CollectionHubScreen::cardTitles() const {
  QStringList out;
  for (const auto& c : shownCards_) out << c.second;
  return out;
}

// While waiting the spinner shows and the error box is hidden, even on a retry; after a failure it
// is the other way round. With neither, the overview has been answered, perhaps without a result,
// and then the count stays empty. The cards are offered in all these states.
void CollectionHubScreen::refresh() {
  const auto& o = hub_->overview();
  count_->setText(o ? l10n().browseLoadedSongs(o->songCount) : QString());
  spinner_->setVisible(hub_->loading());
  errorBox_->setVisible(!hub_->loading() && hub_->error());
  error_->setText(hub_->error().value_or(QString()));
  rebuildCards();
  rebuildTops();
}

void CollectionHubScreen::rebuildCards() {
  const AppLocalizations& t = l10n();
  const QList<Card> kinds = hub_->cards();
  QList<QPair<Card, QString>> next;
  const auto& o = hub_->overview();
  for (Card c : kinds) {
    switch (c) {
      case Card::Folders:
        next.append({c, t.browseFoldersCard()});
        break;
      case Card::Albums:
        next.append({c, t.statsAlbumsLabel()});
        break;
      case Card::Artists:
        next.append({c, t.statsArtistsLabel()});
        break;
      case Card::Groups:
        next.append({c, t.searchCategoryGroup()});
        break;
      case Card::Countries:
        next.append({c, t.browseCountries()});
        break;
      case Card::Formats:
        next.append({c, t.statsByFormat()});
        break;
      case Card::AllSongs:
        next.append({c, t.browseAllSongs()});
        break;
    }
  }
  // Subtitles are left out of the comparison: cards whose subtitle comes from the overview appear
  // only once there is one. Stopping here also spares the rows and their focus when changed() was
  // about the popular lists.
  if (next == shownCards_) return;
  // The card the keys are on is made again: they go to its new self, or to the first card.
  std::optional<Card> focused;
  // Must run before shownCards_ is replaced, as the old rows pair with the old list, and before
  // the rows are hidden, as hiding a focused widget takes its focus away.
  for (int i = 0; i < cardRows_.size(); ++i)
    if (cardRows_.at(i)->hasFocus()) focused = shownCards_.at(i).first;
  shownCards_ = next;
  cardRows_.clear();
  // takeAt() hands the item over to the caller, and deleting it does not delete its widget. The
  // row is hidden at once because deleteLater() leaves it alive until control is back in the event
  // loop.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const auto& [kind, title] : shownCards_) {
    QString subtitle;
    switch (kind) {
      // The overview is read unchecked in these cases: cards() offers Albums, Artists, Groups and
      // Countries only when it exists.
      case Card::Albums:
        subtitle = t.searchAlbumsCount(o->albumCount);
        break;
      case Card::Artists:
        subtitle = t.browseLoadedArtists(o->artistCount);
        break;
      case Card::Groups:
        subtitle = t.browseGroupsCount(o->groupCount);
        break;
      case Card::Countries:
        subtitle = t.browseCountriesCount(o->countries.size());
        break;
      case Card::Formats:
        subtitle = hub_->formatsLine();
        break;
      case Card::AllSongs:
        subtitle = t.browseAllSongsSubtitleAlpha();
        break;
      case Card::Folders:
        break;
    }
    auto* row = new CardRow(cardIcon(kind), title, subtitle, cards_->parentWidget());
    // The kind is copied under a new name because a structured binding cannot be captured directly
    // before C++20.
    connect(row, &QAbstractButton::clicked, this, [this, k = kind] { openCard(k); });
    cards_->addWidget(row);
    cardRows_ << row;
  }
  orderStops();
  if (focused && !cardRows_.isEmpty()) {
    // If the keys were on AllSongs at index 1 of Folders, AllSongs and the new list is Folders,
    // Artists, Albums, AllSongs, they go to index 3. A kind no longer offered leaves the first row
    // as the target.
    QAbstractButton* target = cardRows_.first();
    for (int i = 0; i < shownCards_.size(); ++i)
      if (shownCards_.at(i).first == *focused) target = cardRows_.at(i);
    target->setFocus(Qt::OtherFocusReason);
  }
}

void CollectionHubScreen::rebuildTops() {
  // Each list comes once: its section is added then, the artists' above the tracks'. Nothing
  // shown is made again, so the keys stay where they are.
  const AppLocalizations& t = l10n();
  QWidget* parent = tops_->parentWidget();
  // The chips themselves mark the section as built; an empty list adds nothing and leaves it open
  // for a later changed().
  if (artistChips_.isEmpty() && !hub_->topArtists().isEmpty()) {
    auto* wrap = new QWidget(parent);
    auto* flow = new FlowLayout(wrap, 8, 8);
    flow->setContentsMargins(16, 0, 16, 0);
    for (const PopularArtist& artist : hub_->topArtists()) {
      auto* chip = new Chip(artist.name, wrap);
      chip->setCompact(false);
      // Copies the artist into the handler, since the loop's reference points into a list the hub
      // owns.
      connect(chip, &Chip::clicked, this, [this, artist] {
        if (Navigator* nav = Navigator::of(this))
          nav->push(new ArtistResultsScreen(artist.name, artist.artistId, slug_, app_));
      });
      flow->addWidget(chip);
      artistChips_ << chip;
    }
    // Fixed positions keep the artists on top whichever answer comes first: if the tracks are
    // already at 0 and 1, they move to 2 and 3.
    tops_->insertWidget(0, heading(t.statsTopArtists(), QMargins(16, 16, 16, 8), parent));
    tops_->insertWidget(1, wrap);
  }
  if (!topList_ && !hub_->topTracks().isEmpty()) {
    tops_->addWidget(heading(t.statsTopTracks(), QMargins(16, 16, 16, 0), parent));
    // Owned by the screen, as a Qt view does not take ownership of its model.
    auto* rows = new PagedRows<SearchResult>(this);
    rows->replaceRows(hub_->topTracks());
    topList_ = new QListView(parent);
    topList_->setModel(rows);
    topList_->setFrameShape(QFrame::NoFrame);
    topList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topList_->setSelectionMode(QAbstractItemView::NoSelection);
    topList_->viewport()->setAutoFillBackground(false);
    topList_->setAutoFillBackground(false);
    new SongTileActions(
        topList_,
        [rows](const QModelIndex& i) -> const SearchResult* {
          // Gives a pointer into the model's own rows, or null for an index outside them. The
          // model is filled once, above, so the rows stay put.
          return i.isValid() && i.row() < rows->itemCount() ? &rows->at(i.row()) : nullptr;
        },
        SongTileOptions{}, app_);
    // The list is made as tall as its content, so the page scrolls and not the list; the rows must
    // be in the model by now. Five rows of 56 would give 284.
    topList_->setFixedHeight(rows->itemCount() * SongTileDelegate::listRowHeight(false) + 4);
    tops_->addWidget(topList_);
  }
  orderStops();
}

// Follows the page from top to bottom: cards, artist chips, tracks. The retry button is the anchor
// because it exists from the start and sits just above the cards. Called after either rebuild, so
// topList_ can still be null here.
void CollectionHubScreen::orderStops() {
  // What comes late joins the window's Tab order at its end: it is put back where it shows.
  QList<QWidget*> stops(cardRows_.begin(), cardRows_.end());
  for (Chip* chip : artistChips_) stops << chip;
  stops << topList_;
  focusorder::placeAfter(retry_, stops);
}

// The navigator is looked up first, so no page is created that nobody would take over.
void CollectionHubScreen::openCard(Card card) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const auto& o = hub_->overview();
  QWidget* page = nullptr;
  switch (card) {
    case Card::Folders:
      page = new CollectionFolderScreen(slug_, label_, QString(), app_);
      break;
    case Card::Albums: {
      AlbumScope scope;
      scope.collection = slug_;
      page = new CollectionAlbumsScreen(label_, scope, false, app_);
      break;
    }
    case Card::Artists:
      page = new CollectionArtistsScreen(slug_, label_, std::nullopt, app_);
      break;
    case Card::Groups:
      page = new CollectionGroupsScreen(slug_, label_, app_);
      break;
    case Card::Countries:
      // This page and the formats page are filled from the overview; without one, page stays null
      // and nothing is pushed.
      if (o) page = new CollectionCountriesScreen(slug_, label_, o->countries, app_);
      break;
    case Card::Formats:
      if (o) page = new CollectionFormatsScreen(slug_, label_, o->formats, app_);
      break;
    case Card::AllSongs: {
      SongScope scope;
      scope.collection = slug_;
      page = new BrowseResultsScreen(label_, scope, app_);
      break;
    }
  }
  if (page) nav->push(page);
}
