// The voices sheet's gestures reach the engine's mute mask: taps, chip switches, mute/unmute
// all, solo and its end, the stereo fallback and name refreshes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fake_engine.h"
#include "player/voice_mixer.h"

namespace {

// An engine with voices grouped in chips and a mute mask it keeps.
struct MaskEngine {
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  uint64_t mask = 0;
  int voices = 0;
  QList<VoiceChip> chips;
  QStringList names;

  MaskEngine(int voiceCount, QList<VoiceChip> chipList, QStringList voiceNames = {})
      : voices(voiceCount), chips(std::move(chipList)), names(std::move(voiceNames)) {
    fake.quaven_voice_count = [this] { return voices; };
    fake.quaven_get_voice_mute_mask = [this] { return int64_t(mask); };
    fake.quaven_set_voice_mute_mask = [this](int64_t m) { mask = uint64_t(m); };
    fake.quaven_chip_count = [this] { return int(chips.size()); };
    fake.quaven_chip_voice_start = [this](int i) { return chips[i].firstVoice; };
    fake.quaven_chip_voice_count = [this](int i) { return chips[i].voiceCount; };
    fake.quaven_chip_name = [this](int i, char* buf, int cap) {
      return copy(chips[i].name, buf, cap);
    };
    fake.quaven_voice_name = [this](int v, char* buf, int cap) {
      return copy(v < names.size() ? names[v] : QString(), buf, cap);
    };
    audio = fake.bind();
  }
  static int copy(const QString& s, char* buf, int cap) {
    const QByteArray b = s.toUtf8().left(cap - 1);
    std::memcpy(buf, b.constData(), b.size());
    buf[b.size()] = 0;
    return b.size();
  }
  VoiceMixer mixer() {
    return VoiceMixer(*audio, QStringLiteral("Stereo output"), QStringLiteral("Left"),
                      QStringLiteral("Right"));
  }
};

TEST(VoiceMixer, TapsAndChipSwitchesWriteTheMask) {
  MaskEngine e(6, {{QStringLiteral("Paula"), 0, 4}, {QStringLiteral("Extra"), 4, 4}});
  VoiceMixer m = e.mixer();
  ASSERT_EQ(m.chips().size(), 2);
  m.toggleVoice(2);
  EXPECT_EQ(e.mask, 0b100u);
  EXPECT_FALSE(m.voiceOn(2));
  m.toggleVoice(2);
  EXPECT_EQ(e.mask, 0u);

  // The second chip reaches past the voice count: pills and writes stop at voice 5.
  const VoiceChip extra = m.chips()[1];
  EXPECT_EQ(m.voicesOf(extra), (QList<int>{4, 5}));
  m.setChip(extra, false);
  EXPECT_EQ(e.mask, 0b110000u);
  // Voices 6 and 7 have no bit set, so the chip still counts as on.
  EXPECT_TRUE(m.chipOn(extra));
  m.setChip(m.chips()[0], false);
  EXPECT_FALSE(m.chipOn(m.chips()[0]));
  m.setChip(extra, true);
  EXPECT_EQ(e.mask, 0b1111u);

  // "Unmute all" with anything muted, then "mute all".
  EXPECT_FALSE(m.allOn());
  m.toggleAll();
  EXPECT_EQ(e.mask, 0u);
  m.toggleAll();
  EXPECT_EQ(e.mask, 0b111111u);
}

TEST(VoiceMixer, SoloAndItsEnd) {
  MaskEngine e(4, {{QStringLiteral("SID"), 0, 4}});
  VoiceMixer m = e.mixer();
  m.toggleVoice(3);  // muted before any solo
  const uint64_t before = e.mask;
  m.toggleSolo(1);
  EXPECT_EQ(e.mask, 0b1101u);
  EXPECT_EQ(m.soloVoice(), 1);
  m.toggleSolo(2);  // the solo moves; the mask saved before the first one is kept
  EXPECT_EQ(e.mask, 0b1011u);
  m.toggleSolo(2);  // ends it
  EXPECT_EQ(e.mask, before);
  EXPECT_FALSE(m.soloVoice());

  // A tap ends solo mode without restoring.
  m.toggleSolo(0);
  m.toggleVoice(0);
  EXPECT_FALSE(m.soloVoice());
  EXPECT_EQ(e.mask, 0b1111u);
}

TEST(VoiceMixer, SoloWithMoreThan64Voices) {
  MaskEngine e(80, {{QStringLiteral("Synth"), 0, 80}});
  VoiceMixer m = e.mixer();
  m.toggleSolo(5);
  EXPECT_EQ(e.mask, ~uint64_t{0} & ~(uint64_t{1} << 5));
  EXPECT_TRUE(m.voiceOn(70));  // no bit: always audible
  m.toggleVoice(70);           // and never written
  EXPECT_EQ(e.mask, ~uint64_t{0} & ~(uint64_t{1} << 5));
}

TEST(VoiceMixer, StereoFallbackMutesItsTwoBits) {
  MaskEngine e(0, {});
  VoiceMixer m = e.mixer();
  ASSERT_TRUE(m.stereoFallback());
  ASSERT_EQ(m.chips().size(), 1);
  EXPECT_EQ(m.chips()[0].name, QStringLiteral("Stereo output"));
  EXPECT_EQ(m.label(0), QStringLiteral("Left"));
  EXPECT_EQ(m.label(1), QStringLiteral("Right"));
  m.toggleAll();
  EXPECT_EQ(e.mask, 0b11u);  // "Mute all" does what it says
  m.toggleAll();
  EXPECT_EQ(e.mask, 0u);
  m.toggleVoice(1);
  EXPECT_EQ(e.mask, 0b10u);
  EXPECT_FALSE(m.refreshNames());
}

TEST(VoiceMixer, NamesAndNumbers) {
  MaskEngine e(3, {}, {QStringLiteral("Kick"), QString()});
  VoiceMixer m = e.mixer();
  EXPECT_TRUE(m.chips().isEmpty());  // voices but no chips: nothing to list
  EXPECT_EQ(m.label(0), QStringLiteral("Kick"));
  EXPECT_EQ(m.label(1), QStringLiteral("2"));
  EXPECT_EQ(m.label(2), QStringLiteral("3"));
  EXPECT_FALSE(m.refreshNames());
  e.names = {QStringLiteral("Kick"), QStringLiteral("Snare")};
  EXPECT_TRUE(m.refreshNames());
  EXPECT_EQ(m.label(1), QStringLiteral("Snare"));

  // A name the engine cannot spell in UTF-8 leaves the voice its number, the chip no name.
  e.fake.quaven_voice_name = [](int v, char* buf, int) {
    std::strcpy(buf, v == 1 ? "Sn\xe4re" : "Kick");
    return 4;
  };
  e.chips = {{QStringLiteral("unused"), 0, 3}};
  e.fake.quaven_chip_name = [](int, char* buf, int) {
    std::strcpy(buf, "P\xe4ula");
    return 5;
  };
  VoiceMixer bad = e.mixer();
  EXPECT_EQ(bad.label(0), QStringLiteral("Kick"));
  EXPECT_EQ(bad.label(1), QStringLiteral("2"));
  ASSERT_EQ(bad.chips().size(), 1);
  EXPECT_EQ(bad.chips()[0].name, QString());
}

}  // namespace
