#include "visualizers/pm_set_aside_tab.h"

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "ui/clamped_text.h"
#include "ui/theme.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_icons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A text on at most maxLines lines, the last elided.
ClampedText* clamped(const QString& text, int maxLines, QWidget* parent, double scale) {
  auto* c = new ClampedText(maxLines, parent);
  c->setText(text);
  QFont f = c->font();
  f.setPointSizeF(f.pointSizeF() * scale);
  c->setFont(f);
  if (scale != 1.0) {
    QPalette p = c->palette();
    p.setColor(QPalette::WindowText, Theme::current().onSurfaceVariant);
    c->setPalette(p);
  }
  return c;
}

}  // namespace

QString PmSetAsideTab::subtitleOf(const QString& rel) {
  auto& manager = PresetManager::instance();
  const preset_paths::Origin o = manager.sourceOfPath(manager.absOf(rel));
  const auto& t = l10n();
  QString head;
  if (o.kind == QLatin1String("pack"))
    head = o.label.value_or(QString());
  else if (o.kind == QLatin1String("bundled"))
    head = t.pmSourceBundled();
  else if (o.kind == QLatin1String("user"))
    head = t.pmSourceImports();
  else if (o.kind == QLatin1String("single"))
    head = o.label ? t.pmAvailableIn(*o.label) : t.pmSingleDownloads();
  if (head.isEmpty()) return rel;
  return o.folder ? head + QStringLiteral(" \u00b7 ") + *o.folder : head;
}

PmSetAsideTab::PmSetAsideTab(QWidget* parent) : QWidget(parent) {
  const auto& t = l10n();
  auto* stack = new QStackedLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);

  empty_ = new QWidget(this);
  auto* el = new QVBoxLayout(empty_);
  el->setContentsMargins(32, 32, 32, 32);
  auto* emptyText = pmLabel(t.pmSetAsideEmpty(), empty_);
  emptyText->setObjectName(QStringLiteral("setAsideEmpty"));
  emptyText->setAlignment(Qt::AlignCenter);
  emptyText->setWordWrap(true);
  el->addWidget(emptyText);
  stack->addWidget(empty_);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  list_ = scroll;
  auto* content = new QWidget;
  scroll->setWidget(content);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 24);
  col->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(16, 12, 16, 4);
  auto* note = pmLabel(t.settingsPmSlowPresetsSubtitle(), content, 0.9);
  note->setWordWrap(true);
  head->addWidget(note, 1);
  restoreAll_ = pmTextButton(t.pmSetAsideRestoreAll(), content);
  restoreAll_->setObjectName(QStringLiteral("restoreAll"));
  connect(restoreAll_, &QPushButton::clicked, this,
          [] { PresetManager::instance().unblockAllSlowPresets(); });
  head->addWidget(restoreAll_);
  col->addLayout(head);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  col->addLayout(rows_);
  col->addStretch(1);
  stack->addWidget(scroll);

  if (auto* settings = UserSettings::instance())
    connect(settings, &UserSettings::changed, this, &PmSetAsideTab::rebuild);
  rebuild();
}

QPushButton* PmSetAsideTab::restoreButton(const QString& rel) const {
  for (int i = 0; i < rows_->count(); ++i)
    if (QWidget* row = rows_->itemAt(i)->widget())
      if (auto* b = row->findChild<QPushButton*>(QStringLiteral("restore:") + rel)) return b;
  return nullptr;
}

void PmSetAsideTab::rebuild() {
  const auto* settings = UserSettings::instance();
  const QStringList slow = settings ? settings->pmSlowPresets() : QStringList();
  auto* stack = static_cast<QStackedLayout*>(layout());
  pmDropRows(rows_);
  if (slow.isEmpty()) {
    stack->setCurrentWidget(empty_);
    return;
  }
  const auto& t = l10n();
  for (const QString& rel : slow) {
    auto* restore = pmTextButton(t.settingsPmSlowPresetsRestore());
    restore->setObjectName(QStringLiteral("restore:") + rel);
    connect(restore, &QPushButton::clicked, this,
            [rel] { PresetManager::instance().unblockSlowPreset(rel); });
    QWidget* row = pmIconRow(pm_icons::kPreset, clamped(QFileInfo(rel).completeBaseName(), 1, nullptr, 1.0),
                             clamped(subtitleOf(rel), 2, nullptr, 0.9), restore, list_);
    rows_->addWidget(row);
  }
  stack->setCurrentWidget(list_);
}
