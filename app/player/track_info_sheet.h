#pragma once
// TrackInfoSheet: everything the system knows about the playing file as plain, selectable,
// monospace text (trackinfo::build), with chips above it for the catalogue productions the
// track is used in and for its tags; a chip leaves the player for that production, group
// or tag search. For modules the libopenmpt back-end plays, the instrument and sample
// lists mark the instruments sounding now. The text is built again when the track changes.
// GUI thread; the controller and the binding outlive it.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class PlayerController;
class QuavenAudio;
class Router;
class QTextEdit;
class QWidget;

class TrackInfoSheet : public QWidget {
  Q_OBJECT
public:
  // The chips of productions, groups and tags lead through router (none: no chips).
  // onClose: closes the sheet, then the player (a chip's action follows it).
  TrackInfoSheet(PlayerController* controller, QuavenAudio& audio, Router* router,
                 std::function<void()> onClose, QWidget* parent = nullptr);
  // leavePlayer closes the player after the sheet.
  static void show(QWidget* context, PlayerController* controller, QuavenAudio& audio,
                   Router* router = nullptr, std::function<void()> leavePlayer = {});

  QString text() const { return text_; }
  QString trackKey() const { return key_; }

signals:
  // The text for the current track is in place.
  void textReady();

private:
  void onControllerChanged();
  void rebuildChips();
  void renderText();
  QCoro::Task<void> buildText(QString key);

  QPointer<PlayerController> controller_;
  QuavenAudio& audio_;
  Router* router_;
  std::function<void()> onClose_;
  QWidget* chips_ = nullptr;
  QTextEdit* view_ = nullptr;
  QString text_;
  QString key_;
  QSet<int> active_;
  // What the chips were made from: the song's context comes after the track plays.
  QList<QPair<QString, QString>> tags_;
  qsizetype productionCount_ = 0;
  quint64 generation_ = 0;
};
