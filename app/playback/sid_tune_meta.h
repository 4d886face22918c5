#pragma once
// SID tune metadata of played files: a SID file handed to the player is looked up by its
// MD5 in the library's cache, and a tune never cached is asked of the catalogue once (a
// tune the service does not know is cached empty; a lookup that got no answer is not
// cached at all, so it is asked again when the service answers). The subsong lengths and
// names go to the library's rows of that file and the queue's rows, and, while the file
// still plays, to the known duration and the artist and title shown. Started without
// waiting; its failures are logged only. UI thread.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class PlayerEngine;
class QueueController;

QCoro::Task<void> applyLocalSidMeta(QString path, QueueController& queue, PlayerEngine& engine);

// The artists of a then b (split at ",", ";" and "&"), the first spelling of each kept,
// joined with ", "; none when there are none.
std::optional<QString> mergeArtists(const std::optional<QString>& a,
                                    const std::optional<QString>& b);
