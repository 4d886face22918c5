// quaven_extract: unpacks one archive in a process of its own, so that the player can stop an
// extraction that outlives its time limit and wait for it before anyone else writes into the
// folder.
//   quaven_extract ARCHIVE DESTINATION          the engine's extractor, every member
//   quaven_extract --album ARCHIVE DESTINATION  an album's ZIP (audio, images, playlists)
// Exit status 0 on success; otherwise 1 with the code and the error text on two lines of
// standard output; 2 for wrong arguments or an engine that cannot be bound. On success an
// album prints "1", a newline and the bytes of the playlist that orders it, or "0" and a
// newline when it has none.
#include "album_unpack.h"
#include "engine/quaven_audio.h"

#include <QFile>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

int album(const char* archive, const char* dest) {
  // Member names come out of the reader as UTF-8 only in a UTF-8 locale.
  std::setlocale(LC_ALL, "C.UTF-8");
  const albumzip::Outcome out =
      albumzip::unpack(QFile::decodeName(archive), QFile::decodeName(dest));
  if (!out.ok) {
    std::printf("-1\n%s\n", out.error.toUtf8().constData());
    return 1;
  }
  if (!out.playlist) {
    std::fputs("0\n", stdout);
    return 0;
  }
  std::fputs("1\n", stdout);
  std::fwrite(out.playlist->constData(), 1, size_t(out.playlist->size()), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--album") == 0) return album(argv[2], argv[3]);
  if (argc != 3) {
    std::fputs("usage: quaven_extract [--album] ARCHIVE DESTINATION\n", stderr);
    return 2;
  }
  std::unique_ptr<QuavenAudio> engine;
  try {
    // Standard output carries the answer: the binding's messages go to the error stream.
    QuavenAudio::Options options;
    options.log = [](const char* line) { std::fprintf(stderr, "%s\n", line); };
    engine = QuavenAudio::bind(std::move(options));
  } catch (const std::exception& e) {
    std::printf("-1\n%s\n", e.what());
    return 2;
  }
  const int code = engine->extractArchive(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]));
  if (code == 0) return 0;
  QString error;
  try {
    error = engine->extractLastError();
  } catch (const EngineTextError& e) {
    error = QString::fromUtf8(e.what());
  }
  std::printf("%d\n%s\n", code, error.toUtf8().constData());
  return 1;
}
