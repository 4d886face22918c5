/*
 * Turns a list of row specs into a scrolling column of widgets. The constructor lays out the title
 * and the empty column, builds rows within a first time budget and leaves the rest to zero-delay
 * timers; built_ marks how far it has come, and widgets_ keeps one slot per spec, at the same
 * index. A change of the settings refreshes the rows built so far, while a row built later is
 * refreshed as it is made. The free functions below push such pages on a navigator.
 */
#include "settings/settings_page.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>
#include <limits>
#include <QVBoxLayout>

#include "persistence/user_settings.h"
#include "settings/setting_rows.h"
#include "settings/settings_context.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/theme.h"

namespace {
// The first screenful, then slices that leave each frame time to paint.
constexpr qint64 kFirstBudgetNs = 6'000'000;
constexpr qint64 kNextBudgetNs = 5'000'000;
}  // namespace

SettingsPage::SettingsPage(const QString& title, RowList rows, bool root, QWidget* parent)
    : QWidget(parent), title_(title), specs_(std::move(rows)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  if (root) {
    auto* head = new QLabel(title, this);
    head->setTextFormat(Qt::PlainText);
    QFont f = head->font();
    // As the other tabs' roots title themselves.
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    head->setFont(f);
    head->setContentsMargins(16, 14, 16, 8);
    lay->addWidget(head);
  } else {
    lay->addWidget(new PageBar(title, this));
  }
  scroll_ = new QScrollArea(this);
  scroll_->setAccessibleName(title);  // Tab stops on it: a reader hears the page
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll_);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(0, 8, 0, 32 + SettingsInset::instance().bottom());
  connect(&SettingsInset::instance(), &SettingsInset::changed, this,
          [this](int bottom) { column_->setContentsMargins(0, 8, 0, 32 + bottom); });
  column_->setSpacing(0);
  column_->addStretch(1);
  scroll_->setWidget(body);
  lay->addWidget(scroll_, 1);
  // Sized before the first build, because buildMore writes its rows by index; a slot stays null
  // until its row is built, and for good if the spec makes no widget.
  widgets_.resize(qsizetype(specs_.size()), nullptr);
  // The first screenful now; the rest follows in the next turns of the event loop.
  buildMore(kFirstBudgetNs);
  if (UserSettings* s = UserSettings::instance()) {
    connect(s, &UserSettings::changed, this, &SettingsPage::refresh);
    // Rows that depend on the account (read from the keyring after start-up) follow it.
    if (!s->isAccountLoaded())
      QCoro::connect(UserSettings::whenAccountLoaded(), this, [this](UserSettings*) { refresh(); });
  }
  refresh();
}

// The clock is read after each row, so even a spent budget builds one row per call and the page is
// sure to advance.
void SettingsPage::buildMore(qint64 budgetNs) {
  scheduled_ = false;
  QElapsedTimer clock;
  clock.start();
  const UserSettings* s = UserSettings::instance();
  QWidget* body = scroll_->widget();
  while (built_ < int(specs_.size())) {
    const int i = built_++;
    QWidget* w = rowwidgets::make(specs_[size_t(i)], body);
    widgets_[i] = w;
    if (w) {
      column_->insertWidget(column_->count() - 1, w);  // before the closing stretch
      if (s) refreshRow(i, *s);
    }
    if (clock.nsecsElapsed() > budgetNs) break;
  }
  if (!complete() && !scheduled_) {
    scheduled_ = true;
    // The flag is checked again when the timer fires: a buildAll in between clears it, and the
    // late call then does nothing.
    QTimer::singleShot(0, this, [this] {
      if (scheduled_) buildMore(kNextBudgetNs);
    });
  }
}

void SettingsPage::buildAll() {
  if (!complete()) buildMore(std::numeric_limits<qint64>::max());
  scheduled_ = false;
}

void SettingsPage::refreshRow(int i, const UserSettings& s) {
  QWidget* w = widgets_[i];
  if (!w) return;
  const RowSpec& spec = specs_[size_t(i)];
  // A spec without a visible test is shown; one without an enabled test keeps whatever enabled
  // state its widget has.
  w->setVisible(!spec.visible || spec.visible(s));
  if (spec.enabled) w->setEnabled(spec.enabled(s));
  if (auto* row = qobject_cast<SettingsRowBase*>(w)) row->refresh(s);
}

void SettingsPage::refresh() {
  const UserSettings* s = UserSettings::instance();
  if (!s) return;
  // One layout pass for all the rows that appear or go.
  QWidget* body = scroll_->widget();
  body->setUpdatesEnabled(false);
  for (int i = 0; i < built_; ++i) refreshRow(i, *s);
  body->setUpdatesEnabled(true);
}

QList<QWidget*> SettingsPage::rowsLabelled(const QString& text) {
  buildAll();
  QList<QWidget*> out;
  for (int i = 0; i < widgets_.size(); ++i) {
    if (!widgets_[i]) continue;
    const RowSpec& spec = specs_[size_t(i)];
    auto* tile = qobject_cast<SettingsTile*>(widgets_[i]);
    if (spec.label.text() == text || (tile && tile->title() == text)) out << widgets_[i];
  }
  return out;
}

// The index counts items of the column's layout, the closing stretch included, not specs. The
// widget stays out of widgets_, so refresh and rowsLabelled pass it by.
void SettingsPage::insertWidget(int at, QWidget* w) {
  w->setParent(scroll_->widget());
  column_->insertWidget(at, w);
}

// Takes over the page in either case: with no navigator around `from` it is deleted here, so a
// caller must not use it after a false answer.
bool pushSettingsPage(QWidget* from, QWidget* page, const QString& routeName) {
  Navigator* nav = Navigator::of(from);
  if (!nav) {
    delete page;
    return false;
  }
  nav->push(page, routeName);
  return true;
}

void openSettingsPage(QWidget* from, const SettingsPageSpec& spec) {
  pushSettingsPage(from, new SettingsPage(spec.title, spec.rows ? spec.rows() : RowList()),
                   QStringLiteral("settings:") + spec.title);
}

void SettingsInset::setBottom(int px) {
  if (px == bottom_) return;
  bottom_ = px;
  emit changed(px);
}
