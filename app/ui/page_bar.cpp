#include "ui/page_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

namespace {
// A wrapping label asks for the width of its text on one line: QLabel's own hint for
// wrapped text is a guess of about a third of that, and the bar's row would wrap a title
// that fits beside the actions. It still gives way down to a word's width when narrow.
class TitleLabel : public QLabel {
public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(text()) + 2 + m.left() + m.right(),
            fm.lineSpacing() + m.top() + m.bottom()};
  }
};
}  // namespace

PageBackButton::PageBackButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setIconSize(QSize(22, 22));
  setMinimumSize(40, 40);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setObjectName(QStringLiteral("page-back"));
  connect(this, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->back();
  });
  applyLook();
}

void PageBackButton::applyLook() {
  setIcon(AppIcons::icon(0xE15E, Theme::current().onSurface, 22));
  setToolTip(l10n().navBack());
  setAccessibleName(toolTip());
}

void PageBackButton::changeEvent(QEvent* e) {
  // A theme or a language chosen while the page is open.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
      e->type() == QEvent::LanguageChange)
    applyLook();
  QToolButton::changeEvent(e);
}

PageBar::PageBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      back_(new PageBackButton(this)),
      leading_(new QLabel(this)),
      title_(new TitleLabel(this)),
      subtitle_(new TitleLabel(this)),
      actions_(new QHBoxLayout) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 6, 4, 6);
  row->setSpacing(8);
  row->addWidget(back_);
  leading_->hide();
  row->addWidget(leading_);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  QFont tf = title_->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.25);
  tf.setWeight(QFont::DemiBold);
  title_->setFont(tf);
  title_->setMaximumHeight(QFontMetrics(tf).lineSpacing() * 2 + 2);
  row->addWidget(title_, 0);
  subtitle_->setTextFormat(Qt::PlainText);
  QFont sf = subtitle_->font();
  sf.setPointSizeF(sf.pointSizeF() * 0.86);
  subtitle_->setFont(sf);
  subtitle_->hide();
  applyColours();
  row->addWidget(subtitle_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  actions_->setSpacing(4);
  row->addLayout(actions_);
  setTitle(title);
}

void PageBar::setLeadingIcon(const QIcon& icon) {
  leading_->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
  leading_->setVisible(!icon.isNull());
}

void PageBar::applyColours() {
  subtitle_->setStyleSheet(
      QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
}

void PageBar::changeEvent(QEvent* e) {
  // A theme chosen while the page is open: the subtitle takes its colours.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
      e->type() == QEvent::LanguageChange)
    applyColours();
  QWidget::changeEvent(e);
}

void PageBar::setTitle(const QString& title) { title_->setText(title); }
QString PageBar::title() const { return title_->text(); }
QString PageBar::subtitle() const { return subtitle_->text(); }

void PageBar::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

void PageBar::addAction(QWidget* action) { actions_->addWidget(action); }
