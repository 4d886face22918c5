#pragma once
// VizFrameSource: reads the newest picture the engine rendered into the visualizer texture
// slot, for the views to paint. UI thread.

#include <QImage>
#include <QRegion>

#include <functional>
#include <optional>

#include "engine/viz_frame.h"

class QuavenAudio;

// A view's newest frame, in the screen's pixel format: the engine's own buffer when it draws
// in the screen's byte order, else a copy whose pixels the next frame of the same size
// writes over in place, so that a view keeps one allocation while it plays.
struct VizFramePicture {
  QImage image;
  bool opaque = false;  // every pixel fully covers what lies beneath
  // Where the picture may differ from the one read before it (in its pixels), when known.
  std::optional<QRegion> changed;
};

// Puts the newest frame drawn for the view registered as textureId into `into`; answers
// false, leaving it as it was, while there is none newer than the last one read.
using VizFrameReader = std::function<bool(qint64 textureId, VizFramePicture& into)>;
// The engine's frame accessor behind the binding.
VizFrameReader engineFrameReader(QuavenAudio& audio);

// Shows a lease on a frame of bytes B, G, R, A without copying it: `into` reads the engine's
// buffer, as RGB32 when every pixel is opaque (the answer: the engine's word for it, else
// read from the pixels), else as premultiplied ARGB32, and the lease ends with the last copy
// of that picture.
bool showBgraFrame(VizFrame frame, QImage& into);
// Copies premultiplied RGBA rows (bytes R, G, B, A) into `into`: as RGB32 when every pixel
// is opaque (the answer), else as premultiplied ARGB32. Its pixels are reused when its size
// already matches and nothing else shares them.
bool storeRgbaFrame(const uchar* pixels, int width, int height, qsizetype stride, QImage& into);
// The region of a frame's changed tiles (see VizFrame::changedTiles), within its width.
QRegion changedRegion(const quint64* rows, int width, int height, int tileShift);
// A premultiplied ARGB32 picture as shown over black, made RGB32 in place; other formats
// are left as they are.
void flattenOntoBlack(QImage& image);
