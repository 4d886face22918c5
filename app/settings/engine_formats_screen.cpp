/*
 * Builds the settings page that lists the decoder engines: a summary of the totals, then one entry
 * per engine that unfolds to show its description and file extensions. page() returns a title and
 * a function that makes the rows, and each row is itself a function that creates its widget for a
 * given parent. Clicks and keys on an entry's header arrive through an event filter and lead to
 * toggle(), which builds the body when first needed.
 */
#include "settings/engine_formats_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "settings/decoder_engines.h"
#include "settings/expandable_rows.h"
#include "settings/setting_rows.h"
#include "settings/settings_icons.h"
#include "ui/chip.h"
#include "ui/flow_layout.h"
#include "ui/accessible_roles.h"
#include "ui/row_walk.h"

namespace engineformats {

namespace {

// One engine's row: a header that is always there and a body below it that is null until the first
// toggle(). The engine is held by reference, so it must outlive the widget.
class EngineFormatsEntry : public QWidget {
public:
  EngineFormatsEntry(const DecoderEngine& engine, QWidget* parent)
      : QWidget(parent), engine_(engine) {
    setObjectName(QStringLiteral("engine-formats"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("engine-formats-header"));
    // The header takes the focus, not the entry around it, so the focus stays on the clickable
    // line when the body is open.
    header_->setFocusPolicy(Qt::StrongFocus);
    rowwalk::mark(header_);
    a11y::setRole(header_, QAccessible::Button);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setAccessibleName(QString::fromUtf8(engine.name));
    // The header is a plain QWidget with no handlers of its own, so the entry watches its events
    // instead of needing a subclass for it.
    header_->installEventFilter(this);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(16, 8, 12, 8);
    line->setSpacing(14);
    line->addWidget(new IconView(SettingsIcon::Chip, QPalette::PlaceholderText, 22, header_));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel(QString::fromUtf8(engine.name), header_);
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    auto* sub = new QLabel(
        l10n().enginesLicenseFormats(QString::fromUtf8(engine.licence), engine.extensions().size()),
        header_);
    sub->setTextFormat(Qt::PlainText);
    sub->setWordWrap(true);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    chevron_ = new ExpandChevron(header_);
    line->addWidget(chevron_);
    column->addWidget(header_);
  }

  bool isOpen() const { return open_; }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == header_) {
      const bool click = e->type() == QEvent::MouseButtonRelease &&
                         static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
      const bool key =
          e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
                                            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter ||
                                            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space);
      if (click || key) {
        toggle();
        // Consumes the event that toggled the entry, so that Space or Enter does not travel on to
        // the widgets above. Other events, the mouse press included, go through untouched.
        return true;
      }
    }
    return QWidget::eventFilter(watched, e);
  }

private:
  void toggle() {
    // build() leaves the body hidden, so the first call goes from no body to a shown one: open_
    // turns true and setVisible() follows it. Later calls hide or show the same widget, and the
    // chips are kept.
    if (!body_) build();
    open_ = !open_;
    body_->setVisible(open_);
    chevron_->setOpen(open_);
  }

  // The chips of an engine with 700 extensions cost a frame: made on the first opening only.
  void build() {
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("engine-formats-body"));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);
    QLabel* about = rowwidgets::mutedLabel(DecoderEngine::descriptionOf(engine_, l10n()), body_);
    column->addWidget(about);
    auto* chips = new QWidget(body_);
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // A local copy, so sorting for display leaves the engine's own order alone.
    QStringList exts = engine_.extensions();
    std::sort(exts.begin(), exts.end());  // code units: "!pm!" first, digits before letters
    for (const QString& ext : exts) {
      auto* chip = new Chip(QLatin1Char('.') + ext, chips);
      // Without this an open engine could add hundreds of stops to the Tab order between its
      // header and the next one.
      chip->setFocusPolicy(Qt::NoFocus);
      chip->setAttribute(Qt::WA_TransparentForMouseEvents);  // a label, not a button
      flow->addWidget(chip);
    }
    column->addWidget(chips);
    // Appended to the entry's own column, which so far holds just the header, so the body lands
    // beneath it.
    layout()->addWidget(body_);
    body_->hide();
  }

  const DecoderEngine& engine_;
  QWidget* header_;
  ExpandChevron* chevron_;
  QWidget* body_ = nullptr;
  bool open_ = false;
};

}  // namespace

SettingsPageSpec page() {
  return {l10n().enginesFormatsTitle(), [] {
            RowList r;
            r.push_back(rows::custom([](QWidget* parent) -> QWidget* {
              auto* l = new QLabel(l10n().enginesFormatsSummary(
                                       totalFormatCount(), qint64(DecoderEngine::all().size())),
                                   parent);
              l->setObjectName(QStringLiteral("formats-summary"));
              l->setTextFormat(Qt::PlainText);
              l->setWordWrap(true);
              l->setContentsMargins(16, 8, 16, 12);
              return l;
            }));
            r.push_back(rows::custom([](QWidget* parent) { return rowwidgets::divider(parent); }));
            // The row function keeps a reference to the engine and may run after this loop has
            // ended, so all() has to hand out engines that stay in place, not a temporary list.
            for (const DecoderEngine& e : DecoderEngine::all())
              r.push_back(rows::custom(
                  [&e](QWidget* parent) -> QWidget* { return new EngineFormatsEntry(e, parent); }));
            r.push_back(rows::gap(24));
            return r;
          }};
}

}  // namespace engineformats
