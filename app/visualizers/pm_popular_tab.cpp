#include "visualizers/pm_popular_tab.h"

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "ui/app_snack.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kPopularRowHeight = 60;
enum PopularRole { authorRole = Qt::UserRole + 1, labelRole, downloadedRole };

class PopularRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    return {o.rect.width(), kPopularRowHeight};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const ColorScheme& s = Theme::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & (QStyle::State_MouseOver | QStyle::State_Selected)) paintRowHover(*p, o.rect);
    const QRect r = o.rect;
    paintVizIcon(*p, QRectF(r.left() + 16, r.center().y() - 10, 20, 20), pm_icons::kPreset,
                 i.data(downloadedRole).toBool() ? s.primary : s.onSurfaceVariant);
    int right = r.right() - 16;
    const QString label = i.data(labelRole).toString();
    const QFont small = fontAt(o.font, o.font.pointSizeF() * 0.85);
    if (!label.isEmpty()) {
      const int w = QFontMetrics(small).horizontalAdvance(label);
      drawElided(*p, QRect(right - w, r.top(), w, r.height()), label, small, s.onSurfaceVariant);
      right -= w + 16;
    }
    const int left = r.left() + 16 + 20 + 16;
    const QString author = i.data(authorRole).toString();
    const QFont title = fontAt(o.font, o.font.pointSizeF());
    if (author.isEmpty()) {
      drawElided(*p, QRect(left, r.top(), right - left, r.height()),
                 i.data(Qt::DisplayRole).toString(), title, s.onSurface);
    } else {
      const int h = r.height() / 2;
      drawElided(*p, QRect(left, r.top() + 6, right - left, h - 6),
                 i.data(Qt::DisplayRole).toString(), title, s.onSurface,
                 Qt::AlignBottom | Qt::AlignLeft);
      drawElided(*p, QRect(left, r.top() + h + 2, right - left, h - 8), author, small,
                 s.onSurfaceVariant, Qt::AlignTop | Qt::AlignLeft);
    }
    p->restore();
  }
};

QLabel* centred(const QString& text, QWidget* parent) {
  auto* l = pmLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// ---------------------------------------------------------------- model

void PopularPresetModel::setPresets(QList<PresetInfo> presets) {
  beginResetModel();
  presets_ = std::move(presets);
  endResetModel();
}

int PopularPresetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(presets_.size());
}

QVariant PopularPresetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= presets_.size()) return {};
  const PresetInfo& p = presets_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return p.name;
    case authorRole:
      return p.author.value_or(QString());
    case labelRole:
      return p.totalUses ? l10n().pmUsesCount(*p.totalUses) : QString();
    case downloadedRole: {
      auto& m = PresetManager::instance();
      return p.id.has_value() && m.isSingleDownloaded(m.singlePathFor(p));
    }
    default:
      return {};
  }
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
    b->setChecked(kPeriods[i] == days_);
    b->setCursor(Qt::PointingHandCursor);
    const QString radius = i == 0   ? QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;")
                           : i == 2 ? QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px;")
                                    : QString();
    b->setStyleSheet(style + QStringLiteral("QPushButton { %1 }").arg(radius));
    group->addButton(b, kPeriods[i]);
    row->addWidget(b);
    segments_.append(b);
  }
  row->addStretch(1);
  strip->setWidget(segments);
  strip->setFixedHeight(segments->sizeHint().height() + 6);
  connect(group, &QButtonGroup::idClicked, this, [this](int days) {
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
  list_->setItemDelegate(new PopularRowDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setAutoFillBackground(false);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { play(i.row()); });
  list_->installEventFilter(this);
  body_->addWidget(list_);
  col->addWidget(body_, 1);

  connect(&PresetManager::instance(), &PresetManager::changed, list_->viewport(),
          qOverload<>(&QWidget::update));
  setDays(days_);
}

bool PmPopularTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentIndex().isValid()) {
      play(list_->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QAbstractButton* PmPopularTab::segment(int days) const {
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
  if (!self || generation != generation_) co_return;
  model_->setPresets(presets);
  body_->setCurrentIndex(failed ? 1 : presets.isEmpty() ? 2 : 3);
  emit loaded();
}

QCoro::Task<void> PmPopularTab::play(int row) {
  if (row < 0 || row >= model_->rowCount()) co_return;
  QPointer<PmPopularTab> self(this);
  const PresetInfo preset = model_->preset(row);
  auto& manager = PresetManager::instance();
  const auto& t = l10n();
  try {
    auto fetching = manager.ensurePresetDownloaded(preset);
    const std::optional<QString> path = co_await std::move(fetching);
    if (!path) {
      if (self) AppSnack::show(self, t.pmDownloadFailed());
      co_return;
    }
    auto previewing = manager.previewPreset(*path);
    co_await std::move(previewing);
    if (self) AppSnack::show(self, t.pmPreviewing(preset.name));
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[preset] play failed: ") + QString::fromUtf8(e.what()));
    if (self) AppSnack::show(self, t.pmDownloadFailed());
  }
}
