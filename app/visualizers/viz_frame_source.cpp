#include "visualizers/viz_frame_source.h"

#include "engine/quaven_audio.h"

#include <memory>

VizFrameReader engineFrameReader(QuavenAudio& audio) {
  auto lastSerial = std::make_shared<quint64>(0);
  return [&audio, lastSerial](qint64 textureId) -> QImage {
    VizFrame frame = audio.vizAcquireFrame(textureId);
    if (!frame.isValid() || frame.serial() == *lastSerial) return {};
    *lastSerial = frame.serial();
    // One pass copies the frame out of the engine's buffer into the screen's own pixel
    // format, so every paint of it is a plain copy.
    return frame.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
}
