/*
 * Builds the rounded filter box and tells the owner's changes of the text apart from the user's.
 * Typing and clearing both arrive through the line edit's textChanged, which is passed on as
 * queryChanged. A text set through setQuery() takes the same path but is held back by a flag, so
 * an owner can write its query back without starting a loop.
 */
#include "blocks/list_filter_field.h"

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
constexpr uint kFieldSearchIcon = 0xE567;
}

ListFilterField::ListFilterField(const QString& query, QWidget* parent) : QWidget(parent) {
  const ColorScheme& s = Theme::current();
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(12, 8, 12, 4);
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("filterBox"));
  box->setFixedHeight(40);
  // A plain QWidget paints its style sheet border only with this attribute. The id selector below
  // keeps the border off the child widgets.
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#filterBox { border: 1px solid %1; border-radius: 20px; }")
                         .arg(cssColor(s.outline)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 0, 4, 0);
  row->setSpacing(0);
  auto* icon = new QLabel(box);
  icon->setFixedSize(34, 34);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(AppIcons::pixmap(kFieldSearchIcon, s.onSurfaceVariant, 20, devicePixelRatioF()));
  row->addWidget(icon);
  // The clear button's own report is not used: clearing the text reports "" through
  // textChanged already, once.
  field_ = new CancelField(
      [this](QWidget* p) {
        // The edit is made inside CancelField's callback and kept here; setQuery() and the
        // connections below rely on it being set by then.
        edit_ = new QLineEdit(p);
        edit_->setFrame(false);
        edit_->setPlaceholderText(l10n().searchFilterPlaceholder());
        edit_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0 4px; }"));
        return edit_;
      },
      {}, 18.0, box);
  row->addWidget(field_, 1);
  outer->addWidget(box);
  setQuery(query);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!settingText_) emit queryChanged(text);
  });
  connect(edit_, &QLineEdit::returnPressed, edit_, [this] { edit_->clearFocus(); });
}

void ListFilterField::setQuery(const QString& query) {
  // Leaves the cursor where the user has it when the owner echoes the current text.
  if (edit_->text() == query) return;
  // setText() emits textChanged before it returns, so the flag has to surround it.
  settingText_ = true;
  edit_->setText(query);
  edit_->setCursorPosition(int(query.size()));
  settingText_ = false;
}

QString ListFilterField::query() const { return edit_->text(); }

void ListFilterField::setInsets(const QMargins& m) { layout()->setContentsMargins(m); }

QToolButton* ListFilterField::clearButton() const { return field_->clearButton(); }
