#include "visualizers/viz_frame_source.h"

#include "engine/quaven_audio.h"

VizFrameReader engineFrameReader(QuavenAudio&) {
  return [](qint64) { return QImage(); };
}
