#pragma once
// TrackInfoSheet: everything the system knows about the playing file as plain, selectable,
// monospace text (trackinfo::build), with chips above it for the catalogue productions the
// track is used in and for its tags; a chip leaves the player for that production, group
// or tag search. For modules the libopenmpt back-end plays, the instrument and sample
// lists mark the instruments sounding now. The text is built again when the track changes.
// GUI thread; the controller and the binding outlive it.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "ui/app_context.h"

class PlayerController;
class QuavenAudio;
class QTextEdit;
class QWidget;

class TrackInfoSheet : public QWidget {
  Q_OBJECT
public:
  // onClose: closes the sheet, then the player (a chip's action follows it). The chips open
  // their pages through app's router (none: no chips act).
  TrackInfoSheet(PlayerController* controller, QuavenAudio& audio, std::function<void()> onClose,
                 const AppContext* app, QWidget* parent = nullptr);
  static void show(QWidget* context, PlayerController* controller, QuavenAudio& audio,
                   const AppContext* app);

  QString text() const { return text_; }
  QString trackKey() const { return key_; }

signals:
  // The text for the current track is in place.
  void textReady();

private:
  Router* route(Route r) const { return app_ ? app_->route(r) : nullptr; }
  void onControllerChanged();
  void rebuildChips();
  void renderText();
  QCoro::Task<void> buildText(QString key);

  QPointer<PlayerController> controller_;
  QuavenAudio& audio_;
  std::function<void()> onClose_;
  const AppContext* app_;
  QWidget* chips_ = nullptr;
  QTextEdit* view_ = nullptr;
  QString text_;
  QString key_;
  QSet<int> active_;
  quint64 generation_ = 0;
};
