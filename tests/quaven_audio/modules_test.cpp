// The recorded-audio and MIDI backends live in libraries of their own: loading the engine
// must not load them or their codec and synthesiser dependencies, and the first file that
// needs them must find them next to the engine and play.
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
            if (info->dlpi_name && std::string(info->dlpi_name).find(*s->part) != std::string::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

TEST(AudioModules, HeavyLibrariesLoadWithTheFirstFileOnly) {
    const char* heavy[] = {"libquaven_audio_ffmpeg", "libquaven_audio_midi", "libavformat",
                           "libavcodec", "libfluidsynth"};
    ASSERT_EQ(quaven_init(), 0);
    for (const char* lib : heavy) EXPECT_FALSE(inProcess(lib)) << lib << " loaded with the engine";

    const std::string dir = fx::scratchDir("modules");
    fx::writeFile(dir + "/tone.wav", fx::wav());
    fx::writeFile(dir + "/song.mid", fx::midi());
    const std::string text = "not music\n";
    fx::writeFile(dir + "/notes.mid", std::vector<uint8_t>(text.begin(), text.end()));

    EXPECT_EQ(quaven_can_play((dir + "/tone.wav").c_str()), 1);
    EXPECT_EQ(quaven_can_play((dir + "/song.mid").c_str()), 1);
    EXPECT_EQ(quaven_can_play((dir + "/notes.mid").c_str()), 0);
    for (const char* lib : heavy) EXPECT_TRUE(inProcess(lib)) << lib;
    quaven_uninit();
}

}  // namespace
