/*
 * Lays out the row and turns clicks into signals. The options struct holds what the owner last
 * set, and the sort menu is rebuilt from it at each opening. Choosing a sort emits sortChanged
 * without storing it, so the check marks follow when the owner answers with setSort(). The query
 * differs: it is stored before its signal goes out.
 */
#include "library/library_toolbar.h"

#include "blocks/view_mode_picker.h"
#include "l10n/app_localizations.h"
#include "blocks/list_filter_field.h"
#include "ui/app_icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {
constexpr uint kSortIcon = 0xE164;
}

QString librarySortLabel(LibrarySort sort, bool nameIsTitle) {
  const AppLocalizations& t = l10n();
  switch (sort) {
    case LibrarySort::name:
      return nameIsTitle ? t.sortTitle() : t.playlistNameHint();
    case LibrarySort::artist:
      return t.sortArtist();
    case LibrarySort::album:
      return t.sortAlbum();
    case LibrarySort::added:
      return t.sortDateAdded();
  }
  return {};
}

LibraryToolbar::LibraryToolbar(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 4, 4);
  row->setSpacing(2);
  filter_ = new ListFilterField(o_.query, this);
  filter_->setInsets({});
  connect(filter_, &ListFilterField::queryChanged, this, [this](const QString& q) {
    o_.query = q;
    emit queryChanged(q);
  });
  row->addWidget(filter_, 1);

  sortButton_ = new QToolButton(this);
  sortButton_->setAutoRaise(true);
  sortButton_->setIcon(AppIcons::icon(kSortIcon, Theme::current().onSurfaceVariant, 24));
  sortButton_->setIconSize(QSize(24, 24));
  sortButton_->setMinimumSize(40, 40);
  sortButton_->setToolTip(l10n().commonSort());
  sortButton_->setPopupMode(QToolButton::InstantPopup);
  menu_ = new QMenu(sortButton_);
  sortButton_->setMenu(menu_);
  connect(menu_, &QMenu::aboutToShow, this, &LibraryToolbar::rebuildMenu);
  rebuildMenu();
  row->addWidget(sortButton_);

  if (o_.viewMode) {
    // Created here or not at all: a mode set later on a toolbar built without one is stored but
    // shows no picker.
    picker_ = new ViewModePicker(
        *o_.viewMode, [this](const QString& mode) { emit viewModeChanged(mode); }, this);
    row->addWidget(picker_);
  }
}

void LibraryToolbar::setQuery(const QString& query) {
  o_.query = query;
  filter_->setQuery(query);
}

void LibraryToolbar::setSort(LibrarySort sort, bool ascending) {
  // Stored without touching the menu, which reads both values when it is next rebuilt.
  o_.sort = sort;
  o_.ascending = ascending;
}

void LibraryToolbar::setViewMode(const QString& mode) {
  o_.viewMode = mode;
  if (picker_) picker_->setMode(mode);
}

QMenu* LibraryToolbar::sortMenu() {
  // The rebuild deletes the earlier actions, so QAction pointers taken from a previous call are
  // dead after this one.
  rebuildMenu();
  return menu_;
}

void LibraryToolbar::rebuildMenu() {
  const AppLocalizations& t = l10n();
  menu_->clear();
  for (LibrarySort s : o_.sorts) {
    QAction* a = menu_->addAction(librarySortLabel(s, o_.nameIsTitle));
    a->setCheckable(true);
    a->setChecked(s == o_.sort);
    // The sort is captured by value, while the direction is read at the click, so changing the
    // sort keeps the current direction.
    connect(a, &QAction::triggered, this, [this, s] { emit sortChanged(s, o_.ascending); });
  }
  menu_->addSeparator();
  QAction* asc = menu_->addAction(t.searchSortAsc());
  asc->setCheckable(true);
  asc->setChecked(o_.ascending);
  connect(asc, &QAction::triggered, this, [this] { emit sortChanged(o_.sort, true); });
  QAction* desc = menu_->addAction(t.searchSortDesc());
  desc->setCheckable(true);
  desc->setChecked(!o_.ascending);
  connect(desc, &QAction::triggered, this, [this] { emit sortChanged(o_.sort, false); });
}
