#pragma once
// The local tracks the queue controller takes, made from the library's track records.

#include <QList>
#include <vector>

#include "persistence/track_record.h"
#include "playback/play_intents.h"
#include "playback/queue_controller.h"
