#include "shell/app_root.h"

#include <QApplication>

#include "l10n/language_setup.h"
#include "persistence/user_settings.h"
#include "ui/app_snack.h"
#include "ui/keyboard_access.h"
#include "ui/theme.h"

QuavenApp::QuavenApp(const QImage& splash, AppShell::Services services, SplashGate::Hooks hooks,
                     QWidget* parent)
    : QWidget(parent) {
  setWindowTitle(QStringLiteral("Quaven"));
  keyboardaccess::install();
  applySystemLanguage();
  applyTheme();
  if (UserSettings* us = UserSettings::instance())
    connect(us, &UserSettings::changed, this, &QuavenApp::applyTheme);
  gate_ = new SplashGate(splash, std::move(services), std::move(hooks), this);
}

void QuavenApp::applyTheme() {
  UserSettings* us = UserSettings::instance();
  const QString mode = us ? us->themeMode() : QStringLiteral("system");
  if (mode == mode_) return;
  mode_ = mode;
  Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Theme::brightnessForMode(mode)));
  // Widgets that paint from the scheme draw again.
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void QuavenApp::resizeEvent(QResizeEvent*) { gate_->setGeometry(rect()); }

void QuavenApp::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange)
    for (QWidget* w : findChildren<QWidget*>()) w->update();
  QWidget::changeEvent(e);
}

void QuavenApp::showEvent(QShowEvent* e) {
  AppSnack::setRootWindow(window());
  QWidget::showEvent(e);
}
