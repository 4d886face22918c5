#pragma once
// Onboarding: the welcome tour, four pages (the beta status, the catalogue, the library, the
// player) laid over the whole window on a dark barrier. The shell shows it once per build of
// the application, 900 ms after its first frame; the build is stored when the tour closes
// (Skip, the button on the last page, Escape), so an update with a new build number shows
// it again, and leaving the application while it is open stores nothing. The About screen
// replays it on request without storing anything.
//
// GUI thread. The build number comes from the client information, which the root hands
// the shell and the router as a source; without one no build is known and the tour never
// shows by itself.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QVariantAnimation;

struct ClientVersion {
  std::optional<QString> version;
  std::optional<QString> build;
};

class Onboarding {
public:
  static constexpr int kDelayMs = 900;
  static constexpr int kPages = 4;
  using VersionSource = std::function<QCoro::Task<ClientVersion>()>;

  // Shows the tour when this build has not shown it yet and stores the build once it closes.
  static QCoro::Task<void> maybeShow(QWidget* context, VersionSource source);
  // Lays the tour over the context's window. Answers true once the tour is closed, false
  // when the window went away first. Stores nothing.
  static QFuture<bool> push(QWidget* context, const ClientVersion& version);
  // The About screen's replay: the tour with the current version, storing nothing.
  static QCoro::Task<void> replay(QWidget* context, VersionSource source);
};

class OnboardingPageStrip;
class OnboardingDots;

// The tour itself: Skip, the pages, the dots and the Next / Get started button.
class OnboardingPages : public QWidget {
  Q_OBJECT
public:
  OnboardingPages(const ClientVersion& version, QWidget* parent = nullptr);

  int currentIndex() const { return index_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* nextButton() const { return next_; }

signals:
  void closeRequested();

private:
  void onPageChanged(int index);
  void next(int last);

  OnboardingPageStrip* strip_;
  OnboardingDots* dots_;
  QPushButton* skip_;
  QPushButton* next_;
  int index_ = 0;
};
