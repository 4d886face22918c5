// The binding against the real engine linked into this process: every
// required function resolves through dlsym, and a small WAV written here
// plays (SDL_AUDIODRIVER=dummy) with its position advancing.

#include "engine/quaven_audio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

void putLe(QByteArray& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// 16-bit stereo PCM: a 440 Hz tone.
QByteArray makeWav(int sampleRate, double seconds) {
  const uint32_t frames = uint32_t(sampleRate * seconds);
  const uint32_t dataBytes = frames * 4;
  QByteArray wav;
  wav.append("RIFF");
  putLe(wav, 36 + dataBytes, 4);
  wav.append("WAVEfmt ");
  putLe(wav, 16, 4);
  putLe(wav, 1, 2);  // PCM
  putLe(wav, 2, 2);  // channels
  putLe(wav, uint32_t(sampleRate), 4);
  putLe(wav, uint32_t(sampleRate) * 4, 4);
  putLe(wav, 4, 2);   // block align
  putLe(wav, 16, 2);  // bits
  wav.append("data");
  putLe(wav, dataBytes, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / sampleRate)));
    putLe(wav, uint16_t(s), 2);
    putLe(wav, uint16_t(s), 2);
  }
  return wav;
}

TEST(RealEngine, BindsInProcessAndPlaysAGeneratedWav) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("tone.wav");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(makeWav(44100, 3.0));
  }

  std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
  // Every group but the MT-32 ROMs (16) binds whole.
#define REAL_ENGINE_EXPECT_BOUND(num, name, group, result, params, args)    \
  if ((group) != 16) {                                                         \
    EXPECT_TRUE(audio->isBound(#name)) << #name;                            \
  }
  QUAVEN_AUDIO_FUNCTIONS(REAL_ENGINE_EXPECT_BOUND)
#undef REAL_ENGINE_EXPECT_BOUND
  EXPECT_TRUE(audio->nextFileAvailable());
  EXPECT_TRUE(audio->vizFramesAvailable());
  EXPECT_TRUE(audio->projectmAvailable());

  ASSERT_TRUE(audio->init());
  audio->setDataDir(dir.path());
  EXPECT_TRUE(audio->canPlay(path));
  ASSERT_TRUE(audio->loadFile(path));
  EXPECT_FALSE(audio->backendName().isEmpty());
  EXPECT_NEAR(audio->durationSeconds(), 3.0, 0.1);
  ASSERT_TRUE(audio->play());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  double position = 0.0;
  while (std::chrono::steady_clock::now() < deadline && position < 0.3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    position = audio->positionSeconds();
  }
  EXPECT_GE(position, 0.3);
  EXPECT_TRUE(audio->isPlaying());
  EXPECT_TRUE(audio->stop());
  audio->uninit();
}

// Two selectors (the player and the mini window) on the one texture slot through the
// binding: the newest registration owns the slot, frames come through the accessor with the
// notifier called, and disposing the older selector leaves the newer one's view.
TEST(RealEngine, FramesOfTheSharedSlotThroughTheBinding) {
  std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
  ASSERT_TRUE(audio->vizFramesAvailable());
  QList<qint64> notified;
  audio->vizSetFrameNotifier([&](qint64 id) { notified.append(id); });

  const qint64 player = audio->spectrumRegister(320, 200);
  ASSERT_GE(player, 0);
  const qint64 mini = audio->pianovizRegister(160, 100);
  ASSERT_GT(mini, player);
  EXPECT_EQ(audio->vizRegistrations(), 2);
  EXPECT_EQ(audio->vizResizeRegister(200, 120), 0);
  audio->pianovizRenderAndNotify();
  EXPECT_EQ(notified, QList<qint64>{mini});
  {
    VizFrame frame = audio->vizAcquireFrame(mini);
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.image().size(), QSize(200, 120));
    EXPECT_FALSE(audio->vizAcquireFrame(player).isValid());
  }
  audio->vizUnregister();  // the player's selector is disposed
  audio->pianovizRenderAndNotify();
  EXPECT_TRUE(audio->vizAcquireFrame(mini).isValid());
  audio->vizUnregister();
  EXPECT_EQ(audio->vizRegistrations(), 0);
  EXPECT_FALSE(audio->vizAcquireFrame(mini).isValid());
  audio->vizSetFrameNotifier({});
}

}  // namespace
