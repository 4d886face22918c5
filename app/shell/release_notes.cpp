/*
 * Builds the release notes as one widget and offers it in two settings. The splash gate gets it
 * through a set of hooks that ask whether the notes are due, make the widget and store that they
 * were shown; the widget itself stores nothing and just runs the callback it was given. On request
 * the same widget sits inside a page laid over the window, where that callback closes the page.
 * The constructor makes the contents, and resizeEvent alone gives them their place.
 */
#include "shell/release_notes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "persistence/data_reset.h"
#include "persistence/user_settings.h"
#include "shell/root_overlay.h"
#include "ui/app_icons.h"
#include "ui/layer_stack.h"
#include "ui/theme.h"

namespace {

constexpr int kMaxWidth = 460;
constexpr uint kBulletIcon = 0xE156;
constexpr uint kResetIcon = 0xE33D;

QWidget* bullet(const QString& text, const QColor& colour, uint icon, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* lay = new QHBoxLayout(row);
  // The bottom margin is what separates the bullets, since the column they go into has a spacing
  // of 0.
  lay->setContentsMargins(0, 0, 0, 12);
  lay->setSpacing(10);
  auto* glyph = new QLabel(row);
  glyph->setPixmap(AppIcons::pixmap(icon, colour, 17, row->devicePixelRatioF()));
  glyph->setContentsMargins(0, 2, 0, 0);
  glyph->setAlignment(Qt::AlignTop);
  lay->addWidget(glyph, 0, Qt::AlignTop);
  // Rich text only for the line height; the text itself is escaped.
  auto* label = new QLabel(row);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  // The two-argument arg() fills both places in one pass, so a "%1" inside the translated text
  // stays as it is.
  label->setText(QStringLiteral("<div style=\"line-height:135%; color:%1;\">%2</div>")
                     .arg(cssColor(colour), text.toHtmlEscaped()));
  QFont f = label->font();
  f.setPixelSize(15);  // 14.5, rounded: pixel sizes are whole
  label->setFont(f);
  lay->addWidget(label, 1);
  return row;
}

// Plain text is set explicitly because a QLabel otherwise guesses the format and could read a
// translated text as markup.
QLabel* plainLabel(const QString& text, int pixelSize, int weight, const QColor& colour,
                   QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
  return l;
}

QColor white(double alpha) {
  QColor c(Qt::white);
  c.setAlphaF(float(alpha));
  return c;
}

// A page of its own over the whole window, closed by its button or Escape.
class ReleaseNotesPage : public QWidget {
public:
  explicit ReleaseNotesPage(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("release-notes-page"));
    // close() also deletes the page, whether it comes from the button, Escape or the layer stack,
    // so code that keeps hold of the page needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the page gives it the keyboard focus, which keeps Escape working after the button
    // has lost it.
    setFocusPolicy(Qt::ClickFocus);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // The null image leaves out the logo. The callback may capture this because the notes are a
    // child of the page and go with it.
    notes_ = new ReleaseNotesSplash(
        QImage(), [this] { close(); }, this);
    lay->addWidget(notes_);
    window->installEventFilter(this);
    setGeometry(window->rect());
  }

protected:
  // The page is in no layout, so it follows its parent's size by watching the parent's resize
  // events. The base class's result is returned so that the parent still handles the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
      setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape)
      close();
    else
      QWidget::keyPressEvent(e);
  }

public:
  ReleaseNotesSplash* notes_;
};

}  // namespace

// A stored number equal to the current one counts as shown. Without a settings instance the answer
// is false, so the notes are not offered when their dismissal could not be stored.
bool releaseNotesPending() {
  UserSettings* us = UserSettings::instance();
  return us && us->releaseNotesShown() < UserSettings::kCurrentReleaseNotes;
}

void markReleaseNotesShown() {
  if (UserSettings* us = UserSettings::instance()) us->setReleaseNotesShown();
}

QStringList releaseNotesBullets(const AppLocalizations& t) {
  // Only what this build does: it has no MT-32 engine, so that note is left out.
  return {
      t.releaseNotesV7Xmp(),           t.releaseNotesV7AmigaAdlib(),   t.releaseNotesV7MiniPlayer(),
      t.releaseNotesV7Instruments(),   t.releaseNotesV7Podium(),       t.releaseNotesV7ShortSubsongs(),
      t.releaseNotesV7LocalFolders(),  t.releaseNotesV7Subsongs(),     t.releaseNotesV7Midi(),
      t.releaseNotesV7ProjectM(),      t.releaseNotesV7Piano(),        t.releaseNotesV7VizIdle(),
      t.releaseNotesV7Cpu(),           t.releaseNotesV7Database()};
}

void showReleaseNotes(QWidget* context) {
  QWidget* window = rootOverlayHost(context);
  if (!window) return;
  auto* page = new ReleaseNotesPage(window);
  page->show();
  page->raise();
  // The page may be closed and deleted before the layer stack runs this callback; the guard is
  // null by then and the call does nothing.
  QPointer<QWidget> guard(page);
  layers::push(page, [guard] {
    if (guard) guard->close();
  });
  // With the focus on the button the keyboard can dismiss at once, and an Escape the button does
  // not use travels up through its parents to the page.
  page->notes_->dismissButton()->setFocus(Qt::OtherFocusReason);
}

// The gate's done callback becomes the widget's onDismiss. Marking the notes as shown is a
// separate hook, so dismissing the widget does not store anything by itself.
SplashGate::Hooks releaseNotesGateHooks() {
  SplashGate::Hooks hooks;
  hooks.releaseNotesPending = releaseNotesPending;
  hooks.releaseNotes = [](QWidget* parent, const QImage& splash, std::function<void()> done) {
    return new ReleaseNotesSplash(splash, std::move(done), parent);
  };
  hooks.markReleaseNotesShown = markReleaseNotesShown;
  return hooks;
}

ReleaseNotesSplash::ReleaseNotesSplash(const QImage& image, std::function<void()> onDismiss,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("release-notes"));
  // Qt no longer clears the background with this set, so paintEvent has to fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  const AppLocalizations& texts = l10n();

  auto* area = new QScrollArea(this);
  area->setAccessibleName(texts.releaseNotesTitle());
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area's viewport and its content must be transparent for the dark fill of paintEvent
  // to show behind the text.
  area->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll_ = area;

  // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
  content_ = new QWidget;
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(28, 32, 28, 8);
  col->setSpacing(0);
  if (!image.isNull()) {
    auto* logo = new QLabel(content_);
    const qreal dpr = devicePixelRatioF();
    // Scaled in device pixels, then marked with the ratio to stay sharp: at a ratio of 2, a 200 by
    // 100 image becomes 192 by 96 pixels and is drawn 96 by 48, centred in the square label.
    QImage scaled =
        image.scaled(QSize(96, 96) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    logo->setPixmap(QPixmap::fromImage(scaled));
    logo->setFixedSize(96, 96);
    logo->setAlignment(Qt::AlignCenter);
    col->addWidget(logo, 0, Qt::AlignHCenter);
  }
  col->addSpacing(20);
  col->addWidget(plainLabel(texts.releaseNotesTitle(), 24, 600, Qt::white, content_));
  col->addSpacing(4);
  col->addWidget(
      plainLabel(QString::fromLatin1(kReleaseNotesVersionLabel), 15, 400, white(0.72), content_));
  col->addSpacing(22);
  for (const QString& text : releaseNotesBullets(texts))
    col->addWidget(bullet(text, Qt::white, kBulletIcon, content_));
  if (datareset::wipedThisRun()) {
    col->addSpacing(14);
    col->addWidget(bullet(texts.releaseNotesDataReset(), white(0.72), kResetIcon, content_));
  }
  area->setWidget(content_);

  // The button is placed beside the scroll area, not in it, so it stays in view while long notes
  // scroll.
  buttonArea_ = new QWidget(this);
  auto* buttons = new QVBoxLayout(buttonArea_);
  buttons->setContentsMargins(28, 8, 28, 24);
  dismiss_ = new QPushButton(texts.releaseNotesDismiss(), buttonArea_);
  buttons->addWidget(dismiss_);
  connect(dismiss_, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
    if (onDismiss) onDismiss();
  });
}

void ReleaseNotesSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(22, 10, 30));
}

void ReleaseNotesSplash::resizeEvent(QResizeEvent*) {
  // A box at most 460 wide, as tall as its content allows, centred.
  const int boxWidth = std::min(kMaxWidth, width());
  const int buttonsHeight = buttonArea_->sizeHint().height();
  // Wrapped text grows taller as the box narrows, so the width has to be settled before the height
  // is asked for.
  const int contentHeight = content_->heightForWidth(boxWidth);
  // With a height of 800, buttons of 80 and content of 500, the scroll area gets 500 and top is
  // 110; content of 900 is cut to 720 and scrolls, with top at 0. In a window lower than the
  // buttons the scroll area gets 0 and the negative top is raised to 0 below.
  const int scrollHeight = std::max(0, std::min(contentHeight, height() - buttonsHeight));
  const int top = (height() - scrollHeight - buttonsHeight) / 2;
  const int left = (width() - boxWidth) / 2;
  scroll_->setGeometry(left, std::max(0, top), boxWidth, scrollHeight);
  buttonArea_->setGeometry(left, std::max(0, top) + scrollHeight, boxWidth, buttonsHeight);
}
