#pragma once
// VoiceMixer: the voices sheet's side of the engine's 64-bit voice mute mask (bit v set =
// voice v muted). It reads the chips and voice names once, refreshes the names on request,
// and carries out the sheet's gestures: a voice's mute, a chip's switch, "mute/unmute all"
// and solo (a long press), keeping only the solo bookkeeping itself; every answer about a
// voice reads the mask afresh. An engine that reports no voices gets the stereo fallback:
// one group of two voices (left, right). No widgets; UI thread; the binding must outlive it.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QuavenAudio;

struct VoiceChip {
  QString name;
  int firstVoice = 0;
  int voiceCount = 0;
};

class VoiceMixer {
public:
  static constexpr int kMaskBits = 64;

  // stereoNames: the fallback group's name and the names of its two voices.
  VoiceMixer(QuavenAudio& audio, QString stereoGroup, QString left, QString right);

  bool stereoFallback() const { return stereoFallback_; }
  int voiceCount() const { return voiceCount_; }
  // The groups the sheet shows: the engine's chips, or the one stereo group.
  QList<VoiceChip> chips() const;
  // The voice's name, or its number counted from 1.
  QString label(int voice) const;
  // Reads the names again; true when one changed. Nothing in the stereo fallback.
  bool refreshNames();

  quint64 mask() const;
  bool allOn() const { return mask() == 0; }
  bool voiceOn(int voice) const;
  // On when any voice of the chip's whole range is audible.
  bool chipOn(const VoiceChip& chip) const;
  // The pills a chip shows: its range cut at the sheet's voice count.
  QList<int> voicesOf(const VoiceChip& chip) const;
  std::optional<int> soloVoice() const { return solo_; }

  void toggleVoice(int voice);
  void setChip(const VoiceChip& chip, bool on);
  // Unmutes all when any voice is muted, else mutes all.
  void toggleAll();
  // Solos the voice, or ends the solo when it is the soloed one (restoring the mask from
  // before the first solo).
  void toggleSolo(int voice);

private:
  QStringList readNames() const;
  void writeBit(quint64& mask, int voice, bool muted) const;

  QuavenAudio& audio_;
  QString stereoGroup_, left_, right_;
  QList<VoiceChip> chips_;
  QStringList names_;
  int voiceCount_ = 0;
  bool stereoFallback_ = false;
  std::optional<int> solo_;
  quint64 maskBeforeSolo_ = 0;
};
