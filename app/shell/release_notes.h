#pragma once
// The release notes: what changed in the current version, on the splash's dark background.
// The splash gate shows them after the launch intro until they have been dismissed once
// (the stored notes number below the current one); the About screen reopens them as a page
// of their own, which changes nothing stored. GUI thread.

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "shell/splash.h"

class AppLocalizations;
class QPushButton;

inline constexpr const char* kReleaseNotesVersionLabel = "Beta 6.1";

bool releaseNotesPending();
void markReleaseNotesShown();
// The bullets of the current notes, in the language of the texts given.
QStringList releaseNotesBullets(const AppLocalizations& texts);
// Opens the notes over the context's window, without the logo; dismissing closes them.
void showReleaseNotes(QWidget* context);
// The gate's hooks for the notes: pending, the notes page, and marking them shown.
SplashGate::Hooks releaseNotesGateHooks();

class ReleaseNotesSplash : public QWidget {
  Q_OBJECT
public:
  ReleaseNotesSplash(const QImage& image, std::function<void()> onDismiss,
                     QWidget* parent = nullptr);
  QPushButton* dismissButton() const { return dismiss_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  QWidget* scroll_;
  QWidget* content_;
  QWidget* buttonArea_;
  QPushButton* dismiss_;
};
