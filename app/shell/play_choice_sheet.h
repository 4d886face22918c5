#pragma once
// The play-choice question: a bottom sheet offering "Play now", "Play next" and "Add to end
// of queue" for a title (shown as plain text). When busy answers false (nothing queued,
// nothing loaded) it answers now at once without showing anything. GUI thread.

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "shell/local_paths_opener.h"

class QWidget;

// None when dismissed or when the window has gone.
QCoro::Task<std::optional<PlayChoice>> showPlayChoiceSheet(QWidget* context, QString title,
                                                           std::function<bool()> busy);
