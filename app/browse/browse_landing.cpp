/*
 * Builds the start page of browsing: a strip of recent searches above a grid of coloured cards
 * that open other pages through the router. The constructor lays out the frame, and two rebuild
 * methods fill it: the strip follows the user settings, the cards follow the controller's tag
 * categories. Both end in placeStops(), which sets the Tab order over chips and cards together, so
 * strip and grid must exist before either runs. The cards paint themselves and work out how dark
 * the shade behind their label has to be.
 */
#include "browse/browse_landing.h"

#include <cmath>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "browse/recent_searches.h"
#include "browse/search_sheets.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "ui/app_icons.h"
#include "ui/chip.h"
#include "ui/focus_order.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace {

// The first three are icon codes. The cell numbers are pixels, kAspect is width divided by height,
// and kCellMax steers the number of columns.
constexpr uint kHistory = 0xE889;
constexpr uint kFiltered = 0xEF4F;
constexpr uint kClearAll = 0xE0B8;
constexpr int kCellMax = 220;
constexpr int kGap = 10;
constexpr double kAspect = 1.9;

// Each style is an icon code with the start and end colour of the gradient. QColor ignores the
// alpha of a plain RGB number, so these colours are opaque.
const CardStyle kCollections{0xE431, QColor(0xFF6231), QColor(0xDC3C10)};
const CardStyle kProductions{0xE02C, QColor(0xE93AA4), QColor(0xB3117A)};
const CardStyle kAlbums{0xE019, QColor(0x14B8A6), QColor(0x0E7490)};
const CardStyle kCharts{0xE24B, QColor(0x6366F1), QColor(0x4338CA)};
const CardStyle kLocalImports{0xE1CB, QColor(0x64748B), QColor(0x334155)};

// Of 255, so about 25 % and 10 % white. Painting and labelShadeAlpha() share them; with separate
// numbers the shade would be worked out for colours that are not drawn.
constexpr int kIconAlpha = 64;
constexpr int kHoverAlpha = 26;

// Mixes top onto an opaque colour by top's alpha: white at 26 of 255 over a channel of 100 gives
// about 116.
QColor over(const QColor& under, const QColor& top) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(under.redF() * (1 - a) + top.redF() * a),
                          float(under.greenF() * (1 - a) + top.greenF() * a),
                          float(under.blueF() * (1 - a) + top.blueF() * a));
}

// The least black cover that keeps white text readable on every colour the label may sit on:
// both ends of the gradient (its lightest points), hovered, and under the icon's tint when
// the icon reaches the label's band.
double labelShadeAlpha(const CardStyle& style, bool underIcon) {
  // Hover is counted in even when the pointer is away, so the shade need not change as it comes
  // and goes.
  QList<QColor> under;
  for (QColor c : {style.start, style.end}) {
    if (underIcon) c = over(c, QColor(255, 255, 255, kIconAlpha));
    under << over(c, QColor(255, 255, 255, kHoverAlpha));
  }
  // alpha is not reset between the colours: each can only raise it, in steps of 0.02, so the
  // result suits the hardest one. Colours that reach the ratio unaided leave it at 0.
  double alpha = 0;
  for (const QColor& c : under)
    while (alpha < 1 && contrastRatio(Qt::white, over(c, QColor::fromRgbF(0, 0, 0, float(alpha)))) < 4.7)
      alpha += 0.02;
  return std::min(alpha, 1.0);
}

}  // namespace

// The table is built on the first call and the match is exact; a category it does not know gets
// the grey-blue style at the end.
CardStyle categoryCardStyle(const QString& category) {
  static const QHash<QString, CardStyle> styles{
      {QStringLiteral("chip"), {0xE322, QColor(0x8A3FFF), QColor(0x6414E8)}},
      {QStringLiteral("group"), {0xF233, QColor(0x2ECC71), QColor(0x159A50)}},
      {QStringLiteral("party"), {0xEA65, QColor(0xFF512F), QColor(0xDD2476)}},
      {QStringLiteral("year"), {0xE916, QColor(0x3D6DFF), QColor(0x2748F0)}},
      {QStringLiteral("production-type"), {0xE574, QColor(0xC239FF), QColor(0x9410D8)}},
      {QStringLiteral("origin"), {0xE80B, QColor(0x00C9A7), QColor(0x00997F)}},
      {QStringLiteral("platform"), {0xE30A, QColor(0x3A6073), QColor(0x16222A)}},
      {QStringLiteral("arcade-board"), {0xE338, QColor(0x00B0FF), QColor(0x0072D6)}},
      {QStringLiteral("publisher"), {0xE0AF, QColor(0xFFB300), QColor(0xF57C00)}},
      {QStringLiteral("developer"), {0xE86F, QColor(0xA0D93B), QColor(0x5FA315)}},
  };
  return styles.value(category, CardStyle{0xE54E, QColor(0x536976), QColor(0x292E49)});
}

// ---------------------------------------------------------------- card

BrowseCard::BrowseCard(const QString& label, const CardStyle& style, std::function<void()> onTap,
                       QWidget* parent)
    : QAbstractButton(parent), label_(label), style_(style), grow_(new HoverGrowMotion(1.03, this)) {
  // The card paints label_ itself; the button's text is set as well because accessibility tools
  // read that. The tooltip gives the full label where the painted one is cut.
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setToolTip(label);
  connect(grow_, &HoverGrowMotion::changed, this, qOverload<>(&QWidget::update));
  // An empty function is not connected, since calling it would throw.
  if (onTap) connect(this, &QAbstractButton::clicked, this, std::move(onTap));
}

double BrowseCard::scale() const { return grow_->current(); }

void BrowseCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn inset by the growth it may take, so a grown card stays inside its cell.
  const QRectF cell = QRectF(rect()).adjusted(4, 2, -4, -2);
  // Scales about the centre. In a cell of 220 px the card is 212 wide, and growth by 1.03 adds
  // about 3.2 px on each side, within the inset of 4.
  const QPointF c = cell.center();
  p.translate(c);
  p.scale(scale(), scale());
  p.translate(-c);
  QPainterPath path;
  path.addRoundedRect(cell, 12, 12);
  QLinearGradient g(cell.topLeft(), cell.bottomRight());
  g.setColorAt(0, style_.start);
  g.setColorAt(1, style_.end);
  p.fillPath(path, g);
  // From here on the icon and the shade are cut at the rounded corners too.
  p.setClipPath(path);
  const QRectF iconRect(cell.right() - 6 - 56, cell.bottom() - 2 - 56, 56, 56);
  AppIcons::paint(p, iconRect, style_.icon, QColor(255, 255, 255, kIconAlpha));
  if (hover_) p.fillPath(path, QColor(255, 255, 255, kHoverAlpha));
  QFont f = font();
  f.setPointSizeF(11.5);
  f.setWeight(QFont::Bold);
  p.setFont(f);
  const QRectF text = cell.adjusted(12, 12, -12, -12);
  // At most two lines: a longer label is cut with an ellipsis.
  const QFontMetrics fm(f);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QString shown = label_;
  // The cut allows 1.8 lines and not 2, because wrapping at words leaves part of a line unused: a
  // text width of 188 px gives 338.
  if (fm.boundingRect(text.toRect(), Qt::TextWordWrap, shown).height() > 2 * fm.height())
    shown = fm.elidedText(shown, Qt::ElideRight, int(text.width() * 1.8));
  // The bright gradients are too light for white text: a shade of the card's own colour
  // sits behind the label and fades out below it.
  const double textBottom = fm.boundingRect(text.toRect(), flags, shown).bottom() + 6;
  // Full shade down to 6 px below the text, then 24 px of fading. With the top at 2 and textBottom
  // at 50 the band is 72 px high, and the middle stop below falls at 48 / 72, about 0.67.
  const QRectF shadeRect(cell.left(), cell.top(), cell.width(), textBottom + 24 - cell.top());
  // The icon's tint counts only where the icon reaches into the band, so wider cards may get a
  // lighter shade.
  const double alpha = labelShadeAlpha(style_, iconRect.intersects(shadeRect));
  QLinearGradient shade(0, cell.top(), 0, shadeRect.bottom());
  // Rounded up, so the conversion to 0..255 does not drop below the alpha worked out.
  const QColor dark(0, 0, 0, int(std::ceil(alpha * 255)));
  shade.setColorAt(0, dark);
  shade.setColorAt((textBottom - cell.top()) / shadeRect.height(), dark);
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(shadeRect, shade);
  p.setPen(Qt::white);
  p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

void BrowseCard::enterEvent(QEnterEvent* e) {
  // Touch never enlarges a card.
  if (e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen)
    return;
  hover_ = true;
  grow_->setHover(true);
}

void BrowseCard::leaveEvent(QEvent*) {
  hover_ = false;
  grow_->setHover(false);
  // The white tint depends on hover_ alone, so a repaint is asked for here and not left to the
  // growth.
  update();
}

// ---------------------------------------------------------------- grid

int CardGrid::columns(int w) const {
  // Rounds w / 230 up in whole numbers: 1000 px give 1229 / 230, so 5 columns of 192 px. At least
  // 1, as a width of 0 would otherwise lead to a division by zero.
  return std::max(1, (w + kGap + kCellMax - 1) / (kCellMax + kGap));
}

// Must use the same sums as resizeEvent(), or the last row would be cut or leave a gap. 12 cards
// at 1000 px make 3 rows of about 101 px and two gaps, 323 in all.
int CardGrid::heightForWidth(int w) const {
  if (cards_.isEmpty()) return 0;
  const int cols = columns(w);
  const double cellW = (w - (cols - 1) * kGap) / double(cols);
  const int rows = int((cards_.size() + cols - 1) / cols);
  return int(rows * (cellW / kAspect) + (rows - 1) * kGap);
}

// Takes over the new cards and disposes of the old ones, so the list must not contain a card that
// is already in the grid.
void CardGrid::setCards(const QList<BrowseCard*>& cards) {
  for (BrowseCard* c : cards_) {
    c->hide();
    c->deleteLater();
  }
  cards_ = cards;
  for (BrowseCard* c : cards_) {
    // setParent() hides a widget, hence the show() after it.
    c->setParent(this);
    c->show();
  }
  updateGeometry();
  // With an unchanged size no resize event would come, so the layout is run directly; the handler
  // does not use its argument.
  resizeEvent(nullptr);
}

void CardGrid::resizeEvent(QResizeEvent*) {
  const int w = width();
  const int cols = columns(w);
  const double cellW = (w - (cols - 1) * kGap) / double(cols);
  const double cellH = cellW / kAspect;
  for (int i = 0; i < cards_.size(); ++i) {
    const int row = i / cols, col = i % cols;
    // Positions are computed from the index in fractions and rounded last, so errors do not add up
    // along a row. With 5 columns of 192 px, card 7 stands in row 1, column 2, at x 404.
    cards_[i]->setGeometry(
        QRectF(col * (cellW + kGap), row * (cellH + kGap), cellW, cellH).toRect());
  }
}

// ---------------------------------------------------------------- landing

BrowseLanding::BrowseLanding(SearchController* controller, const AppContext& app, QWidget* parent)
    : QWidget(parent), controller_(controller), app_(app) {
  const AppLocalizations& t = l10n();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  // Comes after setWidget(), which switches the fill on; the strip below is treated the same way.
  body->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 8, 16, 24);
  col->setSpacing(0);

  recent_ = new QWidget(body);
  auto* recentCol = new QVBoxLayout(recent_);
  recentCol->setContentsMargins(0, 0, 0, 16);
  recentCol->setSpacing(0);
  // The builder also sets recentRow_, so it has to have run before rebuildRecent() is called at
  // the end of this constructor.
  auto* arrows = new HorizontalScrollArrows(
      [this](QWidget* p) {
        auto* rail = new QScrollArea(p);
        rail->setFrameShape(QFrame::NoFrame);
        rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rail->setWidgetResizable(true);
        rail->setFixedHeight(36);
        rail->viewport()->setAutoFillBackground(false);
        auto* strip = new QWidget;
        strip->setAutoFillBackground(false);
        recentRow_ = new QHBoxLayout(strip);
        recentRow_->setContentsMargins(0, 0, 0, 0);
        recentRow_->setSpacing(6);
        rail->setWidget(strip);
        strip->setAutoFillBackground(false);
        return rail;
      },
      0.8, std::nullopt, recent_);
  arrows->setFixedHeight(36);  // the arrows lay out no size of their own
  recentCol->addWidget(arrows);
  col->addWidget(recent_);

  auto* title = new QLabel(t.pmTabBrowse(), body);
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.15);
  tf.setWeight(QFont::Bold);
  title->setFont(tf);
  col->addWidget(title);
  col->addSpacing(12);
  grid_ = new CardGrid(body);
  col->addWidget(grid_);
  col->addSpacing(8);
  auto* hint = new QLabel(t.searchBrowseHint(), body);
  hint->setWordWrap(true);
  QFont hf = hint->font();
  hf.setPointSizeF(hf.pointSizeF() * 0.86);
  hint->setFont(hf);
  hint->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
  col->addWidget(hint);
  col->addStretch();

  // Without settings there is nothing to follow, and the strip stays hidden.
  if (UserSettings* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] {
      rebuildRecent();
      askCategories();
    });
  connect(controller_, &SearchController::changed, this, [this] {
    // The signal also covers other changes of the controller. Comparing the categories keeps the
    // cards, and the focus on them, when these are the same.
    if (controller_->tagCategories() != cardCategories_) rebuildCards();
  });
  rebuildRecent();
  rebuildCards();
  askCategories();
}

void BrowseLanding::askCategories() {
  // Until a list has come in, every showing asks again: a failed first answer would
  // otherwise leave the default cards until the next start.
  if (!controller_->tagCategoriesLoaded()) controller_->loadTagCategories();
}

void BrowseLanding::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  askCategories();
  // The Radio and Surprise its hint points to stand in the collection row.
  controller_->askCollections();
}

void BrowseLanding::rebuildRecent() {
  while (QLayoutItem* item = recentRow_->takeAt(0)) {
    // Gone at once: until deleted, an old chip would still be seen and reached by Tab.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QStringList entries =
      UserSettings::instance() ? UserSettings::instance()->recentSearches() : QStringList();
  // Hidden without entries, though the clear button is still made below.
  recent_->setVisible(!entries.isEmpty());
  QWidget* strip = recentRow_->parentWidget();
  for (const QString& raw : entries) {
    const RecentSearchEntry entry = decodeRecentQuery(raw);
    auto* chip = new Chip(entry.label, strip);
    chip->setIconCode(entry.structured ? kFiltered : kHistory);
    chip->setLabelPointSize(strip->font().pointSizeF() * 0.92);
    // Each chip keeps its own decoded entry, so it restores that search even if the stored list
    // has changed meanwhile.
    connect(chip, &Chip::clicked, this, [this, entry] { controller_->restoreRecent(entry); });
    recentRow_->addWidget(chip);
  }
  auto* clear = new QToolButton(strip);
  clear->setAutoRaise(true);
  clear->setIcon(AppIcons::icon(kClearAll, Theme::current().onSurfaceVariant, 18));
  clear->setToolTip(l10n().searchClearRecent());
  connect(clear, &QToolButton::clicked, this, [] {
    if (UserSettings* s = UserSettings::instance()) s->clearRecentSearches();
  });
  recentRow_->addWidget(clear);
  recentRow_->addStretch();
  placeStops();
}

// The cast leaves out the clear button, and the stretch has no widget.
QStringList BrowseLanding::recentLabels() const {
  QStringList out;
  for (int i = 0; i < recentRow_->count(); ++i)
    if (auto* chip = qobject_cast<Chip*>(recentRow_->itemAt(i)->widget())) out << chip->label();
  return out;
}

void BrowseLanding::rebuildCards() {
  const AppLocalizations& t = l10n();
  // Stored before the cards are made: it is what the changed handler compares with, and a stale
  // list would bring a rebuild on every signal.
  cardCategories_ = controller_->tagCategories();
  QPointer<BrowseLanding> self(this);
  QList<BrowseCard*> cards;
  // A card whose page nobody serves is left out: it would do nothing.
  const auto card = [&](bool served, const QString& label, const CardStyle& style,
                        std::function<void()> tap) {
    // Made without a parent; setCards() gives the cards to the grid. The taps use the router
    // without testing it, relying on the served check made here.
    if (served) cards << new BrowseCard(label, style, std::move(tap));
  };
  const AppContext* app = &app_;
  Router* router = app_.router;
  card(app_.can(Route::FacetValues), t.browseCollections(), kCollections,
       [self, app, router, label = t.browseCollections()] {
         if (self) router->openFacetValues(self, label, std::nullopt, *app);
       });
  card(app_.can(Route::Productions), t.tabProductions(), kProductions, [self, app, router] {
    if (self) router->openProductions(self, *app);
  });
  card(app_.can(Route::AllAlbums), t.statsAlbumsLabel(), kAlbums, [self, app, router] {
    if (self) router->openAllAlbums(self, *app);
  });
  card(app_.can(Route::Charts), t.browseCharts(), kCharts, [self, app, router] {
    if (self) router->openCharts(self, *app);
  });
  card(app_.can(Route::LocalImports), t.storageLocalImports(), kLocalImports, [self, router] {
    if (self) router->openLocalImports(self);
  });
  for (const QString& category : cardCategories_) {
    // This category gets no card, even when the controller lists it.
    if (category == QLatin1String("origin")) continue;
    const QString label = categoryLabel(category);
    // The category goes where the Collections card passes no value, so one page serves both kinds
    // of card.
    card(app_.can(Route::FacetValues), label, categoryCardStyle(category),
         [self, app, router, label, category] {
           if (self) router->openFacetValues(self, label, category, *app);
         });
  }
  grid_->setCards(cards);
  placeStops();
}

void BrowseLanding::placeStops() {
  // The chips and the cards are made again as searches and categories come in: Tab reaches
  // them in reading order where the landing sits, never after the controls below it.
  QList<QWidget*> stops;
  // Chips first, then the clear button; the stretch has no widget and is passed over.
  for (int i = 0; i < recentRow_->count(); ++i)
    if (QWidget* w = recentRow_->itemAt(i)->widget()) stops << w;
  for (BrowseCard* card : grid_->cards()) stops << card;
  focusorder::placeAt(this, stops);
}
