/*
 * Shows the catalogue's preset packs as a list of cards and turns clicks and keys into install,
 * update, use and uninstall. The tab loads the list into its model, or falls back to a page of
 * installed packs when none arrives. The delegate measures, paints and hit-tests the cards with
 * shared geometry helpers, which have to agree. Install state and progress are not kept here but
 * asked of PresetManager whenever a card is measured, painted or clicked, so its signals only have
 * to trigger a new layout and repaint.
 */
#include "visualizers/preset_packs_tab.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "ui/app_icons.h"
#include "ui/app_menu.h"
#include "ui/app_snack.h"
#include "ui/row_keys.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Margins lie outside the card, between rows, and paddings inside it. Measuring, painting and
// hit-testing all build on these, so a change here moves all three together.
constexpr int kMarginX = 12, kMarginY = 6;
constexpr int kPadL = 16, kPadT = 12, kPadR = 8, kPadB = 12;
constexpr int kButtonH = 36;

// Only the whole pack counts: a "packdir:" source that plays one folder of it does not match.
bool isActive(const PresetPack& p) {
  return PresetManager::instance().activeSource() == QStringLiteral("pack:") + p.slug;
}

// `base` must be sized in points, since pointSizeF() gives -1 for a font set in pixels.
QFont scaled(const QFont& base, double factor, int weight = QFont::Normal) {
  QFont f = base;
  f.setPointSizeF(base.pointSizeF() * factor);
  f.setWeight(QFont::Weight(weight));
  return f;
}

// The lines of a card, top to bottom, each with its font and colour.
struct CardLine {
  QString text;
  QFont font;
  QColor colour;
  // Rows the text may wrap to; the last one is elided.
  int maxLines = 1;
  // Extra pixels below the line, on top of the font's own spacing.
  int gapAfter = 0;
  // Code point of an icon painted before the text; 0 means none and leaves no space for one.
  uint icon = 0;
};

// Both bodyHeight and paint walk this list, so a line added here is measured and drawn alike. It
// depends on the current install state, which is why a card's height can change without a new
// catalogue.
QList<CardLine> cardLines(const PresetPack& p, const QFont& base) {
  const auto& t = l10n();
  const ColorScheme& s = Theme::current();
  auto& m = PresetManager::instance();
  const bool installed = m.isPackInstalled(p.slug);
  QList<CardLine> lines;
  if (p.isDefault && !installed)
    lines.append({t.pmDefaultPackBanner(), scaled(base, 0.85, QFont::DemiBold), s.primary, 1, 4});
  if (m.packNeedsUpdate(p))
    lines.append({t.pmUpdateAvailable(), scaled(base, 0.9, QFont::DemiBold), s.tertiary, 1, 4, 0xE5D5});
  lines.append({p.name, scaled(base, 1.25, QFont::Medium), s.onSurface, 2, 2});
  lines.append({t.pmPresetCount(p.presetCount) + QStringLiteral(" \u00b7 ") + presetBytesText(p.totalBytes),
                scaled(base, 0.9), s.onSurfaceVariant, 1, 0});
  // The plus sign marks textures that would still have to be downloaded. A bundle already there,
  // perhaps through another pack, is listed without it.
  if (p.texturesBytes > 0)
    lines.append({(m.texturesNeedFetch(p) ? QStringLiteral("+ ") : QString()) +
                      t.pmTexturesCount(p.texturesCount) + QStringLiteral(" \u00b7 ") +
                      presetBytesText(p.texturesBytes),
                  scaled(base, 0.9), s.onSurfaceVariant, 1, 0});
  if (p.license && !p.license->isEmpty())
    lines.append({t.pmLicense(*p.license), scaled(base, 0.9), s.onSurfaceVariant, 1, 0});
  if (p.description && !p.description->isEmpty()) {
    // The lines for textures and licence are optional, so the gap goes to whichever line came
    // last. There is one in any case, as the name is always added.
    lines.last().gapAfter = 4;
    lines.append({*p.description, base, s.onSurface, 3, 0});
  }
  return lines;
}

// The wrapped text of a line, at most its line count, the last elided.
QStringList wrap(const CardLine& l, int width) {
  QStringList out;
  const QFontMetrics fm(l.font);
  QTextLayout layout(l.text, l.font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // How much text the line takes is settled only once it has a width, so this comes before its
    // length is read.
    line.setLineWidth(width);
    // The last permitted row takes all the remaining text and elides it. With maxLines 3, two rows
    // are cut by the layout, and the third runs from its start to the end of the text.
    // simplified() turns line breaks in that rest into spaces.
    if (int(out.size()) == l.maxLines - 1) {
      out << fm.elidedText(l.text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    out << l.text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

// 19 is the 15 pixel icon plus a gap of 4, as paint advances it. The room for the check is kept on
// every card, active or not, so choosing a pack does not rewrap its text. A card 400 wide leaves
// 348, or 329 beside an icon.
int textWidth(const QRect& card, const CardLine& l) {
  return card.width() - kPadL - kPadR - (l.icon ? 19 : 0) - 28;  // 28: the active check
}

QRect cardRect(const QRect& item) {
  return item.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
}

// Must add up exactly what paint steps through: the same wrapping, line spacing and gaps.
// Otherwise the text would run into the buttons or leave a hole above them.
int bodyHeight(const QRect& card, const PresetPack& p, const QFont& base) {
  int h = 0;
  for (const CardLine& l : cardLines(p, base))
    h += int(wrap(l, textWidth(card, l)).size()) * QFontMetrics(l.font).lineSpacing() + l.gapAfter;
  return h;
}

QString label(PresetPackDelegate::Action a) {
  const auto& t = l10n();
  switch (a) {
    case PresetPackDelegate::Action::install:
      return t.pmInstall();
    case PresetPackDelegate::Action::update:
      return t.pmUpdate();
    case PresetPackDelegate::Action::use:
      return t.pmUse();
    case PresetPackDelegate::Action::uninstall:
      return t.pmUninstall();
  }
  return {};
}

}  // namespace

// Units are powers of 1024. Gigabytes and megabytes get one decimal, so 1572864 gives "1.5 MB";
// kilobytes are rounded to whole numbers, so 1536 gives "2 KB", and one byte short of a megabyte
// reads "1024 KB".
QString presetBytesText(qint64 n) {
  if (n >= 1073741824) return QString::number(double(n) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
  if (n >= 1048576) return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  if (n >= 1024) return QString::number(std::lround(double(n) / 1024.0)) + QStringLiteral(" KB");
  return QString::number(n) + QStringLiteral(" B");
}

// ---------------------------------------------------------------- model

PresetPackModel::PresetPackModel(QObject* parent) : QAbstractListModel(parent) {}

// Recommended packs come first, then the rest by name without regard to case; equal names keep the
// catalogue's order. The sort works on the method's own copy, before the views are told of a
// reset.
void PresetPackModel::setPacks(QList<PresetPack> packs) {
  std::stable_sort(packs.begin(), packs.end(), [](const PresetPack& a, const PresetPack& b) {
    if (a.isDefault != b.isDefault) return a.isDefault;
    return a.name.toLower() < b.name.toLower();
  });
  beginResetModel();
  packs_ = std::move(packs);
  endResetModel();
}

// A flat list: items have no children, so any valid parent has no rows.
int PresetPackModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(packs_.size());
}

// Generic views and accessibility get only the name. The delegate reads the whole pack through
// pack() instead of through roles.
QVariant PresetPackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= packs_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return packs_[index.row()].name;
  return {};
}

void PresetPackModel::refresh() {
  if (packs_.isEmpty()) return;
  // Card heights follow the state (a banner, an update line): laid out again.
  emit layoutChanged();
}

// ---------------------------------------------------------------- delegate

PresetPackDelegate::PresetPackDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Height is 12 padding, the text, 8 gap, 36 for the buttons and 12 padding, plus 6 of margin above
// and below: the text's height plus 80.
QSize PresetPackDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast is unchecked, so the view must use PresetPackModel directly, with no proxy model
  // between.
  const auto* model = static_cast<const PresetPackModel*>(index.model());
  // Wrapping is measured for at least 280 pixels, so a view that has no width yet does not ask for
  // absurdly tall cards. The height of 1000 has no effect, since only the card's width is used.
  const QRect card = cardRect(QRect(0, 0, std::max(280, option.rect.width()), 1000));
  const int h = kPadT + bodyHeight(card, model->pack(index.row()), option.font) + 8 + kButtonH + kPadB;
  return {option.rect.width(), h + 2 * kMarginY};
}

// The order is the order on screen, and the first usable entry is what Return presses. A pack with
// a progress entry has no actions, so it can be neither clicked nor started again from its card.
QList<PresetPackDelegate::Action> PresetPackDelegate::actionsOf(const PresetPack& pack) {
  auto& m = PresetManager::instance();
  if (m.progress().contains(QStringLiteral("pack:") + pack.slug)) return {};
  if (!m.isPackInstalled(pack.slug)) return {Action::install};
  QList<Action> actions;
  if (m.packNeedsUpdate(pack)) actions << Action::update;
  actions << Action::use << Action::uninstall;
  return actions;
}

// Lays the buttons out from left to right. paint draws these rectangles and editorEvent tests
// clicks against them, so both see the same places.
QList<QPair<PresetPackDelegate::Action, QRect>> PresetPackDelegate::buttonsOf(
    const QRect& card, const PresetPack& pack) const {
  QList<QPair<Action, QRect>> out;
  const QList<Action> actions = actionsOf(pack);
  QFont f;
  f.setWeight(QFont::Medium);
  const QFontMetrics fm(f);
  int x = card.left() + kPadL;
  // QRect::bottom() is the last row inside the rectangle, hence the +1. In a card from 0 to 99 the
  // buttons start at 52 and end at 87, which leaves 12 rows below.
  const int y = card.bottom() - kPadB - kButtonH + 1;
  for (Action a : actions) {
    // The label is drawn centred, so the 40 extra pixels give 20 on each side.
    const int w = fm.horizontalAdvance(label(a)) + 40;
    out.append({a, QRect(x, y, w, kButtonH)});
    x += w + 8;
  }
  return out;
}

// Layers go from back to front: shadow, card, tint, text, then either the progress bar or the
// buttons. The painter is shared with other rows, so its state is saved and restored.
void PresetPackDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const auto* model = static_cast<const PresetPackModel*>(index.model());
  const PresetPack& pack = model->pack(index.row());
  const ColorScheme& s = Theme::current();
  auto& m = PresetManager::instance();
  const QRect card = cardRect(option.rect);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // An elevated card; the recommended pack, not yet installed, tinted.
  p->setPen(Qt::NoPen);
  p->setBrush(withOpacity(Qt::black, 0.18));
  // The shadow is the card's own shape, 1.5 pixels lower; the card drawn over it leaves just the
  // lower edge visible.
  p->drawRoundedRect(QRectF(card).translated(0, 1.5), 12, 12);
  p->setBrush(s.surfaceContainerLow);
  p->drawRoundedRect(QRectF(card), 12, 12);
  if (pack.isDefault && !m.isPackInstalled(pack.slug)) {
    // A scheme may come without a valid primaryContainer; the primary colour then stands in.
    p->setBrush(withOpacity(s.primaryContainer.isValid() ? s.primaryContainer : s.primary, 0.35));
    p->drawRoundedRect(QRectF(card), 12, 12);
  }
  int y = card.top() + kPadT;
  const bool active = isActive(pack);
  for (const CardLine& l : cardLines(pack, option.font)) {
    const QFontMetrics fm(l.font);
    int x = card.left() + kPadL;
    if (l.icon) {
      // Centred on the first row of text. The shift of 19 after it applies to all rows of the
      // line, so wrapped text stays aligned.
      paintVizIcon(*p, QRectF(x, y + (fm.height() - 15) / 2.0, 15, 15), l.icon, l.colour);
      x += 19;
    }
    p->setFont(l.font);
    p->setPen(l.colour);
    const QStringList rows = wrap(l, textWidth(card, l));
    for (const QString& r : rows) {
      // drawText at a point expects the baseline, so the ascent is added to the top of the row.
      p->drawText(QPoint(x, y + fm.ascent()), r);
      // The check follows the first row of the name only. Addresses are compared, not text, so a
      // second row that reads the same gets none.
      if (active && l.text == pack.name && &r == &rows.first())
        AppIcons::paint(*p, QRectF(x + fm.horizontalAdvance(r) + 8, y + (fm.height() - 20) / 2.0, 20, 20),
                        0xE156, s.primary);
      y += fm.lineSpacing();
    }
    y += l.gapAfter;
  }
  const QString key = QStringLiteral("pack:") + pack.slug;
  // The bar takes the place of the buttons inside their height, so a card does not change size for
  // it. actionsOf returns nothing in this state, so there are no hidden buttons to click.
  if (m.progress().contains(key)) {
    const double f = m.progress().value(key);
    // Centred in the button row. The right padding is 8, so another 8 are taken off to match the
    // 16 on the left.
    const QRectF bar(card.left() + kPadL, card.bottom() - kPadB - kButtonH / 2.0 - 2,
                     card.width() - kPadL - kPadR - 8, 4);
    p->setBrush(withOpacity(s.primary, 0.2));
    p->drawRoundedRect(bar, 2, 2);
    p->setBrush(s.primary);
    // installPack starts at 0 and fetching textures reports no share, so 0 means "busy, amount
    // unknown" and gets the running stretch below.
    if (f > 0) {
      p->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * f, bar.height()), 2, 2);
    } else {
      // Indeterminate: a stretch that runs along the bar.
      const double phase = double(QDateTime::currentMSecsSinceEpoch() % 1400) / 1400.0;
      // The stretch is 30% of the bar and its left edge travels the other 70%. On a bar 200 wide
      // it is 60 long and, halfway through the 1400 ms, starts at 70.
      const double w = bar.width() * 0.3;
      p->drawRoundedRect(QRectF(bar.left() + (bar.width() - w) * phase, bar.top(), w, bar.height()), 2, 2);
    }
  } else {
    QFont f = option.font;
    f.setWeight(QFont::Medium);
    p->setFont(f);
    for (const auto& [action, r] : buttonsOf(card, pack)) {
      // Use stays visible on the active pack but is greyed out; editorEvent ignores presses on it.
      const bool disabled = action == Action::use && active;
      // These defaults are what Uninstall ends up with: no fill, just coloured text. The other
      // actions replace both colours.
      QColor fill = Qt::transparent, text = s.primary;
      if (action == Action::update) {
        fill = s.primary;
        text = s.onPrimary;
      } else if (action == Action::install || action == Action::use) {
        fill = s.secondaryContainer;
        text = s.onSecondaryContainer;
      }
      if (disabled) {
        fill = withOpacity(s.onSurface, 0.12);
        text = withOpacity(s.onSurface, 0.38);
      }
      p->setPen(Qt::NoPen);
      p->setBrush(fill);
      p->drawRoundedRect(QRectF(r), kButtonH / 2.0, kButtonH / 2.0);
      p->setPen(text);
      p->drawText(r, Qt::AlignCenter, label(action));
    }
  }
  p->restore();
}

bool PresetPackDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* packs = static_cast<const PresetPackModel*>(model);
  const PresetPack& pack = packs->pack(index.row());
  const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  // Rectangles are computed afresh from the current state, so a release is judged by the buttons
  // the card has now, not by those it was last painted with.
  for (const auto& [a, r] : buttonsOf(cardRect(option.rect), pack)) {
    if (!r.contains(at)) continue;
    // Returning true marks the event as handled although nothing is done.
    if (a == Action::use && isActive(pack)) return true;
    emit action(a, index.row());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- screen

PresetPacksTab::PresetPacksTab(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget(this)),
      spinner_(new Spinner(32, 3.0)),
      list_(new QListView),
      model_(new PresetPackModel(this)),
      delegate_(new PresetPackDelegate(this)),
      offline_(new QWidget) {
  const auto& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(stack_, 1);

  auto* loading = new QWidget;
  auto* ll = new QVBoxLayout(loading);
  ll->addWidget(spinner_, 0, Qt::AlignCenter);
  // Must be added first: reload() shows this page by index 0.
  stack_->addWidget(loading);

  list_->setObjectName(QStringLiteral("packList"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  // Wrapped text makes card heights depend on the width, so items have to be laid out again when
  // the view is resized.
  list_->setResizeMode(QListView::Adjust);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  stack_->addWidget(list_);
  connect(delegate_, &PresetPackDelegate::action, this, &PresetPacksTab::act);
  // A card's keys: Return or Space presses its first button that acts, never Uninstall (it
  // asks nothing); the menu key lists every one of them.
  const auto live = [this](int row) {
    QList<PresetPackDelegate::Action> out;
    // An invalid index or a row that no longer exists yields no actions, and the key then does
    // nothing.
    if (row < 0 || row >= model_->rowCount()) return out;
    const PresetPack pack = model_->pack(row);
    for (PresetPackDelegate::Action a : PresetPackDelegate::actionsOf(pack))
      if (a != PresetPackDelegate::Action::use || !isActive(pack)) out << a;
    return out;
  };
  rowkeys::install(
      list_,
      [this, live](const QModelIndex& i) {
        const auto actions = live(i.row());
        // On the active pack with no update pending, Use is filtered out and Uninstall comes
        // first, so the key does nothing there.
        if (!actions.isEmpty() && actions.first() != PresetPackDelegate::Action::uninstall)
          act(actions.first(), i.row());
      },
      [this, live](const QModelIndex& i) {
        const auto actions = live(i.row());
        if (actions.isEmpty()) return;
        auto* menu = new AppMenu(this);
        // popup() returns at once, so the menu has to outlive this function and deletes itself
        // when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (PresetPackDelegate::Action a : actions)
          menu->addAction(label(a), this, [this, a, row = i.row()] { act(a, row); });
        // A key press carries no pointer position, so the menu opens at the middle of the card.
        menu->popup(list_->viewport()->mapToGlobal(list_->visualRect(i).center()));
      });

  auto* ol = new QVBoxLayout(offline_);
  ol->setContentsMargins(16, 16, 16, 16);
  auto* head = new QHBoxLayout;
  auto* text = new QLabel(t.pmPacksOffline(), offline_);
  text->setTextFormat(Qt::PlainText);
  head->addWidget(text, 1);
  auto* retry = new QPushButton(t.commonRetry(), offline_);
  retry->setObjectName(QStringLiteral("retryButton"));
  connect(retry, &QPushButton::clicked, this, [this] { reload(); });
  head->addWidget(retry);
  ol->addLayout(head);
  offlineRows_ = new QVBoxLayout;
  // The rows have a layout of their own, so showOffline can empty it without touching the heading
  // and the retry button.
  ol->addLayout(offlineRows_);
  ol->addStretch();
  stack_->addWidget(offline_);

  auto& m = PresetManager::instance();
  connect(&m, &PresetManager::changed, this, &PresetPacksTab::managerChanged);
  connect(&m, &PresetManager::progressChanged, this, [this] {
    model_->refresh();
    list_->viewport()->update();
  });
  // Comes last because reload() runs at once up to its first wait and already needs the pages
  // built above.
  reload();
}

PresetPacksTab::~PresetPacksTab() = default;

QCoro::Task<void> PresetPacksTab::reload() {
  QPointer<PresetPacksTab> self(this);
  // Each call takes the next number, and only the latest may touch the page. If Retry is pressed
  // while call 1 still waits, call 2 raises the number and the answer to call 1 is dropped.
  const quint64 generation = ++generation_;
  stack_->setCurrentIndex(0);
  QList<PresetPack> packs;
  try {
    auto fetching = QuavenDb::listPresetPacks();
    packs = co_await std::move(fetching);
  } catch (const std::exception& e) {
    // Only logged: the list stays empty, and a failed request then ends on the offline page just
    // like an empty answer.
    logLine(logVisualizers(), QStringLiteral("[preset] pack list: ") + QString::fromUtf8(e.what()));
  }
  // `self` is tested first, because generation_ is a member and may be read only while the tab
  // exists.
  if (!self || generation != generation_) co_return;
  if (packs.isEmpty()) {
    showOffline();
    co_return;
  }
  model_->setPacks(packs);
  stack_->setCurrentWidget(list_);
  // Done once the list is on screen. The tab may be closed during this wait, so no member is used
  // after it.
  auto remembering = PresetManager::instance().rememberPackNames(packs);
  co_await std::move(remembering);
}

// Builds the rows anew from what is installed each time, so it can be called again whenever that
// changes.
void PresetPacksTab::showOffline() {
  while (QLayoutItem* item = offlineRows_->takeAt(0)) {
    // Deleting a layout item does not delete the widget it holds, so both are deleted, the widget
    // first while the item can still name it.
    delete item->widget();
    delete item;
  }
  const auto& t = l10n();
  for (const auto& pack : PresetManager::instance().installedPacks()) {
    auto* row = new QWidget(offline_);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 4, 0, 4);
    auto* icon = new QLabel(row);
    icon->setPixmap(vizIcon(0xF134, Theme::current().onSurfaceVariant, 22).pixmap(22, 22));
    rl->addWidget(icon);
    auto* name = new QLabel(pack.name, row);
    // QLabel would otherwise guess whether the name is markup and might render it as such.
    name->setTextFormat(Qt::PlainText);
    rl->addWidget(name, 1);
    auto* use = new QPushButton(t.pmUse(), row);
    // The click comes long after the loop variable is gone, so the handler keeps its own copy of
    // the slug.
    const QString slug = pack.slug;
    connect(use, &QPushButton::clicked, this,
            [slug] { PresetManager::instance().applySource(QStringLiteral("pack:") + slug, true); });
    rl->addWidget(use);
    offlineRows_->addWidget(row);
  }
  stack_->setCurrentWidget(offline_);
}

void PresetPacksTab::managerChanged() {
  auto& m = PresetManager::instance();
  // `changed` fires for many reasons while the last error stays set, so the error already shown is
  // remembered and not announced again on every signal.
  if (m.lastInstallError() && m.lastInstallError() != shownError_) {
    shownError_ = m.lastInstallError();
    AppSnack::show(this, l10n().pmInstallFailed());
  }
  model_->refresh();
  list_->viewport()->update();
  // This page lists installed packs, so an install or uninstall makes its rows out of date.
  if (stack_->currentWidget() == offline_) showOffline();
}

void PresetPacksTab::act(PresetPackDelegate::Action action, int row) {
  // The row may come from a menu that was open while the list was reloaded, so it is checked again
  // here.
  if (row < 0 || row >= model_->rowCount()) return;
  // A copy, because the model can be reset while the work started below is still running.
  const PresetPack pack = model_->pack(row);
  auto& m = PresetManager::instance();
  const auto& t = l10n();
  switch (action) {
    case PresetPackDelegate::Action::install:
    case PresetPackDelegate::Action::update:
      // Installing and updating are the same job, as installPack swaps out whatever is there. The
      // message only says that it is queued; a failure shows up later through managerChanged.
      m.enqueueInstall(pack);
      AppSnack::show(this, t.pmInstallQueued());
      break;
    case PresetPackDelegate::Action::use:
      m.applySource(QStringLiteral("pack:") + pack.slug, true);
      break;
    case PresetPackDelegate::Action::uninstall: {
      QPointer<PresetPacksTab> self(this);
      // Tab and pack are passed as parameters because those are copied into the coroutine.
      // Captures would live in the lambda object, which is gone after this statement, while the
      // coroutine may still be waiting.
      [](QPointer<PresetPacksTab> self, PresetPack pack) -> QCoro::Task<void> {
        // No one awaits this task, so errors have to be caught and logged here.
        try {
          auto removing = PresetManager::instance().uninstallPack(pack);
          co_await std::move(removing);
          // The uninstall finishes even if the tab is closed meanwhile; only the message needs the
          // tab.
          if (self) AppSnack::show(self, l10n().pmUninstalled());
        } catch (const std::exception& e) {
          logLine(logVisualizers(),
                  QStringLiteral("[preset] uninstall failed: ") + QString::fromUtf8(e.what()));
        }
      }(self, pack);
      break;
    }
  }
}
