#include "visualizers/preset_browse_tab.h"

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/paged_list_view.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "visualizers/preset_browser.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_rows.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

namespace {

constexpr int kNarrow = 520;

QLabel* centredText(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

}  // namespace

PresetBrowseTab::PresetBrowseTab(PresetBrowser* browser, QWidget* parent)
    : QWidget(parent),
      browser_(browser ? browser : new PresetBrowser),
      page_(new QStackedWidget(this)),
      noPack_(centredText(l10n().pmPacksOffline(), this)),
      starting_(centredSpinner(this)),
      content_(new QWidget(this)),
      packs_(new QComboBox(content_)),
      up_(new QPushButton(content_)),
      results_(new QStackedWidget(content_)),
      offline_(centredText(l10n().pmPacksOffline(), results_)),
      loading_(centredSpinner(results_)),
      none_(centredText(l10n().searchNoResults(), results_)),
      list_(new PagedListView(results_)) {
  browser_->setParent(this);
  const auto& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(page_);
  page_->addWidget(starting_);
  page_->addWidget(noPack_);
  page_->addWidget(content_);

  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(12, 8, 12, 0);
  col->setSpacing(4);
  controls_ = new QBoxLayout(QBoxLayout::TopToBottom);
  controls_->setSpacing(4);
  packs_->setObjectName(QStringLiteral("packChoice"));
  packs_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  packs_->setMinimumContentsLength(8);
  controls_->addWidget(packs_);
  auto* field = new CancelField(
      [this, &t](QWidget* p) {
        search_ = new QLineEdit(p);
        search_->setObjectName(QStringLiteral("presetSearch"));
        search_->setPlaceholderText(t.pmSearchPresets());
        search_->addAction(AppIcons::icon(0xE567, Theme::current().onSurfaceVariant, 18),
                           QLineEdit::LeadingPosition);
        return search_;
      },
      [this](const QString&) { browser_->clearSearch(); }, 18.0, content_);
  field->setStyleSheet(
      QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 6px 8px; }")
          .arg(s.outline.name()));
  controls_->addWidget(field, 1);
  col->addLayout(controls_);
  // Side by side, the choice and the field stand as tall as each other.
  packs_->setMinimumHeight(field->sizeHint().height());

  up_->setObjectName(QStringLiteral("folderUp"));
  up_->setFlat(true);
  up_->setIcon(AppIcons::icon(0xE5D8, s.primary, 18));
  up_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; color: %1; }")
                         .arg(s.primary.name()));
  col->addWidget(up_, 0, Qt::AlignLeft);
  col->addWidget(results_, 1);

  results_->addWidget(offline_);
  results_->addWidget(loading_);
  results_->addWidget(none_);
  results_->addWidget(list_);
  list_->setModel(browser_->model());
  list_->view()->setObjectName(QStringLiteral("presetResults"));
  PresetBrowseModel* model = browser_->model();
  delegate_ = new PresetRowDelegate(
      [model](int row) { return row < model->itemCount() ? &model->at(row) : nullptr; }, {}, this);
  list_->view()->setItemDelegate(delegate_);
  wirePresetRows(list_->view(), delegate_, this);

  connect(delegate_, &PresetRowDelegate::folderOpened, this,
          [this](const PresetFolderEntry& f) { browser_->openFolder(f.path); });
  connect(packs_, &QComboBox::activated, this, [this](int i) { browser_->selectPack(i); });
  connect(search_, &QLineEdit::textEdited, browser_, &PresetBrowser::setSearchText);
  connect(up_, &QPushButton::clicked, browser_, &PresetBrowser::goUp);
  connect(browser_, &PresetBrowser::changed, this, &PresetBrowseTab::refresh);
  // A preset downloaded meanwhile changes its row's icon.
  connect(&PresetManager::instance(), &PresetManager::changed, list_->view()->viewport(),
          qOverload<>(&QWidget::update));

  QPointer<PresetBrowseTab> self(this);
  [](QPointer<PresetBrowseTab> self) -> QCoro::Task<void> {
    auto starting = self->browser_->start();
    co_await std::move(starting);
    if (!self) co_return;
    self->started_ = true;
    self->refresh();
  }(self);
  refresh();
}

QString PresetBrowseTab::resultsState() const {
  QWidget* shown = results_->currentWidget();
  if (shown == offline_) return QStringLiteral("offline");
  if (shown == loading_) return QStringLiteral("loading");
  if (shown == none_) return QStringLiteral("none");
  return QStringLiteral("rows");
}

void PresetBrowseTab::refresh() {
  const PresetBrowser& b = *browser_;
  if (!started_ && b.packs().isEmpty()) {
    page_->setCurrentWidget(starting_);
    return;
  }
  if (b.selectedPack() < 0) {
    page_->setCurrentWidget(noPack_);
    return;
  }
  page_->setCurrentWidget(content_);
  if (packs_->count() != b.packs().size()) {
    packs_->clear();
    for (const PresetPack& p : b.packs()) packs_->addItem(p.name);
  }
  packs_->setCurrentIndex(b.selectedPack());
  up_->setVisible(!b.folder().isEmpty());
  up_->setText(up_->fontMetrics().elidedText(b.folder(), Qt::ElideRight,
                                             std::max(80, content_->width() - 80)));
  const int rows = b.model()->itemCount();
  if (b.offline())
    results_->setCurrentWidget(offline_);
  else if (rows == 0)
    results_->setCurrentWidget(b.loading() ? loading_ : none_);
  else
    results_->setCurrentWidget(list_);
}

void PresetBrowseTab::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const bool narrow = width() < kNarrow;
  controls_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  controls_->setSpacing(narrow ? 4 : 12);
  if (narrow) {
    packs_->setMinimumWidth(0);
    packs_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    packs_->setFixedWidth(220);
  }
  refresh();
}
