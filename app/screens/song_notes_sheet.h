#pragma once
// The notes of a song in a bottom sheet (at most 0.7 of the window high): each note with
// its title, a podium mark when it belongs to a placed competition entry, a button opening
// its source page, and its text with working links. GUI thread.

#include <QList>

#include "catalogue/song_context.h"

class QWidget;

void showSongNotesSheet(QWidget* context, const QList<SongNote>& notes);
// The sheet's content (tests look into it).
QWidget* buildSongNotesSheet(const QList<SongNote>& notes);
