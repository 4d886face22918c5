/*
 * Writes the log line of a transport action, then carries the action out. act reads the playing
 * state once, before anything moves, and uses it for both the action's name and the default
 * detail, so the line describes the moment of the press.
 */
#include "playback/transport_log.h"

#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"

void logTransport(const QString& action, const QString& source, const QString& detail) {
  QString line = QStringLiteral("[transport] ") + action + QStringLiteral(" ← ") + source;
  if (!detail.isEmpty()) line += QStringLiteral(" | ") + detail;
  logLine(logPlayback(), line);
}

namespace transport {

void act(Action action, QueueController* queue, PlayerController* c, const QString& source,
         const QString& detail) {
  const bool playing = c && c->isPlaying();
  // PlayPause is named after its effect: "pause" while playing, otherwise "lecture", also when
  // there is no controller.
  const QString name = action == Action::Previous ? QStringLiteral("précédent")
                       : action == Action::Next   ? QStringLiteral("suivant")
                       : playing                  ? QStringLiteral("pause")
                                                  : QStringLiteral("lecture");
  logTransport(name, source,
               detail.isNull() ? QStringLiteral("jouait=") + (playing ? QStringLiteral("true")
                                                                      : QStringLiteral("false"))
                               : detail);
  switch (action) {
    case Action::Previous:
      // Without a queue, Previous and Next are logged but move nothing.
      if (queue) queue->previous();
      break;
    case Action::Next:
      if (queue) queue->next();
      break;
    case Action::PlayPause:
      if (queue)
        queue->togglePlay();
      else if (c)
        c->togglePlay();
      break;
  }
}

QString playerDetail(const PlayerController& c) {
  // One decimal: 83.46 is logged as "83.5s". The title is substituted last, so a "%1" inside it
  // stays as it is.
  return QStringLiteral("jouait=%1 pos=%2s piste=\"%3\"")
      .arg(c.isPlaying() ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(c.position(), 0, 'f', 1)
      .arg(c.displayTitle());
}

}  // namespace transport
