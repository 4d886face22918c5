/*
 * Lists the files of one storage kind and lets the user filter, tick, delete and, for local
 * imports, play them. load() reads the folders on the thread pool into entries_; applyFilter()
 * passes the part that matches the filter to the model, and the delegate paints it. The ticks live
 * in the screen's selected_, a set of paths that the model only points to, so every change to it
 * must be followed by selectionChanged() and refreshBar(). Drawing and clicking share the same
 * rectangles, so a click lands on what was painted.
 */
#include "settings/storage_category_screen.h"

#include <QCoro/QCoroFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "settings/setting_formats.h"
#include "settings/setting_rows.h"
#include "settings/settings_context.h"
#include "settings/settings_icons.h"
#include "ui/dialogs.h"
#include "ui/router.h"
#include "ui/page_bar.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

// ---------------------------------------------------------------- model

void StorageEntriesModel::setEntries(QList<StorageEntry> entries, const QSet<QString>* selected) {
  // The model keeps the pointer and copies nothing: the set must live as long as the model uses
  // it, and later changes to it go unnoticed until selectionChanged() is called.
  beginResetModel();
  entries_ = std::move(entries);
  selected_ = selected;
  endResetModel();
}

void StorageEntriesModel::selectionChanged() {
  // With no rows the last index would be -1, so there is nothing to announce. Only the ticks are
  // reported as changed, which keeps the rows and the scroll position, unlike a reset.
  if (!entries_.isEmpty()) emit dataChanged(index(0), index(int(entries_.size()) - 1), {CheckedRole});
}

int StorageEntriesModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a row has no children, so a valid parent answers 0.
  return parent.isValid() ? 0 : int(entries_.size());
}

QVariant StorageEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const StorageEntry& e = entries_[index.row()];
  switch (role) {
    // The tool tip gives the full name, which the row may show shortened.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return e.name;
    case PathRole:
      return e.path;
    case SizeRole:
      return e.size;
    case CheckedRole:
      return selected_ && selected_->contains(e.path);
    default:
      return {};
  }
}

// ---------------------------------------------------------------- delegate

namespace {

// Every row has this height, which is what allows uniform item sizes on the list.
constexpr int kRowHeight = 56;

// Draws a row from the model's roles, and asks the screen whether it can play and whether
// selection mode is on. It keeps no state of its own.
class EntryDelegate : public QStyledItemDelegate {
public:
  EntryDelegate(const StorageCategoryScreen* screen, QObject* parent)
      : QStyledItemDelegate(parent), screen_(screen) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const ColorScheme& s = Theme::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = opt.rect;
    // When a row is both focused and under the mouse, the stronger focus tint is used.
    if (opt.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
      p->fillRect(r, withOpacity(s.onSurface, opt.state & QStyle::State_HasFocus ? 0.08 : 0.05));
    const bool checked = index.data(StorageEntriesModel::CheckedRole).toBool();
    settingsicons::paint(*p, StorageCategoryScreen::checkRect(r),
                         checked ? SettingsIcon::Checked : SettingsIcon::Unchecked,
                         checked ? s.primary : s.onSurfaceVariant);
    // The play button goes away in selection mode, matching onClicked(), where a click anywhere on
    // the row then toggles it.
    const bool playable = screen_->playable() && !screen_->selectionMode();
    // The text runs up to this edge. In a row 400 wide starting at 0 it is 383 without the play
    // button; with it the button starts at 347 and the text ends at 339.
    int right = r.right() - 16;
    if (playable) {
      const QRect play = StorageCategoryScreen::playRect(r);
      // The inset of 6 on each side draws a 24 pixel icon within the 36 pixel rectangle.
      settingsicons::paint(*p, play.adjusted(6, 6, -6, -6), SettingsIcon::PlayCircle, s.primary);
      right = play.left() - 8;
    }
    const int left = StorageCategoryScreen::checkRect(r).right() + 16;
    QFont f = opt.font;
    p->setFont(f);
    p->setPen(s.onSurface);
    const QFontMetrics fm(f);
    const QRect nameBox(left, r.top() + 9, right - left, fm.height());
    // Shortening in the middle keeps both the start of the name and its extension readable.
    p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(index.data().toString(), Qt::ElideMiddle, nameBox.width()));
    QFont sf = f;
    sf.setPointSizeF(f.pointSizeF() * 0.9);
    p->setFont(sf);
    p->setPen(s.onSurfaceVariant);
    p->drawText(QRect(left, nameBox.bottom() + 3, right - left, QFontMetrics(sf).height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                settingformat::fileSize(index.data(StorageEntriesModel::SizeRole).toLongLong()));
    p->restore();
  }

private:
  const StorageCategoryScreen* screen_;
};

// Clicks reach the screen with where they landed (the check box, the play button).
class EntryList : public QListView {
public:
  explicit EntryList(QWidget* parent) : QListView(parent) {
    // The last rows stay clear of the shell's bottom chrome.
    setViewportMargins(0, 0, 0, SettingsInset::instance().bottom());
    connect(&SettingsInset::instance(), &SettingsInset::changed, this,
            [this](int bottom) { setViewportMargins(0, 0, 0, bottom); });
  }
  std::function<void(const QModelIndex&, const QPoint&)> onClick;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The row is looked up before the base class handles the release, and onClick runs after it,
    // so the view is done with the event when the screen changes the model.
    const QModelIndex i = indexAt(e->position().toPoint());
    QListView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && i.isValid() && onClick)
      onClick(i, e->position().toPoint());
  }
  void keyPressEvent(QKeyEvent* e) override {
    const QModelIndex i = currentIndex();
    if (i.isValid() && onClick &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      // Space toggles the check box; Enter acts as a click on the row.
      const QRect r = visualRect(i);
      // Keys are turned into click positions, so onClicked() decides for mouse and keyboard alike.
      // In a row 400 wide the centre is x = 199, well outside the check box at 16 to 39; Enter
      // therefore plays an import where Space ticks it.
      onClick(i, e->key() == Qt::Key_Space ? StorageCategoryScreen::checkRect(r).center()
                                           : QPoint(r.center().x(), r.center().y()));
      return;
    }
    QListView::keyPressEvent(e);
  }
};

QToolButton* barAction(QWidget* parent, uint icon, const QString& tip) {
  auto* b = new IconButton(icon, QPalette::WindowText, 22, parent);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolTip(tip);
  // The button shows only an icon, so the tip also serves as its name for screen readers.
  b->setAccessibleName(tip);
  return b;
}

}  // namespace

QRect StorageCategoryScreen::checkRect(const QRect& row) {
  // Used for painting and for hit testing, so both move together. A row at 0,0 of 400 by 56 has
  // its centre at y = 27, which puts the box at 16,15 with a size of 24 by 24.
  return QRect(row.left() + 16, row.center().y() - 12, 24, 24);
}

QRect StorageCategoryScreen::playRect(const QRect& row) {
  // For the same row this gives 347,9 with a size of 36 by 36. onClicked() does not test it,
  // because the whole row outside the check box plays.
  return QRect(row.right() - 16 - 36, row.center().y() - 18, 36, 36);
}

// ---------------------------------------------------------------- screen

StorageCategoryScreen::StorageCategoryScreen(StorageKind kind, const QString& title,
                                             StorageFolders folders,
                                             std::shared_ptr<const SettingsContext> context,
                                             QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      title_(title),
      folders_(std::move(folders)),
      context_(context ? std::move(context) : std::make_shared<const SettingsContext>()) {
  // A null context has been replaced by an empty one by now, so the other methods use context_
  // without a check.
  setObjectName(QStringLiteral("storage-category"));
  const AppLocalizations& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  bar_ = new PageBar(title, this);
  // All four buttons exist from the start; refreshBar() shows selectAll_ outside selection mode
  // and the other three within it.
  selectAll_ = barAction(bar_, SettingsIcon::Checked, t.storageSelectAll());
  toggleAll_ = barAction(bar_, SettingsIcon::Checked, t.storageSelectAll());
  delete_ = barAction(bar_, SettingsIcon::Delete, t.storageDeleteSelection());
  cancel_ = barAction(bar_, SettingsIcon::Close, t.playerCancel());
  for (QToolButton* b : {selectAll_, toggleAll_, delete_, cancel_}) bar_->addAction(b);
  connect(selectAll_, &QToolButton::clicked, this, [this] {
    // Only rows that pass the filter are added; paths ticked earlier stay ticked.
    for (const StorageEntry& e : shown()) selected_.insert(e.path);
    selectionMode_ = true;
    model_->selectionChanged();
    refreshBar();
  });
  connect(toggleAll_, &QToolButton::clicked, this, [this] {
    const QList<StorageEntry> visible = shown();
    // Works on the visible rows only, and ticks hidden by the filter are left alone. With 3 of 5
    // visible rows ticked the first click ticks all 5, and the next one clears them.
    const bool all = std::all_of(visible.begin(), visible.end(),
                                 [this](const StorageEntry& e) { return selected_.contains(e.path); });
    for (const StorageEntry& e : visible) {
      if (all)
        selected_.remove(e.path);
      else
        selected_.insert(e.path);
    }
    model_->selectionChanged();
    refreshBar();
  });
  connect(delete_, &QToolButton::clicked, this, &StorageCategoryScreen::deleteSelection);
  connect(cancel_, &QToolButton::clicked, this, [this] {
    selected_.clear();
    selectionMode_ = false;
    model_->selectionChanged();
    // The play buttons depend on selectionMode_, which no model role reports, so the whole
    // viewport is repainted.
    list_->viewport()->update();
    refreshBar();
  });
  lay->addWidget(bar_);

  stack_ = new QStackedWidget(this);
  auto* body = new QWidget(stack_);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  filter_ = new CancelField(
      [&t](QWidget* parent) {
        auto* edit = new QLineEdit(parent);
        edit->setPlaceholderText(t.storageFilterHint());
        return edit;
      },
      [this](const QString& text) {
        filterText_ = text;
        applyFilter();
      },
      18.0, body);
  filter_->setContentsMargins(16, 8, 16, 4);
  // This does the same as the callback above. Should both run for one edit, the second pass gives
  // the same result.
  connect(filter_->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
    filterText_ = text;
    applyFilter();
  });
  col->addWidget(filter_);
  summary_ = new QLabel(body);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setContentsMargins(16, 4, 16, 4);
  rowwidgets::setTextRole(summary_, QPalette::PlaceholderText);
  col->addWidget(summary_);
  noMatch_ = new QLabel(t.storageNoMatch(), body);
  noMatch_->setTextFormat(Qt::PlainText);
  noMatch_->setAlignment(Qt::AlignCenter);
  noMatch_->setWordWrap(true);
  col->addWidget(noMatch_, 1);
  auto* list = new EntryList(body);
  list->onClick = [this](const QModelIndex& i, const QPoint& at) { onClicked(i, at); };
  list_ = list;
  model_ = new StorageEntriesModel(this);
  list_->setModel(model_);
  list_->setItemDelegate(new EntryDelegate(this, list_));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  // The view's own selection is off; selected_ is the only record of what is ticked, and the two
  // cannot disagree.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setBackgroundRole(QPalette::Window);  // the page's own background
  col->addWidget(list_, 1);
  // The order of the pages counts: setBusy() shows index 0 for the spinner and 1 for the list.
  stack_->addWidget(centredSpinner(stack_));
  stack_->addWidget(body);
  lay->addWidget(stack_, 1);
  refreshBar();
  load();
}

QList<StorageEntry> StorageCategoryScreen::shown() const {
  // The visible rows are worked out anew at each call and not stored, so they always follow
  // entries_ and filterText_.
  return storagefiles::filtered(entries_, filterText_);
}

void StorageCategoryScreen::setBusy(bool busy) {
  busy_ = busy;
  // The spinner also stays until the first listing has arrived. A later reload that is not busy
  // keeps the old list in view meanwhile.
  stack_->setCurrentIndex(busy || !loaded_ ? 0 : 1);
}

void StorageCategoryScreen::load() {
  // Each load takes a new number. If load 1 is still reading when load 2 starts, load 1 finds the
  // number 2 on its return and drops its result, so an older listing cannot overwrite a newer one.
  const int gen = ++generation_;
  QPointer<StorageCategoryScreen> self(this);
  const QStringList folders = folders_.foldersOf(kind_);
  const bool named = kind_ == StorageKind::downloads;
  // The lambda captures nothing and gets everything as parameters: the lambda object is gone after
  // this statement, but a coroutine keeps copies of its parameters across its waits.
  [](QPointer<StorageCategoryScreen> self, int gen, QStringList folders, bool named) -> QCoro::Task<void> {
    QHash<QString, QString> albumNames;
    try {
      if (named) {
        QCoro::Task<QHash<QString, QString>> names = LocalDb::instance()->albumNamesById();
        albumNames = co_await std::move(names);
      }
    } catch (const std::exception& e) {
      // Without album names the listing still goes on, with an empty map.
      logLine(logSettings(), QStringLiteral("[storage] album names: ") + QString::fromUtf8(e.what()));
    }
    // The worker gets copies and no pointer to the screen, so it touches no widget and may outlast
    // the page.
    auto listing = QtConcurrent::run(
        [folders, albumNames] { return storagefiles::listFiles(folders, albumNames); });
    const QList<StorageEntry> entries = co_await listing;
    if (!self || gen != self->generation_) co_return;
    self->entries_ = entries;
    // The selection keeps only what is still listed.
    QSet<QString> listed;
    for (const StorageEntry& e : entries) listed.insert(e.path);
    self->selected_.intersect(listed);
    // Must be set before setBusy(), which reads it. The model is filled before that call too, so
    // the list is complete when its page appears.
    self->loaded_ = true;
    self->applyFilter();
    // Passes the present value on, so a listing that ends during a deletion does not take the
    // spinner away.
    self->setBusy(self->busy_);
    emit self->listed();
  }(self, gen, folders, named);
}

void StorageCategoryScreen::applyFilter() {
  const QList<StorageEntry> visible = shown();
  qint64 bytes = 0;
  // Count and size cover the filtered rows, not the whole category.
  for (const StorageEntry& e : visible) bytes += e.size;
  summary_->setText(l10n().storageCategoryStat(int(visible.size()), settingformat::fileSize(bytes)));
  // Just one of the message and the list is visible. The message also appears when the category
  // has no files at all.
  noMatch_->setVisible(visible.isEmpty());
  list_->setVisible(!visible.isEmpty());
  model_->setEntries(visible, &selected_);
  refreshBar();
}

void StorageCategoryScreen::refreshBar() {
  const AppLocalizations& t = l10n();
  const bool mode = selectionMode_;
  bar_->setTitle(mode ? t.storageSelectedCount(int(selected_.size())) : title_);
  selectAll_->setVisible(!mode && !entries_.isEmpty());
  toggleAll_->setVisible(mode);
  delete_->setVisible(mode);
  // Selection mode can be on with nothing ticked, since unticking the last row does not end it.
  delete_->setEnabled(!selected_.isEmpty());
  cancel_->setVisible(mode);
  const QList<StorageEntry> visible = shown();
  // std::all_of is true for an empty list, so without the first test a filter that matches nothing
  // would offer to select none.
  const bool all = !visible.isEmpty() &&
                   std::all_of(visible.begin(), visible.end(),
                               [this](const StorageEntry& e) { return selected_.contains(e.path); });
  toggleAll_->setToolTip(all ? t.pmSelectNone() : t.storageSelectAll());
  // The cast holds because barAction() makes every bar button as an IconButton.
  static_cast<IconButton*>(toggleAll_)->setCodePoint(all ? SettingsIcon::Unchecked
                                                          : SettingsIcon::Checked);
}

void StorageCategoryScreen::toggle(const QString& path) {
  // remove() answers false when the path was not in the set, and then it is added.
  if (!selected_.remove(path)) selected_.insert(path);
  // The first tick turns selection mode on. Toggling never turns it off; that takes cancel or a
  // finished deletion.
  selectionMode_ = selectionMode_ || !selected_.isEmpty();
  model_->selectionChanged();
  list_->viewport()->update();
  refreshBar();
}

bool StorageCategoryScreen::playable() const {
  return kind_ == StorageKind::localImports && context_->route(Route::LocalPaths);
}

void StorageCategoryScreen::play(const QString& path) {
  // onClicked() calls this for any import without asking whether playing is possible, so the test
  // here makes the click do nothing when the route is missing.
  if (playable()) context_->router()->openLocalPaths({path});
}

void StorageCategoryScreen::onClicked(const QModelIndex& index, const QPoint& at) {
  const QString path = index.data(StorageEntriesModel::PathRole).toString();
  const QRect r = list_->visualRect(index);
  // Outside selection mode an import plays unless the check box was hit. In every other case, and
  // for the other kinds, the whole row toggles.
  if (kind_ == StorageKind::localImports && !selectionMode_ && !checkRect(r).contains(at)) {
    play(path);  // the row and its play button both play
    return;
  }
  toggle(path);
}

void StorageCategoryScreen::deleteSelection() {
  QStringList targets;
  // Goes through entries_ and not shown(), so ticked files that the filter hides are deleted as
  // well, and the number in the question includes them.
  for (const StorageEntry& e : entries_)
    if (selected_.contains(e.path)) targets << e.path;
  if (targets.isEmpty()) return;
  QPointer<StorageCategoryScreen> self(this);
  [](QPointer<StorageCategoryScreen> self, QStringList targets) -> QCoro::Task<void> {
    const AppLocalizations& t = l10n();
    QFuture<bool> asked = Dialogs::confirm(self->window(), t.storageDeleteSelection(),
                                           t.storageDeleteSelectionBody(int(targets.size())),
                                           t.commonDelete(), t.playerCancel());
    if (!co_await asked || !self) co_return;
    // The spinner covers the list from here on, so no row can be ticked or played while its file
    // is being deleted.
    self->setBusy(true);
    // Stays empty if the deletion throws, and deleted() is then emitted with an empty list.
    QStringList gone;
    try {
      QCoro::Task<QStringList> deleting =
          storagefiles::deleteSelection(self->kind_, targets, self->folders_,
                                        self->context_->localFiles());
      gone = co_await std::move(deleting);
    } catch (const std::exception& e) {
      logLine(logSettings(), QStringLiteral("[storage] delete failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    self->selected_.clear();
    self->selectionMode_ = false;
    self->setBusy(false);
    self->refreshBar();
    emit self->deleted(gone);
    // The folders are read again whatever the outcome, so files that could not be deleted show up
    // once more.
    self->load();
  }(self, targets);
}
