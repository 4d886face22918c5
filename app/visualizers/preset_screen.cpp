/*
 * Builds the tab bar and a stacked body, then swaps a tab's empty slot for its real page the first
 * time select() reaches it. The tab index, the PresetTab value and the position in slots_ and
 * pages_ are one number, so titles must keep the enum's order. slots_ holds whichever widget
 * currently stands for a tab; pages_ stays null until the page is built.
 */
#include "visualizers/preset_screen.h"

#include "l10n/app_localizations.h"
#include "ui/page_bar.h"
#include "ui/tab_bar_style.h"
#include "visualizers/preset_tab_pages.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

PresetScreen::PresetScreen(int initialTab, QWidget* parent)
    : QWidget(parent), tabs_(new QTabBar(this)), body_(new QStackedWidget(this)) {
  const auto& t = l10n();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(new PageBar(t.pmManagePresets(), this));
  tabs_->setObjectName(QStringLiteral("presetTabs"));
  styleUnderlineTabs(tabs_);
  tabs_->setExpanding(false);
  tabs_->setUsesScrollButtons(true);
  tabs_->setElideMode(Qt::ElideNone);
  lay->addWidget(tabs_, 0, Qt::AlignLeft);
  lay->addWidget(body_, 1);

  const QString titles[kPresetTabCount] = {t.pmTabPacks(), t.pmTabBrowse(), t.pmTabPlaylists(),
                                           t.pmTabPopular(), t.pmTabSetAside()};
  for (int i = 0; i < kPresetTabCount; ++i) {
    tabs_->addTab(titles[i]);
    // The page takes this empty slot's place when the tab is first shown.
    slots_[size_t(i)] = new QWidget(body_);
    body_->addWidget(slots_[size_t(i)]);
    tabs_->setTabVisible(i, bool(presetTabBuilder(PresetTab(i))));
  }
  int first = std::clamp(initialTab, 0, kPresetTabCount - 1);
  if (!tabs_->isTabVisible(first)) first = 0;
  tabs_->setCurrentIndex(first);
  select(first);
  // Connected after the explicit select(): setCurrentIndex() emits nothing when the index is
  // already current, as with tab 0, so the direct call is what builds the first page.
  connect(tabs_, &QTabBar::currentChanged, this, &PresetScreen::select);
}

PresetTab PresetScreen::currentTab() const { return PresetTab(tabs_->currentIndex()); }

void PresetScreen::showTab(PresetTab tab) {
  if (tabs_->isTabVisible(int(tab))) tabs_->setCurrentIndex(int(tab));
}

void PresetScreen::select(int index) {
  if (index < 0 || index >= kPresetTabCount) return;
  QWidget*& page = pages_[size_t(index)];
  if (!page) {
    if (PresetTabBuilder build = presetTabBuilder(PresetTab(index))) {
      page = build();
      QWidget* slot = slots_[size_t(index)];
      // The page goes in while the slot is still in the stack, because indexOf() could not find a
      // removed slot.
      body_->insertWidget(body_->indexOf(slot), page);
      body_->removeWidget(slot);
      slot->deleteLater();
      slots_[size_t(index)] = page;
    }
  }
  body_->setCurrentWidget(slots_[size_t(index)]);
}
