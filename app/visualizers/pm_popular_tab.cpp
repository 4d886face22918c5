/*
 * Lists the most used catalogue presets for a period chosen in a row of segments. A click on a
 * segment leads to setDays(), which shows the loading page, awaits the catalogue, fills the model
 * and then picks the page that fits the result. The list's delegate reads whole rows from the
 * model through a lookup function and gets the label at the row's end from popularUsesLabel(). The
 * order of the stack's pages is shared by the constructor, state() and setDays(), so the three
 * must change together.
 */
#include "visualizers/pm_popular_tab.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_rows.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* centred(const QString& text, QWidget* parent) {
  auto* l = pmLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// ---------------------------------------------------------------- model

void PopularPresetModel::setPresets(const QList<PresetInfo>& presets) {
  // A reset, since a new period replaces the whole ranking; views drop their selection and indexes
  // with it.
  beginResetModel();
  rows_.clear();
  for (const PresetInfo& p : presets) rows_.append({std::nullopt, p});
  endResetModel();
}

// A flat list: rows have no children, so a valid parent counts none.
int PopularPresetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PopularPresetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return rows_[index.row()].preset.name;
  return {};
}

QString popularUsesLabel(const PresetInfo& preset) {
  // Only a missing count gives an empty label; a count of zero still gets its text.
  return preset.totalUses ? l10n().pmUsesCount(*preset.totalUses) : QString();
}

// ---------------------------------------------------------------- tab

PmPopularTab::PmPopularTab(QWidget* parent)
    : QWidget(parent), body_(new QStackedWidget(this)), list_(new QListView),
      model_(new PopularPresetModel(this)) {
  const auto& t = l10n();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The periods as one segmented row, scrolled sideways when the window is narrow.
  auto* strip = new QScrollArea(this);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->viewport()->setAutoFillBackground(false);
  auto* segments = new QWidget;
  auto* row = new QHBoxLayout(segments);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(0);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  const ColorScheme& s = Theme::current();
  const QString style = QStringLiteral(
      "QPushButton { border: 1px solid %1; padding: 6px 16px; color: %2; background: transparent; }"
      "QPushButton:checked { background: %3; color: %4; }")
                            .arg(cssColor(s.outline), cssColor(s.onSurface),
                                 cssColor(s.secondaryContainer), cssColor(s.onSecondaryContainer));
  const QStringList labels{t.pmDays7(), t.pmDays30(), t.pmDays365()};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(labels[i], segments);
    b->setCheckable(true);
    // Checks the 30 day segment at the start. This does not emit idClicked, so it triggers no
    // fetch.
    b->setChecked(kPeriods[i] == days_);
    b->setCursor(Qt::PointingHandCursor);
    const QString radius = i == 0   ? QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;")
                           : i == 2 ? QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px;")
                                    : QString();
    b->setStyleSheet(style + QStringLiteral("QPushButton { %1 }").arg(radius));
    // The period itself is the button's id, so idClicked delivers the days directly.
    group->addButton(b, kPeriods[i]);
    row->addWidget(b);
    segments_.append(b);
  }
  row->addStretch(1);
  strip->setWidget(segments);
  // Measured after the buttons are in, as the hint depends on them; a hint of 48 gives a strip 54
  // high.
  strip->setFixedHeight(segments->sizeHint().height() + 6);
  connect(group, &QButtonGroup::idClicked, this, [this](int days) {
    // A click on the checked segment is reported too, and is ignored here so that it does not
    // fetch the same period again.
    if (days != days_) setDays(days);
  });
  col->addWidget(strip);

  auto* loading = new QWidget(body_);
  auto* ll = new QVBoxLayout(loading);
  ll->addWidget(new Spinner(32, 3.0, loading), 0, Qt::AlignCenter);
  body_->addWidget(loading);
  body_->addWidget(centred(t.pmPacksOffline(), body_));
  body_->addWidget(centred(t.searchNoResults(), body_));
  list_->setObjectName(QStringLiteral("popularList"));
  list_->setModel(model_);
  auto* rows = new PresetRowDelegate(
      [model = model_](int row) -> const PresetBrowseRow* {
        // Points into the model's own list, so the result holds only until the next setPresets();
        // a row out of range gives null.
        return row >= 0 && row < model->rowCount() ? &model->row(row) : nullptr;
      },
      &popularUsesLabel, list_);
  list_->setItemDelegate(rows);
  list_->setFrameShape(QFrame::NoFrame);
  // Lets the view measure one row for all, which requires the delegate to give rows the same
  // height.
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setAutoFillBackground(false);
  wirePresetRows(list_, rows, this);
  body_->addWidget(list_);
  col->addWidget(body_, 1);

  // A preset downloaded meanwhile shows its local copy.
  connect(&PresetManager::instance(), &PresetManager::changed, list_->viewport(),
          qOverload<>(&QWidget::update));
  setDays(days_);
}

QAbstractButton* PmPopularTab::segment(int days) const {
  // Relies on segments_ being filled in the order of kPeriods; an unknown period gives null.
  for (int i = 0; i < 3; ++i)
    if (kPeriods[i] == days) return segments_[i];
  return nullptr;
}

QString PmPopularTab::state() const {
  static const char* names[] = {"loading", "offline", "empty", "list"};
  return QString::fromLatin1(names[body_->currentIndex()]);
}

QCoro::Task<void> PmPopularTab::setDays(int days) {
  QPointer<PmPopularTab> self(this);
  // Set before the wait, so days() and the click handler already see the new period while it
  // loads.
  days_ = days;
  const quint64 generation = ++generation_;
  body_->setCurrentIndex(0);
  QList<PresetInfo> presets;
  bool failed = false;
  try {
    auto fetching = QuavenDb::mostPopularPresets(days);
    presets = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failed = true;
    logLine(logVisualizers(),
            QStringLiteral("[preset] popular presets: ") + QString::fromUtf8(e.what()));
  }
  // Clicking 7 and then 365 right after opening gives generations 2 and 3; the answer for 7 finds
  // 3 and is dropped without loaded(). Comparing periods would not do: going 7, 30, 7 leaves two
  // requests for 7.
  if (!self || generation != generation_) co_return;
  model_->setPresets(presets);
  // Failure is tested first, because a failed fetch leaves the presets empty as well.
  body_->setCurrentIndex(failed ? 1 : presets.isEmpty() ? 2 : 3);
  emit loaded();
}
