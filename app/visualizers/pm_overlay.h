#pragma once
// What the visualizer area adds while projectM shows: the control pills at the top left
// (source, add to a playlist, the preset picker, lock and order), the previous and next
// arrows, the banner with the preset's name and origin, the centre flash that confirms a
// lock or order change made from the keyboard, and the feed of the pointer to the engine.
// GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;
class QVariantAnimation;
class QuavenAudio;
class VizBarButton;

// Text readable over any picture: a dark outline under a white fill, wrapped to at most
// maxLines (the last one elided), each line centred in width. Answers the height used.
double paintOutlinedLines(QPainter& p, const QRectF& box, const QString& text, double size,
                          int weight, double opacity, int maxLines);

// The tooltip of a control with a key: label + "  (" + key + ")".
QString withKeyHint(const QString& label, const QString& key);

class PmControlColumn : public QWidget {
  Q_OBJECT
public:
  explicit PmControlColumn(QWidget* parent = nullptr);
  // Scales the pills down (never up) to a width.
  void fitWidth(int width);
  QList<VizBarButton*> buttons() const;

signals:
  void sourceClicked();
  void addToPlaylistClicked();
  void pickClicked();

private:
  void rebuild();
  int fitWidth_ = 0;
};

// The previous or next preset arrow at the side of the area.
class PmPresetArrow : public QAbstractButton {
  Q_OBJECT
public:
  PmPresetArrow(bool next, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

private:
  bool next_;
  bool hover_ = false;
};

// The preset's name and where it comes from, at the top of the area: shown with the
// overlay, and for 3 s after each preset change.
class PmPresetBanner : public QWidget {
  Q_OBJECT
public:
  explicit PmPresetBanner(QuavenAudio& audio, QWidget* parent = nullptr);
  ~PmPresetBanner() override;
  // The overlay's fade, 0..1.
  void setReveal(double reveal);
  // Reads the engine's preset; flash: show the banner for 3 s when it changed.
  void refresh(bool flash);
  void flash();
  QString name() const { return name_; }
  QString sourceLine() const;
  bool usesMouse() const { return usesMouse_; }
  double opacity() const;
  int heightFor(int width) const;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QuavenAudio& audio_;
  QVariantAnimation* flash_;
  QTimer* poll_;
  QTimer* hide_;
  QTimer* firstFlash_;
  std::optional<int> serial_;
  QString name_;
  bool usesMouse_ = false;
  QString sourceKind_;
  std::optional<QString> sourceLabel_, sourceFolder_;
  double reveal_ = 0;
  double flashValue_ = 0;
};

// The lock or order state, flashed in the middle after a key changed it.
class PmCentreFlash : public QWidget {
  Q_OBJECT
public:
  enum class Kind { lock, presetOrder };
  explicit PmCentreFlash(QWidget* parent = nullptr);
  void flash(Kind kind);
  Kind kind() const { return kind_; }
  double value() const { return value_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QVariantAnimation* anim_;
  QTimer* back_;
  Kind kind_ = Kind::lock;
  double value_ = 0;
};

// Passes the pointer over the projectM view to the engine (fractions of the view's size):
// a press holds, a release clicks and one frame later lets go, leaving the view says so.
class PmPointerFeed : public QObject {
  Q_OBJECT
public:
  PmPointerFeed(QuavenAudio& audio, QWidget* view);
  bool held() const { return held_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void send(QPointF pos, bool clicked, bool held);
  QuavenAudio& audio_;
  QPointer<QWidget> view_;
  bool held_ = false;
};
