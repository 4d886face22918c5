#pragma once
// VoicesSheet: the bottom sheet in which the user mutes and unmutes the voices of the
// playing track, grouped by the engine's sound chips, and solos one voice. A pill's click
// mutes or unmutes its voice; a long press, a right click or Shift+Enter solos it (again:
// ends the solo). A chip's switch mutes or unmutes its voices; the header button mutes or
// unmutes all. Names are read again every 700 ms. All mute state is the engine's
// (VoiceMixer); the sheet keeps only what it shows. GUI thread; the binding outlives it.

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include "player/voice_mixer.h"

class QuavenAudio;
class QToolButton;
class QVBoxLayout;

// One voice: its label, struck through when muted; a solo mark while soloed.
class VoicePill : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kLongPressMs = 500;
  VoicePill(const QString& label, bool on, bool solo, QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  bool isSolo() const { return solo_; }
  QSize sizeHint() const override;

signals:
  void soloRequested();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  bool on_, solo_;
  bool longPressFired_ = false;
  QTimer longPress_;
};

class VoicesSheet : public QWidget {
  Q_OBJECT
public:
  static constexpr int kRefreshMs = 700;

  explicit VoicesSheet(QuavenAudio& audio, QWidget* parent = nullptr);
  // Opens the sheet over context's window and returns at once.
  static void show(QWidget* context, QuavenAudio& audio);

  VoiceMixer& mixer() { return mixer_; }

private:
  void rebuild();
  QWidget* chipSection(const VoiceChip& chip, int index, QWidget* parent);

  VoiceMixer mixer_;
  QTimer refresh_;
  QToolButton* allButton_ = nullptr;
  QWidget* list_ = nullptr;
  QWidget* scroll_ = nullptr;
  QColor allInk_;
  QVBoxLayout* listLayout_ = nullptr;
};
