// quaven_extract: unpacks one archive through the engine's extractor, in a process of its
// own so that the player can stop an extraction that outlives its time limit and wait for
// it before anyone else writes into the folder.
//   quaven_extract ARCHIVE DESTINATION
// Exit status 0 on success; otherwise 1 with the engine's code and its error text on two
// lines of standard output; 2 for wrong arguments or an engine that cannot be bound.
#include "engine/quaven_audio.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: quaven_extract ARCHIVE DESTINATION\n", stderr);
    return 2;
  }
  std::unique_ptr<QuavenAudio> engine;
  try {
    engine = QuavenAudio::bind();
  } catch (const std::exception& e) {
    std::printf("-1\n%s\n", e.what());
    return 2;
  }
  const int code = engine->extractArchive(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]));
  if (code == 0) return 0;
  std::printf("%d\n%s\n", code, engine->extractLastError().toUtf8().constData());
  return 1;
}
