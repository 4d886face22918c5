#pragma once
// The full-screen artwork viewer: the picture over everything in the window, on a black
// barrier (fading in over 180 ms), whole and centred, with an optional caption below.
// A click or tap anywhere, or Escape, closes it. UI thread.

#include "player/artwork_images.h"

#include <QFuture>
#include <QString>

class QWidget;

// Opens the viewer over the window of anchor; the future finishes when it closes (at once
// when anchor has no window).
QFuture<void> showFullscreenArtwork(QWidget* anchor, const ArtworkSource& image,
                                    const QString& caption);
