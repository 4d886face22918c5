#pragma once
// One developer line per transport action: "[transport] action ← source | detail", and the
// one transport action of every surface (buttons, keys and swipes) with that line.

#include <QString>

class PlayerController;
class QueueController;

void logTransport(const QString& action, const QString& source, const QString& detail = {});

namespace transport {
enum class Action { Previous, PlayPause, Next };
// Logs the action's line ("précédent", "lecture" or "pause", "suivant"; the detail is
// "jouait=true|false" when none is given), then moves the queue (or, without one, toggles
// the controller).
void act(Action action, QueueController* queue, PlayerController* c, const QString& source,
         const QString& detail = {});
// The player's own detail: "jouait=true|false pos=<s>s piste=\"<title>\"".
QString playerDetail(const PlayerController& c);
}  // namespace transport
