// The voices of formats without sound chips reach the voices sheet: the engine reports them
// as one group named for the format, holding every voice, whichever backend plays the file.
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>

#include <string>

#include "../pulled_engine.h"
#include "audio_fixtures.h"
#include "fixtures.h"

namespace qa {
namespace {

namespace fx = qa::test;

class VoiceGroups : public fx::PulledEngine {
protected:
  // A failed ASSERT leaves the test body at once, perhaps with the libxmp preference still set, so
  // the preference is cleared here, where it runs either way.
  void TearDown() override {
    quaven_registry_set_preferred_plugin("mod", nullptr);
    PulledEngine::TearDown();
  }
};

// The buffer starts zeroed, so a call that writes nothing yields an empty string.
std::string chipName(int chip) {
  char name[128] = {};
  quaven_chip_name(chip, name, sizeof name);
  return name;
}

TEST_F(VoiceGroups, AChiplessFormatGroupsAllItsVoicesUnderItsName) {
  fx::TempDir dir;
  const struct {
    const char* file;
    fx::Bytes bytes;
    const char* preferred;
    const char* backend;
    const char* group;
    // Voices the format offers, sounding or not: song.mid plays on one channel yet expects 16.
    int voices;
  } cases[] = {
      {"four.mod", fixtures::mod(), nullptr, "libopenmpt", "MOD", 4},
      {"eight.mod", fixtures::patternMod({.channels = 8}), nullptr, "libopenmpt", "MOD", 8},
      {"tune.it", fx::itFilteredTune(), nullptr, "libopenmpt", "IT", 1},
      {"xmp.mod", fixtures::mod(), "libxmp", "libxmp", "Protracker clone M.K.", 4},
      {"song.mid", fx::midiFile(), nullptr, "fluidlite", "MIDI", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    fx::writeBytes(path, c.bytes);
    // Set on every pass and before the load, so that a null entry undoes the preference of an
    // earlier case.
    quaven_registry_set_preferred_plugin("mod", c.preferred);
    ASSERT_EQ(quaven_load_file(path.c_str()), 0);
    // Checked before the group's name, which depends on the backend: the same module bytes give
    // "MOD" or "Protracker clone M.K.".
    ASSERT_STREQ(quaven_get_backend_name(), c.backend);
    EXPECT_EQ(quaven_voice_count(), c.voices);
    ASSERT_EQ(quaven_chip_count(), 1);
    EXPECT_EQ(chipName(0), c.group);
    EXPECT_EQ(quaven_chip_voice_start(0), 0);
    EXPECT_EQ(quaven_chip_voice_count(0), c.voices);
    // The last voice, 15 of 0 to 15 for MIDI, must map back to the group.
    EXPECT_EQ(quaven_voice_chip(c.voices - 1), 0);
  }
}

}  // namespace
}  // namespace qa
