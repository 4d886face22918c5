#pragma once
// SplashGate: the root's home. It shows the shell at once and lays the launch intro over it,
// then, once per notes version, the release notes. A press held during launch chooses the
// intro's effect by its place in the window (the launch-touch probe). Without an image the
// intro is skipped. Owned by QuavenApp; GUI thread; lives for the whole run.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell/app_shell.h"
#include "shell/splash_intro.h"

struct SplashGateHooks {
  // Whether release notes wait to be shown; none: never.
  std::function<bool()> releaseNotesPending;
  // The notes page; it calls done when dismissed.
  std::function<QWidget*(QWidget* parent, const QImage& splash, std::function<void()> done)>
      releaseNotes;
  std::function<void()> markReleaseNotesShown;
  // The intro's effect; none: one at random.
  const SplashEffect* effect = nullptr;
  SplashIntroOptions intro;
};

class SplashGate : public QWidget {
  Q_OBJECT
public:
  using Hooks = SplashGateHooks;
  static QColor background() { return SplashIntro::background(); }

  SplashGate(const QImage& splash, AppShell::Wiring wiring, Hooks hooks = {},
             QWidget* parent = nullptr);
  ~SplashGate() override;

  AppShell* shell() const { return shell_; }
  bool introDone() const { return introDone_; }
  bool notesShown() const { return notes_ != nullptr; }
  const SplashEffect& effect() const { return *effect_; }
  SplashIntro* intro() const { return intro_; }
  void onIntroDone();
  // A press held during launch, in physical pixels of the window.
  void onLaunchTouch(QPointF position);

protected:
  void resizeEvent(QResizeEvent*) override;

private:
  void showNotesIfPending();
  void startIntro();

  AppShell* shell_;
  QPointer<SplashIntro> intro_;
  QPointer<QWidget> notes_;
  QImage image_;
  Hooks hooks_;
  const SplashEffect* effect_;
  bool introDone_ = false;
  bool notesChecked_ = false;
};
