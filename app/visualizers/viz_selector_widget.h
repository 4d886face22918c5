#pragma once
// VizSelectorWidget: the visualizer area of the player screen, the mini window and the full
// screen. It shows one effect on black (the stored choice when the track allows it, else
// its fall-back), with an overlay that a tap, F1, "i" or Tab reveals, that fades 3 s after
// the last pointer activity and stays while a control of it has the keyboard focus: the effect chooser, the close and full-screen buttons, the
// effect's control bar and, in full screen, the host's transport bar and track flash. It
// feeds the engine the track's artwork. While projectM shows it adds the preset arrows, the
// projectM controls, the preset banner and the lock/order flash, passes the pointer to the
// engine, pushes the projectM settings and sets presets too heavy for the machine aside.
// Several areas may live at once; they share the engine's one texture slot
// (VizTextureSlot) and the one frame clock. The host calls setTrack when the track changes
// and setFullscreen when the mode changes. GUI thread.

#include "visualizers/engine_effect_view.h"
#include "visualizers/viz_effect.h"
#include "visualizers/viz_frame_source.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QuavenAudio;
class QVariantAnimation;
class PmCentreFlash;
class PmControlColumn;
class PmPresetArrow;
class PmPresetBanner;
class PmSlowWatch;
class VizArtworkFeed;
class VizControlBar;
class VizOverlayState;

struct VizSelectorParams {
  QString artworkUrl;
  QString localFilePath;
  QString albumDir;
  QString album;
  bool fullscreen = false;
  std::function<void()> onToggleFullscreen;  // none: no full-screen button
  std::function<void()> onManagePresets;     // none: the preset screen is not offered
  std::function<void()> onClose;
  QWidget* fullscreenBar = nullptr;   // the host's transport bar (full screen only)
  QWidget* trackInfoFlash = nullptr;  // the host's track flash (full screen only)
  int bottomReserve = 0;  // height of a bar of the host's own across the area's bottom
  double cornerRadius = 8;
};

class VizSelectorWidget : public QWidget {
  Q_OBJECT
public:
  VizSelectorWidget(QuavenAudio& audio, VizSelectorParams params, QWidget* parent = nullptr,
                    VizFrameReader frames = {});
  ~VizSelectorWidget() override;

  // The track changed (artwork, local file), or the engine's facts about it did.
  void setTrack(const QString& artworkUrl, const QString& localFilePath, const QString& albumDir,
                const QString& album);
  void setFullscreen(bool fullscreen);
  // Re-reads the engine's facts (a new track loaded) and switches the view when needed.
  void refresh();

  VizEffect active() const { return active_; }
  VizEffect effective() const { return effective_; }
  QList<VizEffect> offered() const;
  void select(VizEffect effect);
  EngineEffectView* view() const { return view_; }
  VizControlBar* controlBar() const { return bar_; }
  PmControlColumn* projectmControls() const { return pmControls_; }
  PmPresetBanner* presetBanner() const { return pmBanner_; }
  PmCentreFlash* centreFlash() const { return pmFlash_; }
  PmSlowWatch* slowWatch() const { return slowWatch_; }
  QList<PmPresetArrow*> presetArrows() const;
  VizOverlayState& overlay() const { return *overlay_; }
  // The overlay's fade, 0 hidden to 1 shown (the host's track flash follows it).
  double overlayReveal() const { return reveal_; }
  // Handles one key as the area's shortcuts do; answers whether it was used.
  bool handleKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

signals:
  void overlayRevealChanged(double value);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void rebuildView();
  // What the controls show; they are built again only when it changes.
  struct ControlsKey {
    VizEffect effect = VizEffect::stereo;
    QList<VizEffect> offered;
    bool fullscreen = false;
    bool projectm = false;
    bool playlist = false;
    bool operator==(const ControlsKey&) const = default;
  };
  ControlsKey controlsKey() const;
  void rebuildControls();
  bool rounded() const;
  void layoutChildren();
  void releaseLookaheadIfIdle();
  void fadeOverlay(bool shown);
  void pushProjectmParams();
  void syncSlowWatch();
  void rebuildProjectmControls();
  bool projectmShown() const;
  QWidget* chooserButton(VizEffect effect);
  QWidget* cornerButton(uint icon, const QString& tip, std::function<void()> onTap);
  bool inControls(const QObject* o) const;
  // Faded controls leave the view's frames alone: hidden unless the keys are on them (a
  // focus the pointer left on one goes to the view).
  void syncControlsShown();
  // A control that the keys reach keeps the controls shown; one the pointer focused does not.
  void followFocus(QObject* watched, QEvent* event);

  QuavenAudio& audio_;
  VizSelectorParams params_;
  VizFrameReader frames_;
  VizEffect active_;
  VizEffect effective_ = VizEffect::stereo;
  VizEngineFacts facts_;
  QPointer<EngineEffectView> view_;
  QWidget* controlsLayer_ = nullptr;  // takes the pointer only where the controls are
  QWidget* controls_ = nullptr;
  QGraphicsOpacityEffect* controlsOpacity_ = nullptr;
  QWidget* chooser_ = nullptr;
  QWidget* corner_ = nullptr;
  VizControlBar* bar_ = nullptr;
  PmControlColumn* pmControls_ = nullptr;
  PmPresetArrow* pmPrev_ = nullptr;
  PmPresetArrow* pmNext_ = nullptr;
  PmPresetBanner* pmBanner_ = nullptr;
  PmCentreFlash* pmFlash_ = nullptr;
  PmSlowWatch* slowWatch_ = nullptr;
  VizOverlayState* overlay_;
  QVariantAnimation* fade_;
  double reveal_ = 0;
  VizArtworkFeed* artwork_;
  QPoint pressPos_;
  std::optional<ControlsKey> builtControls_;
  bool rebuilding_ = false;  // focus moves while the controls are made again
};

// The name the player screen's hook uses for the area.
using VisualizerSelector = VizSelectorWidget;
