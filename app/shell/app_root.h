#pragma once
// QuavenApp: the root of the user interface. It applies the theme generated from the seed
// colour in the mode the settings choose (following changes at run time), speaks the
// language resolved from the system among the 18 supported ones (redrawn when it changes),
// registers itself as the window of the transient messages and hosts the splash gate, which holds
// the shell. A focused text field loses focus on a click outside it only while an on-screen
// keyboard is reported, which the desktop never does. Created once by start-up inside the host's
// window; GUI thread.

#include <QImage>
#include <QWidget>

#include "shell/app_shell.h"
#include "shell/splash.h"

class QuavenApp : public QWidget {
  Q_OBJECT
public:
  QuavenApp(const QImage& splash, AppShell::Services services, SplashGate::Hooks hooks = {},
            QWidget* parent = nullptr);

  SplashGate* gate() const { return gate_; }
  AppShell* shell() const { return gate_->shell(); }
  QString appliedMode() const { return mode_; }
  // Applies the scheme of the settings' theme mode when it changed.
  void applyTheme();

protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  // A new language: the painted texts are drawn again (built ones follow the same event).
  void changeEvent(QEvent*) override;

private:
  SplashGate* gate_;
  QString mode_;
};
