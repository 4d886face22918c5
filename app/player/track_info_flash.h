#pragma once
// TrackInfoFlash: the card that says which track plays over a full-screen visualizer:
// artwork, title, artist, album (or the container file) and a line of facts. It fades in
// for 5 s whenever another track (or subsong) starts, and shows while the visualizer's own
// overlay is revealed (setReveal). It never takes pointer input. The track already playing
// when it is made does not flash. UI thread.

#include <QPointer>
#include <QWidget>
#include <optional>

class ArtworkListImages;
class PlayerController;
class QTimer;
class QVariantAnimation;

class TrackInfoFlash : public QWidget {
  Q_OBJECT
public:
  static constexpr int kShowMs = 5000;
  static constexpr int kMaxWidth = 380;

  explicit TrackInfoFlash(PlayerController* controller, QWidget* parent = nullptr);

  void setController(PlayerController* controller);
  // The visualizer overlay's reveal, 0..1.
  void setReveal(double value);
  // max(flash, reveal); nothing is drawn below 0.01.
  double opacity() const;
  bool drawn() const { return opacity() >= 0.01; }

  // The texts of the card, for the current track.
  QString titleLine() const;
  QString artistLine() const;
  std::optional<QString> containerLine() const;
  QString factsLine() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  std::optional<QString> trackKey() const;
  void onControllerChanged();

  QPointer<PlayerController> controller_;
  QVariantAnimation* flash_;
  double flashValue_ = 0.0;
  double reveal_ = 0.0;
  std::optional<QString> lastKey_;
  QTimer* hide_;
  ArtworkListImages* art_;
  QMetaObject::Connection conn_;
};
