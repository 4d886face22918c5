#pragma once
// VizFrameSource: reads the newest picture the engine rendered into the visualizer texture
// slot, for the views to paint. UI thread.

#include <QImage>

#include <functional>

class QuavenAudio;

// The newest frame drawn for the view registered as textureId (null when none).
using VizFrameReader = std::function<QImage(qint64 textureId)>;
// The engine's frame accessor behind the binding; a null image while there is no frame.
VizFrameReader engineFrameReader(QuavenAudio& audio);
