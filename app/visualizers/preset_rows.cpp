/*
 * Draws the rows of a preset browse list and carries out what the user does with them. The
 * delegate asks rowAt_ for the row behind an index each time; a null row stands for the paged
 * list's footer, which has no action. Clicks and keys become the delegate's signals, and
 * wirePresetRows joins the preset ones to the coroutines that play a preset or open its menu.
 * Those coroutines first get a file on disk through localCopy, then go on with its path. The
 * widget may go away while they wait, so they hold it in a QPointer and test it before showing
 * anything.
 */
#include "visualizers/preset_rows.h"

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "ui/app_icons.h"
#include "ui/app_menu.h"
#include "ui/app_snack.h"
#include "ui/paged_list_view.h"
#include "ui/row_paint.h"
#include "ui/title_sweep.h"
#include "ui/theme.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"
#include "ui/row_keys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

constexpr uint kPresetIcon = 0xEEA9, kLocalCopyIcon = 0xF090, kFolderIcon = 0xE1CB,
               kMoreIcon = 0xE5D4;

// A preset without an id, or a manager that is not ready yet, counts as having no local copy.
// paint() asks this for each preset row it draws, so it must stay cheap.
bool hasLocalCopy(const PresetInfo& p) {
  auto& m = PresetManager::instance();
  return p.id && m.ready() && m.isSingleDownloaded(m.singlePathFor(p));
}

// Row actions answer the user: a failure is shown as "Download failed", never thrown out.
QCoro::Task<std::optional<QString>> localCopy(QPointer<QWidget> context, const PresetInfo& p) {
  std::optional<QString> path;
  try {
    auto ensuring = PresetManager::instance().ensurePresetDownloaded(p);
    path = co_await std::move(ensuring);
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[preset] download: ") + QString::fromUtf8(e.what()));
  }
  // An empty result without an exception is reported here too, so callers need only stop on an
  // empty path and must not show a second message.
  if (!path && context) AppSnack::show(context, l10n().pmDownloadFailed());
  co_return path;
}

}  // namespace

// The preset is taken by value: the coroutine's frame then owns it across each wait, while
// localCopy only refers to it. A reference could outlive the row or signal argument it came from.
QCoro::Task<void> playCataloguePreset(QWidget* context, PresetInfo preset) {
  QPointer<QWidget> self(context);
  auto fetching = localCopy(self, preset);
  const std::optional<QString> path = co_await std::move(fetching);
  if (!path) co_return;
  try {
    auto previewing = PresetManager::instance().previewPreset(*path);
    co_await std::move(previewing);
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[preset] preview: ") + QString::fromUtf8(e.what()));
    if (self) AppSnack::show(self, l10n().pmDownloadFailed());
    co_return;
  }
  if (self) AppSnack::show(self, l10n().pmPreviewing(preset.name));
}

QCoro::Task<void> addCataloguePresetToPlaylist(QWidget* context, PresetInfo preset) {
  QPointer<QWidget> self(context);
  auto fetching = localCopy(self, preset);
  const std::optional<QString> path = co_await std::move(fetching);
  // The widget is needed from here on, since the playlist picker opens over it; if it went away
  // during the download, the file stays but nothing is added.
  if (!path || !self) co_return;
  try {
    auto picking = pickPmPlaylist(self);
    const std::optional<QString> id = co_await std::move(picking);
    // No id means that no playlist was picked, so this ends without a message.
    if (!id || !self) co_return;
    auto& m = PresetManager::instance();
    // The path is stored relative to the library root, as relOf gives it. A false result means the
    // playlist already holds the preset, which gets its own message.
    auto adding = m.database().addPmPlaylistItem(
        *id, {.path = m.relOf(*path), .presetId = preset.id, .name = preset.name});
    const bool added = co_await std::move(adding);
    if (self) AppSnack::show(self, added ? l10n().pmAddedToPlaylist() : l10n().pmAlreadyInPlaylist());
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[preset] add to playlist: ") + QString::fromUtf8(e.what()));
    if (self) AppSnack::show(self, l10n().pmDownloadFailed());
  }
}

QCoro::Task<void> downloadCataloguePreset(QWidget* context, PresetInfo preset) {
  QPointer<QWidget> self(context);
  auto fetching = localCopy(self, preset);
  const std::optional<QString> path = co_await std::move(fetching);
  // Only success is announced here; localCopy has already reported a failure.
  if (path && self) AppSnack::show(self, l10n().pmDownloaded());
}

// The menu deletes itself when it closes, so the caller pops it up and must not keep the pointer.
// The actions capture copies of the preset, because the reference may be gone by the time one is
// chosen.
QMenu* cataloguePresetMenu(QWidget* context, const PresetInfo& preset) {
  const auto& t = l10n();
  auto* menu = new AppMenu(context);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> self(context);
  menu->addAction(t.pmPlayNow(), context, [self, preset] {
    if (self) playCataloguePreset(self, preset);
  })->setObjectName(QStringLiteral("play"));
  menu->addAction(t.pmAddToPlaylistTooltip(), context, [self, preset] {
    if (self) addCataloguePresetToPlaylist(self, preset);
  })->setObjectName(QStringLiteral("playlist"));
  // Checked once, when the menu is built: a preset that already has its file gets no download
  // entry.
  if (!hasLocalCopy(preset))
    menu->addAction(t.pmDownloadAction(), context, [self, preset] {
      if (self) downloadCataloguePreset(self, preset);
    })->setObjectName(QStringLiteral("download"));
  return menu;
}

// ---------------------------------------------------------------- delegate

PresetRowDelegate::PresetRowDelegate(RowAt rowAt, LabelOf labelOf, QObject* parent)
    : QStyledItemDelegate(parent), rowAt_(std::move(rowAt)), labelOf_(std::move(labelOf)) {}

QSize PresetRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const PresetBrowseRow* row = rowAt_(index.row());
  // Stretched to the list's width, which may still change.
  return {1, row ? kRowHeight : kPagedFooterHeight + 16};
}

QRect PresetRowDelegate::menuButtonRect(const QRect& row) {
  // QRect::right() is the last pixel inside, hence the + 1. For a row from 0 with width 400,
  // right() is 399, the button starts at 352 and ends at 391, and 8 pixels stay free. Painting and
  // hit testing both use this rectangle, so they agree.
  return {row.right() - 8 - 40 + 1, row.center().y() - 20, 40, 40};
}

// The space for text is taken from the right inwards: first the menu button, then the optional
// label, and the title and subtitle get what is left. Folder rows have neither button nor label.
void PresetRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const PresetBrowseRow* row = rowAt_(index.row());
  if (!row) {
    paintPagedFooter(*p, option.rect);
    return;
  }
  const ColorScheme& s = Theme::current();
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (option.state & QStyle::State_MouseOver) paintRowHover(*p, r);
  if (option.state & QStyle::State_HasFocus)
    p->fillRect(r, withOpacity(s.primary, 0.08));
  const QFont title = fontAt(option.font, option.font.pointSizeF());
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
  // Margin, icon column and gap: text starts 56 pixels in. The folder icon (24 wide at 16) and the
  // preset icon (20 wide at 18) share the same centre, 28.
  const int textLeft = r.left() + 16 + 24 + 16;
  QString subtitle;
  int textRight = r.right() - 16;
  if (row->folder) {
    paintVizIcon(*p, QRectF(r.left() + 16, r.center().y() - 12, 24, 24), kFolderIcon, s.onSurfaceVariant);
    subtitle = l10n().pmPresetCount(int(row->folder->presetCount));
    drawElided(*p, QRect(textLeft, r.top() + 10, textRight - textLeft, 22), row->folder->name,
               title, s.onSurface);
  } else {
    const PresetInfo& info = row->preset;
    const bool local = hasLocalCopy(info);
    paintVizIcon(*p, QRectF(r.left() + 18, r.center().y() - 10, 20, 20),
                 local ? kLocalCopyIcon : kPresetIcon, local ? s.primary : s.onSurfaceVariant);
    const QRect menu = menuButtonRect(r);
    paintRowIconButton(*p, menu, kMoreIcon, s.onSurfaceVariant, 22,
                       (option.state & QStyle::State_MouseOver) &&
                           menu.contains(option.widget ? option.widget->mapFromGlobal(QCursor::pos())
                                                       : QPoint()));
    textRight = menu.left() - 4;
    if (labelOf_) {
      const QString label = labelOf_(info);
      if (!label.isEmpty()) {
        // A little room: the painter's metrics may round a glyph wider than these.
        const int w = QFontMetrics(small).horizontalAdvance(label) + 4;
        drawElided(*p, QRect(textRight - w, r.top(), w, r.height()), label, small, s.onSurfaceVariant,
                   Qt::AlignVCenter | Qt::AlignRight);
        // In a row 400 wide the button starts at 352, so textRight is 348; a label measuring 60
        // makes w 64 and leaves 276, so the title gets 276 - 56 = 220 pixels.
        textRight -= w + 8;
      }
    }
    subtitle = info.author.value_or(QString());
    // Without an author the title takes the full row height; with one it has the 22 pixels from
    // 10, and the subtitle follows at 32.
    const bool two = !subtitle.isEmpty();
    drawRowTitle(*p, option, index,
                 QRect(textLeft, two ? r.top() + 10 : r.top(), textRight - textLeft, two ? 22 : r.height()),
                 info.name, title, s.onSurface);
  }
  if (!subtitle.isEmpty())
    drawElided(*p, QRect(textLeft, r.top() + 32, textRight - textLeft, 18), subtitle, small,
               s.onSurfaceVariant);
  p->restore();
}

bool PresetRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Acts on the release of the left button only, so a press or a right click falls through to the
  // view's other handling.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (me->button() != Qt::LeftButton) return false;
  const PresetBrowseRow* row = rowAt_(index.row());
  if (!row) return false;
  if (row->folder) {
    emit folderOpened(*row->folder);
  } else if (menuButtonRect(option.rect).contains(me->position().toPoint())) {
    emit menuRequested(row->preset, me->globalPosition().toPoint());
  } else {
    emit presetTapped(row->preset);
  }
  return true;
}

// The keyboard's counterpart of a click on the row outside its menu button; an invalid index or
// the footer does nothing.
void PresetRowDelegate::activate(const QModelIndex& index) {
  const PresetBrowseRow* row = index.isValid() ? rowAt_(index.row()) : nullptr;
  if (!row) return;
  if (row->folder)
    emit folderOpened(*row->folder);
  else
    emit presetTapped(row->preset);
}

namespace {

// Enter on the current row does what a tap does; the menu key opens the current preset's
// menu, a right click the menu of the preset under the pointer.
// A right click opens the menu of the row under the pointer (the keys have their own).
class RowMenus : public QObject {
public:
  // The view is the parent, so the filter goes away with it. The delegate is held as a plain
  // pointer and must live as long as the view.
  RowMenus(QAbstractItemView* view, PresetRowDelegate* delegate)
      : QObject(view), view_(view), delegate_(delegate) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ContextMenu) return false;
    auto* ce = static_cast<QContextMenuEvent*>(e);
    // The global position is mapped to the viewport, so the row found is the same whether the view
    // or its viewport received the event. Keyboard requests are swallowed without a menu here, or
    // the menu key would open two.
    if (ce->reason() != QContextMenuEvent::Keyboard)
      openMenu(view_, delegate_, view_->indexAt(view_->viewport()->mapFromGlobal(ce->globalPos())),
               ce->globalPos());
    return true;
  }
  static void openMenu(QAbstractItemView* view, PresetRowDelegate* delegate,
                       const QModelIndex& index, QPoint at) {
    const PresetBrowseRow* row = index.isValid() ? delegate->rowAt(index.row()) : nullptr;
    if (!row || row->folder) return;
    // The key handler passes a null point, as it has no pointer position; the menu then opens at
    // the centre of the row.
    if (at.isNull()) at = view->viewport()->mapToGlobal(view->visualRect(index).center());
    emit delegate->menuRequested(row->preset, at);
  }

private:
  QAbstractItemView* view_;
  PresetRowDelegate* delegate_;
};

}  // namespace

// Call this once for each view: a second call would connect the signals again and play a tapped
// preset twice. folderOpened is not connected here and is left to the caller.
void wirePresetRows(QAbstractItemView* view, PresetRowDelegate* delegate, QWidget* context) {
  QPointer<QWidget> self(context);
  // With context as the receiver, the connection ends when that widget is destroyed. The handler's
  // call copies the preset, so the row's data may change afterwards.
  QObject::connect(delegate, &PresetRowDelegate::presetTapped, context,
                   [self](const PresetInfo& p) { playCataloguePreset(self, p); });
  QObject::connect(delegate, &PresetRowDelegate::menuRequested, context,
                   [self](const PresetInfo& p, const QPoint& at) {
                     if (self) cataloguePresetMenu(self, p)->popup(at);
                   });
  TitleSweep::attach(view, TitleSweep::Rows::Overflowing);
  auto* menus = new RowMenus(view, delegate);
  view->installEventFilter(menus);
  view->viewport()->installEventFilter(menus);
  rowkeys::install(
      view, [delegate](const QModelIndex& i) { delegate->activate(i); },
      [view, delegate](const QModelIndex& i) { RowMenus::openMenu(view, delegate, i, {}); });
}
