/*
 * Shows the user's imported presets as a list, with one bar for normal use and another for picking
 * presets to delete. Mouse, key and context menu events reach the delegate and the event filter,
 * which pass a row number to the screen's tap, longPress or openMenu; these turn it into a path
 * and call PresetManager. The manager's changed signal leads back to reload(), which fetches the
 * paths, and refresh() then derives the bars, buttons and visible page from the paths, the
 * selection and the editing flag. Work that waits on the manager runs in coroutines, which test a
 * QPointer before touching the screen again.
 */
#include "visualizers/preset_imports_screen.h"

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/picker_memory.h"
#include "platform/app_log.h"
#include "platform/file_pickers.h"
#include "ui/app_menu.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/page_bar.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kLongPressMs = 500;
constexpr uint kImportIcon = 0xEEA9, kImportMenuIcon = 0xE5D4;

QToolButton* barButton(QWidget* parent, uint icon, const QString& tip, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoRaise(true);
  b->setIcon(vizIcon(icon, Theme::current().onSurface, 22));
  b->setIconSize(QSize(22, 22));
  b->setMinimumSize(40, 40);
  b->setToolTip(tip);
  return b;
}

// A 40 px square that ends 8 px before the row's right edge. QRect::right() is the last pixel
// inside, hence the + 1: a row from 0 to 399 gives a button from 352 to 391. Painting and hit
// testing share this function, so the drawn button and the clickable one stay the same.
QRect importMenuRect(const QRect& row) { return {row.right() - 48 + 1, row.center().y() - 20, 40, 40}; }

// A row: the preset icon (a check box while editing), the name, the menu button.
class ImportRowDelegate : public QStyledItemDelegate {
public:
  explicit ImportRowDelegate(UserImportsScreen* screen)
      : QStyledItemDelegate(screen), screen_(screen) {
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    QObject::connect(&longPress_, &QTimer::timeout, screen, [this] {
      // Set before the screen acts, so that the release which ends this press is swallowed in
      // editorEvent. Otherwise it would tap the row in the new editing mode and unselect it again.
      held_ = true;
      screen_->longPress(pressed_);
    });
  }
  // The rows take the list's width: no sideways scrolling after the window narrows.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, 52}; }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const ColorScheme& s = Theme::current();
    const QRect r = o.rect;
    const QString path = index.data().toString();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & QStyle::State_MouseOver) paintRowHover(*p, r);
    if (o.state & QStyle::State_HasFocus) p->fillRect(r, withOpacity(s.primary, 0.08));
    const QRectF icon(r.left() + 18, r.center().y() - 10, 20, 20);
    if (screen_->editing()) {
      // The selection is kept by path, not by row, so the check marks stay with their presets when
      // the list is reloaded.
      const bool on = screen_->selected().contains(path);
      paintVizIcon(*p, icon, on ? 0xE834 : 0xE835, on ? s.primary : s.onSurfaceVariant);
    } else {
      paintVizIcon(*p, icon, kImportIcon, s.onSurfaceVariant);
    }
    int right = r.right() - 16;
    if (!screen_->editing()) {
      const QRect menu = importMenuRect(r);
      paintRowIconButton(*p, menu, kImportMenuIcon, s.onSurfaceVariant, 22, false);
      // The name ends 4 px before the menu button: in a row from 0 to 399 it runs from 56 to 348.
      // While editing there is no button and it may reach 16 px from the edge.
      right = menu.left() - 4;
    }
    const int left = r.left() + 56;
    drawElided(*p, QRect(left, r.top(), right - left, r.height()), preset_paths::presetTitle(path),
               fontAt(o.font, o.font.pointSizeF()), s.onSurface);
    p->restore();
  }
  bool editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& o,
                   const QModelIndex& index) override {
    if (e->type() == QEvent::MouseButtonPress) {
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      pressed_ = index.row();
      held_ = false;
      // While editing, a press starts no timer: a long press would replace the selection built so
      // far.
      if (!screen_->editing()) longPress_.start();
      return false;
    }
    if (e->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton) return false;
    longPress_.stop();
    // A release after a long press, or on another row than the press, does nothing: pressed on row
    // 3 and let go on row 4, neither is tapped.
    if (held_ || index.row() != pressed_) return true;
    // The button is drawn only outside editing, so while editing a click in that area counts as a
    // tap on the row.
    if (!screen_->editing() && importMenuRect(o.rect).contains(me->position().toPoint()))
      screen_->openMenu(index.row(), me->globalPosition().toPoint());
    else
      screen_->tap(index.row());
    return true;
  }

private:
  UserImportsScreen* screen_;
  QTimer longPress_;
  // -1 until the first press; UserImportsScreen::longPress rejects it like other rows out of
  // range.
  int pressed_ = -1;
  bool held_ = false;
};

// Enter or Space on the current row taps it; the menu key opens the current row's menu, a
// right click the menu of the row under the pointer.
class ImportKeys : public QObject {
public:
  explicit ImportKeys(UserImportsScreen* screen) : QObject(screen), screen_(screen) {}
  // Installed on both the list and its viewport, since key events go to the focused list while
  // mouse context menu events arrive at the viewport. For that reason positions are taken from the
  // global point and not from the event's local one.
  bool eventFilter(QObject*, QEvent* e) override {
    QListView* list = screen_->list();
    if (e->type() == QEvent::ContextMenu) {
      auto* ce = static_cast<QContextMenuEvent*>(e);
      const bool keyboard = ce->reason() == QContextMenuEvent::Keyboard;
      const QModelIndex at =
          keyboard ? list->currentIndex() : list->indexAt(list->viewport()->mapFromGlobal(ce->globalPos()));
      if (at.isValid() && !screen_->editing())
        screen_->openMenu(at.row(), keyboard ? list->viewport()->mapToGlobal(list->visualRect(at).center())
                                             : ce->globalPos());
      // Consumed even when no row was hit or editing is on, so that no default context menu
      // handling follows.
      return true;
    }
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
    const QModelIndex at = list->currentIndex();
    if (at.isValid()) screen_->tap(at.row());
    return true;
  }

private:
  UserImportsScreen* screen_;
};

}  // namespace

QCoro::Task<void> importPresetFilesFromPicker(QWidget* context) {
  // The widget may be closed while the files are copied. The import still runs to its end, and
  // only the message at the bottom depends on this pointer.
  QPointer<QWidget> self(context);
  const QStringList paths = FilePickers::openFiles(
      context, PickerMemory::startDir(PickerSlot::presets).value_or(QString()),
      QStringLiteral("Milkdrop (*.milk)"));
  // Remembered before the import starts, so the chooser opens in this folder next time even if the
  // copy fails.
  if (!paths.isEmpty()) PickerMemory::rememberFile(PickerSlot::presets, paths.first());
  if (paths.isEmpty()) co_return;
  int n = 0;
  try {
    auto importing = PresetManager::instance().importMilkFiles(paths);
    n = co_await std::move(importing);
  } catch (const std::exception& e) {
    // The error stops here: the caller gets a normally finished task and the user sees no count.
    logLine(logVisualizers(), QStringLiteral("[preset] import: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  if (self) AppSnack::show(self, l10n().pmImported(n));
}

UserImportsScreen::UserImportsScreen(QWidget* parent)
    : QWidget(parent),
      bar_(new PageBar(l10n().pmSourceImports(), this)),
      editBar_(new QWidget(this)),
      bars_(new QStackedWidget(this)),
      body_(new QStackedWidget(this)),
      list_(new QListView(this)),
      model_(new QStringListModel(this)) {
  const auto& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(bars_);
  lay->addWidget(body_, 1);

  edit_ = barButton(bar_, 0xE3C9, t.queueEdit(), "edit");
  use_ = barButton(bar_, 0xE037, t.pmUse(), "use");
  bar_->addAction(edit_);
  bar_->addAction(use_);
  bars_->addWidget(bar_);

  auto* el = new QHBoxLayout(editBar_);
  el->setContentsMargins(4, 4, 8, 4);
  done_ = barButton(editBar_, 0xE16A, t.queueEditDone(), "done");
  el->addWidget(done_);
  editTitle_ = new QLabel(editBar_);
  editTitle_->setTextFormat(Qt::PlainText);
  QFont tf = editTitle_->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.2);
  tf.setWeight(QFont::Medium);
  editTitle_->setFont(tf);
  el->addWidget(editTitle_, 1);
  selectAll_ = barButton(editBar_, 0xE834, t.pmSelectAll(), "selectAll");
  delete_ = barButton(editBar_, 0xE872, t.commonDelete(), "delete");
  el->addWidget(selectAll_);
  el->addWidget(delete_);
  bars_->addWidget(editBar_);
  // Keeps the bars from growing in height; the spare room goes to the body, which has the stretch
  // factor.
  bars_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  none_ = new QLabel(t.searchNoResults(), body_);
  none_->setAlignment(Qt::AlignCenter);
  body_->addWidget(none_);
  list_->setObjectName(QStringLiteral("importList"));
  list_->setModel(model_);
  list_->setItemDelegate(new ImportRowDelegate(this));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, the viewport gets no move events while no button is held, and the hover
  // background would not follow the pointer.
  list_->setMouseTracking(true);
  // Valid because the delegate's sizeHint is the same for each row; rows of varying height would
  // need this turned off.
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view's own selection is off because selected_ holds the choice. The current index still
  // works and is what the keys act on.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  auto* keys = new ImportKeys(this);
  list_->installEventFilter(keys);
  list_->viewport()->installEventFilter(keys);
  body_->addWidget(list_);

  connect(edit_, &QToolButton::clicked, this, [this] { setEditing(true); });
  connect(done_, &QToolButton::clicked, this, [this] { setEditing(false); });
  connect(use_, &QToolButton::clicked, this, [this] {
    QPointer<UserImportsScreen> self(this);
    // The lambda captures nothing on purpose: captures live in the closure object, which is gone
    // after this statement, while parameters are copied into the coroutine's frame and survive the
    // co_await.
    [](QPointer<UserImportsScreen> self) -> QCoro::Task<void> {
      auto applying = PresetManager::instance().applySource(QStringLiteral("user"), true);
      co_await std::move(applying);
      if (self) AppSnack::show(self, l10n().pmSourceApplied());
    }(self);
  });
  connect(selectAll_, &QToolButton::clicked, this, [this] {
    // Comparing sizes is enough because selected_ holds only entries of paths_: taps and long
    // presses insert from it and reload() removes what has vanished.
    if (selected_.size() == paths_.size())
      selected_.clear();
    else
      selected_ = QSet<QString>(paths_.cbegin(), paths_.cend());
    refresh();
  });
  connect(delete_, &QToolButton::clicked, this, [this] { deleteSelected(); });
  connect(&PresetManager::instance(), &PresetManager::changed, this, [this] { reload(); });
  // Puts the bars and the empty page in order first; reload() fills in the list once the manager
  // has answered.
  refresh();
  reload();
}

QString UserImportsScreen::editTitle() const { return editTitle_->text(); }

QCoro::Task<void> UserImportsScreen::reload() {
  QPointer<UserImportsScreen> self(this);
  // Each call takes a new number and an answer counts only if its number is still the latest. With
  // calls 4 and 5 under way, the answer to 4 is dropped even when it arrives last.
  const quint64 generation = ++generation_;
  auto listing = PresetManager::instance().userPresets();
  const QStringList paths = co_await std::move(listing);
  // self is tested first, since generation_ is a member and must not be read once the screen is
  // gone.
  if (!self || generation != generation_) co_return;
  const QSet<QString> present(paths.cbegin(), paths.cend());
  // Presets that no longer exist leave the selection, the others stay selected, so a reload in the
  // middle of editing loses no choice.
  selected_.intersect(present);
  // The manager also speaks of previews: the list (and where it is scrolled) stays as it is
  // unless the imports changed.
  if (paths != paths_) {
    paths_ = paths;
    model_->setStringList(paths_);
  }
  refresh();
}

void UserImportsScreen::setEditing(bool on) {
  editing_ = on;
  // Only leaving clears the selection. longPress() relies on this: it fills selected_ before
  // switching editing on.
  if (!on) selected_.clear();
  refresh();
}

// Derives the widgets' state from editing_, paths_ and selected_. Code that changes one of these
// has to call it afterwards, or the title, buttons and check marks go stale.
void UserImportsScreen::refresh() {
  const auto& t = l10n();
  const ColorScheme& s = Theme::current();
  bars_->setCurrentWidget(editing_ ? editBar_ : static_cast<QWidget*>(bar_));
  // A stacked widget's own size hint covers its largest page, so the height is fixed to that of
  // the visible bar.
  bars_->setFixedHeight(bars_->currentWidget()->sizeHint().height());
  edit_->setVisible(!paths_.isEmpty());
  editTitle_->setText(t.pmSelectedCount(int(selected_.size())));
  // The test for an empty list matters: 0 selected of 0 would otherwise count as everything
  // selected.
  const bool all = !paths_.isEmpty() && selected_.size() == paths_.size();
  selectAll_->setToolTip(all ? t.pmSelectNone() : t.pmSelectAll());
  selectAll_->setIcon(vizIcon(all ? 0xE835 : 0xE834, s.onSurface, 22));
  delete_->setEnabled(!selected_.isEmpty());
  body_->setCurrentWidget(paths_.isEmpty() ? static_cast<QWidget*>(none_) : list_);
  // The check boxes are painted from the screen's state and not from model data, so the model
  // announces nothing when they change and the repaint must be asked for.
  list_->viewport()->update();
}

void UserImportsScreen::tap(int row) {
  if (row < 0 || row >= paths_.size()) return;
  const QString path = paths_.at(row);
  if (editing_) {
    // A toggle: remove() answers false when the path was not selected, and then it is inserted.
    if (!selected_.remove(path)) selected_.insert(path);
    refresh();
    return;
  }
  // Not awaited. When the preview is in place the manager emits changed(), and the reload that
  // follows finds the same paths and leaves the list alone.
  PresetManager::instance().previewPreset(path);
}

void UserImportsScreen::longPress(int row) {
  if (row < 0 || row >= paths_.size() || editing_) return;
  selected_ = {paths_.at(row)};
  setEditing(true);
}

void UserImportsScreen::openMenu(int row, const QPoint& globalPos) {
  if (row < 0 || row >= paths_.size()) return;
  // Copied now and captured by the actions: a reload while the menu is open can shift the rows,
  // and the row number would then name another preset.
  const QString path = paths_.at(row);
  const auto& t = l10n();
  auto* menu = new AppMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<UserImportsScreen> self(this);
  menu->addAction(t.pmAddToPlaylistTooltip(), this, [self, path] {
    [](QPointer<UserImportsScreen> self, QString path) -> QCoro::Task<void> {
      auto picking = pickPmPlaylist(self);
      const std::optional<QString> id = co_await std::move(picking);
      // No id means no playlist was picked, and nothing is added.
      if (!id || !self) co_return;
      auto& m = PresetManager::instance();
      auto adding = m.database().addPmPlaylistItem(
          *id, {.path = m.relOf(path), .presetId = std::nullopt,
                .name = preset_paths::presetTitle(path)});
      const bool added = co_await std::move(adding);
      if (self) AppSnack::show(self, added ? l10n().pmAddedToPlaylist() : l10n().pmAlreadyInPlaylist());
    }(self, path);
  })->setObjectName(QStringLiteral("playlist"));
  menu->addAction(t.commonDelete(), this, [self, path] {
    [](QPointer<UserImportsScreen> self, QString path) -> QCoro::Task<void> {
      auto deleting = PresetManager::instance().deleteUserPresets({path});
      co_await std::move(deleting);
      if (self) self->reload();
    }(self, path);
  })->setObjectName(QStringLiteral("delete"));
  menu->popup(globalPos);
}

QCoro::Task<void> UserImportsScreen::deleteSelected() {
  if (selected_.isEmpty()) co_return;
  QPointer<UserImportsScreen> self(this);
  // Copied before the wait, because taps or a reload may change selected_ while the files are
  // being deleted.
  const QStringList paths(selected_.cbegin(), selected_.cend());
  auto deleting = PresetManager::instance().deleteUserPresets(paths);
  const int n = co_await std::move(deleting);
  if (!self) co_return;
  // Also empties the selection, so the deleted paths do not linger in it until the new listing
  // arrives.
  setEditing(false);
  reload();
  AppSnack::show(this, l10n().pmCleanedUp(n));
}
