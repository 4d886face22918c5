#pragma once
// SplashGate: the root's home. It shows the shell at once and lays the launch splash over it
// (a still image on the dark background until the animated intro exists), then, once per
// notes version, the release notes. Without an image the splash is skipped.
// Owned by QuavenApp; GUI thread; lives for the whole run.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell/app_shell.h"

class StaticSplash;

class SplashGate : public QWidget {
  Q_OBJECT
public:
  struct Hooks {
    // Whether release notes wait to be shown; none: never.
    std::function<bool()> releaseNotesPending;
    // The notes page; it calls done when dismissed.
    std::function<QWidget*(QWidget* parent, const QImage& splash, std::function<void()> done)>
        releaseNotes;
    std::function<void()> markReleaseNotesShown;
  };
  static constexpr int kStaticSplashMs = 700;
  static QColor background() { return QColor(22, 10, 30); }

  SplashGate(const QImage& splash, AppShell::Services services, Hooks hooks = {},
             QWidget* parent = nullptr);

  AppShell* shell() const { return shell_; }
  bool introDone() const { return introDone_; }
  bool notesShown() const { return notes_ != nullptr; }
  void onIntroDone();

protected:
  void resizeEvent(QResizeEvent*) override;

private:
  void showNotesIfPending();

  AppShell* shell_;
  QPointer<QWidget> splash_;
  QPointer<QWidget> notes_;
  QImage image_;
  Hooks hooks_;
  bool introDone_ = false;
  bool notesChecked_ = false;
};
