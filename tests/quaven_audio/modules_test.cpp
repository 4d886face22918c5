// Every decoding backend lives in a library of its own and SDL and libarchive are opened on
// first use: loading the engine must load none of them or their dependencies, a file must
// load only the libraries of backends that could take it, and each library must be found
// next to the engine and play on its first use.
#include <gtest/gtest.h>
#include <link.h>
#include <quaven_audio_exports.h>

#include <string>
#include <thread>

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

int timesInProcess(const std::string& part) {
  struct Search {
    const std::string* part;
    int found;
  } search{&part, 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        s->found += path.substr(path.rfind('/') + 1).find(*s->part) != std::string::npos;
        return 0;
      },
      &search);
  return search.found;
}

// One process, so one order: each library's first use is the step that loads it.
TEST(AudioModules, EachLibraryLoadsWithTheFirstFileThatNeedsIt) {
  const char* ffmpeg[] = {"libquaven_audio_ffmpeg", "libavformat", "libavcodec", "librsvg"};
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
  fx::writeFile(dir + "/again.wav", fx::wav());
  fx::writeFile(dir + "/song.mid", fx::midi());
  fx::writeFile(dir + "/song.mod", fx::mod({}));
  const std::string text = "not music\n";
  fx::writeFile(dir + "/notes.mid", std::vector<uint8_t>(text.begin(), text.end()));

  // A module plays with its own library alone: no other backend could take it from libopenmpt.
  ASSERT_EQ(quaven_load_file((dir + "/song.mod").c_str()), 0);
  EXPECT_TRUE(inProcess("libopenmpt"));
  for (const std::string lib : heavy) {
    if (lib != "libopenmpt") {
      EXPECT_FALSE(inProcess(lib)) << lib << " for a module";
    }
  }
  for (const char* lib : ffmpeg) EXPECT_FALSE(inProcess(lib)) << lib << " for a module";

  // Nor does one unpacked from an archive: weighing its member by name loads only the
  // libraries that name formats.
  fx::writeFile(dir + "/album.zip", fx::storedZip({{"tune.mod", fx::mod({})}}));
  ASSERT_EQ(quaven_extract_archive((dir + "/album.zip").c_str(), (dir + "/album").c_str()), 0)
      << quaven_extract_last_error();
  ASSERT_EQ(quaven_load_file((dir + "/album/tune.mod").c_str()), 0);
  for (const char* lib : ffmpeg) EXPECT_FALSE(inProcess(lib)) << lib << " for an archived module";
  EXPECT_FALSE(inProcess("libxmp")) << "libxmp for an archived module";

  // The first recorded-audio file loads FFmpeg and opens; the next reuses the one load.
  EXPECT_EQ(quaven_load_file((dir + "/tone.wav").c_str()), 0);
  EXPECT_EQ(quaven_can_play((dir + "/again.wav").c_str()), 1);
  for (const char* lib : {"libquaven_audio_ffmpeg", "libavformat"})
    EXPECT_EQ(timesInProcess(lib), 1) << lib;

  // Quitting while another thread loads a library: the load completes and the file plays.
  int midiAnswer = -1;
  std::thread probe([&] { midiAnswer = quaven_can_play((dir + "/song.mid").c_str()); });
  quaven_uninit();
  probe.join();
  EXPECT_EQ(midiAnswer, 1);
  ASSERT_EQ(quaven_init(), 0);
  EXPECT_EQ(quaven_can_play((dir + "/notes.mid").c_str()), 0);
  EXPECT_EQ(quaven_load_file((dir + "/song.mid").c_str()), 0);
  for (const char* lib : heavy) EXPECT_TRUE(inProcess(lib)) << lib;
  quaven_uninit();
}

}  // namespace
