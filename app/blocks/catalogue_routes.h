#pragma once
// The moves a catalogue page makes through the router of the context it was given, and the
// queue requests it makes through the context's PlayIntents. The page hands that same context
// on to the pages it opens, so they play the opener's way. GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/search_records.h"
#include "catalogue/search_result.h"
#include "playback/play_intents.h"
#include "ui/album_ref.h"
#include "ui/app_context.h"
#include "ui/router.h"

class QWidget;

// The album page, when the ref names one and the router takes it.
bool openAlbumPage(QWidget* from, const AlbumRef& album, const AppContext& app);

// A production row: its video when that is all it has, else its page.
void openProductionRow(QWidget* from, const ProductionSearchRow& row, const AppContext& app);
