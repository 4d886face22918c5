#pragma once
// EngineEffectView: the common frame of every engine-rendered effect. It registers the
// view's texture with its own register call at the laid-out size (after the frame, never
// during layout), re-registers on resize, renders on the shared frame clock when the engine
// says a frame is due, and paints the newest frame the engine made. Its texture shares the
// engine's one slot with every other view (VizTextureSlot): a view that finds the slot
// taken registers again before rendering. Subclasses add their settings, fallbacks and
// overlays. Oscilloscope and spectrum views are here too. UI thread.

#include "visualizers/viz_frame_source.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <array>

class QuavenAudio;

class EngineEffectView : public QWidget {
  Q_OBJECT
public:
  ~EngineEffectView() override;

  qint64 textureId() const { return textureId_; }
  QSize textureSize() const { return texSize_; }
  const QImage& frame() const { return picture_.image; }
  // The frame clock's callback (tests call it directly).
  void tick(qint64 elapsedUs) { onTick(elapsedUs); }
  // Registers or resizes now for the current size (normally queued after a layout).
  void initGpuNow();
  // Who releases this view's registrations: its area (set before it shows), else itself.
  void setSlotHolder(const void* holder) { holder_ = holder; }
  // The view stands on black (its area's ground): the engine draws see-through grounds on
  // black (a choice shared by every engine view), and frames still with see-through parts are
  // shown flattened onto it, so that nothing beneath paints again under each frame.
  void setBlackBeneath(bool on);

protected:
  EngineEffectView(QuavenAudio& audio, QWidget* parent, VizFrameReader reader = {});

  virtual qint64 registerTexture(int width, int height) = 0;
  virtual void renderTexture() = 0;
  virtual bool usesTexture() const;
  // Device pixels per logical pixel of the texture (the pattern view's scale).
  virtual double pixelScale() const { return 1.0; }
  virtual void afterRegister(qint64 id) { Q_UNUSED(id); }
  // Default: render when a texture exists and a frame is due.
  virtual void onTick(qint64 elapsedUs);
  virtual void paintFallback(QPainter& p) { Q_UNUSED(p); }
  virtual void paintOverlay(QPainter& p) { Q_UNUSED(p); }

  // Renders (after taking the slot back when another view took it) and shows the frame.
  void renderAndShow();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QuavenAudio& audio_;

private:
  void updateClock();
  void syncOpaque();
  QSize wantedSize() const;
  // The picture's pixels are the view's own, one for one.
  bool shownOneToOne() const;

  VizFrameReader reader_;
  const void* holder_ = this;
  qint64 textureId_ = -1;
  QSize texSize_{0, 0};
  VizFramePicture picture_;
  bool blackBeneath_ = false;
  QWidget* watchedWindow_ = nullptr;
};

// The oscilloscope. Without the engine's texture path (no registration function, or three
// registrations refused) it falls back: to the engine's own renderer (vizInit/vizRender,
// which shows nothing of this view's own), else to the fragment program
// "shaders/oscilloscope.frag" fed a 256 x 2 picture of the waveform each due frame and drawn
// here on the processor as the program draws it.
class OscilloscopeWidget : public EngineEffectView {
  Q_OBJECT
public:
  explicit OscilloscopeWidget(QuavenAudio& audio, QWidget* parent = nullptr,
                              VizFrameReader reader = {});
  ~OscilloscopeWidget() override;
  bool gaveUpTexture() const { return gpuGivenUp_; }
  bool engineRenderer() const { return engineViz_; }
  bool hasProgram() const { return !program_.isEmpty(); }
  // The last waveform picture (left row 0, right row 1, amplitude in red).
  const QImage& waveImage() const { return waveImage_; }
  // The program's picture of a waveform at a size, as the fallback shows it.
  static void paintProgram(QPainter& p, const QImage& wave, const QSizeF& size);

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  bool usesTexture() const override;
  void onTick(qint64 elapsedUs) override;
  void paintFallback(QPainter& p) override;

private:
  void applySettings();
  void loadProgram(const QString& failure);
  void buildWaveImage();
  int gpuFailures_ = 0;
  bool gpuGivenUp_ = false;
  bool engineViz_ = false;
  QByteArray program_;
  QImage waveImage_;
  std::array<float, 256> left_{};
  std::array<float, 256> right_{};
};

class SpectrumWidget : public EngineEffectView {
  Q_OBJECT
public:
  explicit SpectrumWidget(QuavenAudio& audio, QWidget* parent = nullptr,
                          VizFrameReader reader = {});

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;

private:
  void applySettings();
};

// The stereo colours every waveform and spectrum view sends (0xRRGGBB as fractions).
void pushStereoColours(QuavenAudio& audio);
