// Every decoding backend lives in a library of its own and SDL and libarchive are opened on
// first use: loading the engine must load none of them or their dependencies, and the first
// file asked about must find the backends next to the engine and play.
#include <gtest/gtest.h>
#include <link.h>
#include <quaven_audio_exports.h>

#include <string>

#include "audio_fixtures.h"

namespace {

namespace fx = qa::fixtures;

bool inProcess(const std::string& part) {
  struct Search {
    const std::string* part;
    bool found;
  } search{&part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // The file's name only: the folders above it may hold any word.
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.substr(path.rfind('/') + 1).find(*s->part) != std::string::npos) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

TEST(AudioModules, HeavyLibrariesLoadWithTheFirstFileOnly) {
  const char* heavy[] = {"libquaven_audio_ffmpeg",
                         "libquaven_audio_midi",
                         "libavformat",
                         "libavcodec",
                         "libfluidsynth",
                         "libopenmpt",
                         "libxmp",
                         "libgme",
                         "libsidplayfp",
                         "libadplug"};
  EXPECT_FALSE(inProcess("libSDL2")) << "SDL loaded with the engine";
  ASSERT_EQ(quaven_init(), 0);
  EXPECT_TRUE(inProcess("libSDL2"));
  for (const char* lib : heavy) EXPECT_FALSE(inProcess(lib)) << lib << " loaded with the engine";
  EXPECT_FALSE(inProcess("libarchive")) << "libarchive loaded with the engine";

  const std::string dir = fx::scratchDir("modules");
  fx::writeFile(dir + "/tone.wav", fx::wav());
  fx::writeFile(dir + "/song.mid", fx::midi());
  fx::writeFile(dir + "/song.mod", fx::mod({}));
  const std::string text = "not music\n";
  fx::writeFile(dir + "/notes.mid", std::vector<uint8_t>(text.begin(), text.end()));

  EXPECT_EQ(quaven_can_play((dir + "/tone.wav").c_str()), 1);
  EXPECT_EQ(quaven_can_play((dir + "/song.mid").c_str()), 1);
  EXPECT_EQ(quaven_can_play((dir + "/song.mod").c_str()), 1);
  EXPECT_EQ(quaven_can_play((dir + "/notes.mid").c_str()), 0);
  for (const char* lib : heavy) EXPECT_TRUE(inProcess(lib)) << lib;
  quaven_uninit();
}

}  // namespace
