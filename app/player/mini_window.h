#pragma once
// MiniWindow: the mini-window mode of the one top-level window. Entering shrinks the window
// into a small frameless player (compact: artwork, titles, seek row, transport; or the
// visualizer) near its old top-right corner; leaving restores its frame, title bar and
// maximised state exactly. The normal application stays built, kept at its pre-mini size
// while hidden. The same unit owns the Always-on-Top setting: it applies it to the window
// and keeps the host menu's item ("quaven/window_menu") ticked and titled in step.
// Enter and exit are ignored while one is under way; each waits for the window's state
// change (leaving full screen, unmaximising) rather than a fixed delay, with a cap for a
// window manager that never answers. The root makes the run's one (instance()), a test its
// own; GUI thread.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <optional>

#include "platform/root_service.h"

class MethodChannel;
class MethodChannelRegistry;
class QWidget;

class MiniWindow : public QObject, public RootService<MiniWindow> {
  Q_OBJECT
public:
  static constexpr QSize kNormalMinimum{480, 640};
  static constexpr QSize kVizDefault{480, 360};
  static constexpr QSize kVizMinimum{240, 180};
  static constexpr QSize kCompactDefault{440, 132};
  static constexpr QSize kCompactMinimum{440, 132};
  static constexpr QSize kShrinkMinimum{120, 90};
  static constexpr int kStateWaitCapMs = 900;

  static MiniWindow& instance() { return required("MiniWindow"); }
  MiniWindow();
  ~MiniWindow() override;

  // The mode's size: the stored one raised to the mode's minimum, else the default.
  static QSize sizeFor(bool viz, std::optional<QSizeF> stored);

  // Set-up at start-up, after the settings: the window of WindowControl, its minimum size,
  // the settings listener, the host menu's channel. A failure leaves the unit unavailable.
  void init(MethodChannelRegistry* registry = nullptr);

  bool available() const { return available_; }
  bool busy() const { return busy_; }
  bool active() const { return active_; }
  std::optional<QSize> layoutSize() const { return layoutSize_; }
  std::optional<QRect> restoreBounds() const { return restoreBounds_; }
  bool wasMaximized() const { return wasMaximized_; }
  std::optional<QPoint> miniOrigin() const { return miniOrigin_; }
  // Set from entering until one frame after leaving: the full player does not show its own
  // visualizer meanwhile.
  bool vizHeld() const { return vizHeld_; }
  bool vizMode() const;

  // size: the application's current logical size.
  QCoro::Task<void> enter(QSize size);
  QCoro::Task<void> exit();
  QCoro::Task<void> toggle(QSize size);

  bool setAlwaysOnTop(bool on);
  void setVizMode(bool on);
  void setMenuTitle(const QString& title);
  // The names of the host's menus, in the application's language ("file", "quit", "window",
  // "minimize").
  void setMenuTexts(const QVariantMap& texts);

signals:
  void changed();

private:
  void syncAlwaysOnTop();
  void pushMenu();
  void applyModeSize(std::optional<QPoint> origin);
  void setTitleBarHidden(QWidget* w, bool hidden);

  std::unique_ptr<MethodChannel> menu_;
  QMetaObject::Connection settingsConn_;
  bool available_ = false;
  bool busy_ = false;
  bool active_ = false;
  std::optional<QSize> layoutSize_;
  std::optional<QRect> restoreBounds_;
  bool wasMaximized_ = false;
  std::optional<QPoint> miniOrigin_;
  bool vizHeld_ = false;
  bool appliedOnTop_ = false;
  std::optional<QString> menuTitle_;
  std::optional<bool> pushedChecked_;
  std::optional<QString> pushedTitle_;
  QVariantMap menuTexts_;
  QVariantMap pushedTexts_;
};
