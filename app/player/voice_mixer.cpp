/*
 * Turns the sheet's gestures into read, change and write-back steps on the engine's mute mask. The
 * constructor settles once whether the engine's own voices or the two-voice fallback are shown,
 * and chips, label and refreshNames follow that choice. A mute gesture other than solo drops the
 * solo record but leaves the mask saved for it unrestored, so the user's newest change stands.
 */
#include "player/voice_mixer.h"

#include "engine/quaven_audio.h"

namespace {

// A name the engine cannot spell is shown as no name (the voice keeps its number).
template <typename Read>
QString nameOrEmpty(Read read) {
  try {
    return read();
  } catch (const EngineTextError&) {
    return {};
  }
}

}  // namespace

VoiceMixer::VoiceMixer(QuavenAudio& audio, QString stereoGroup, QString left, QString right)
    : audio_(audio),
      stereoGroup_(std::move(stereoGroup)),
      left_(std::move(left)),
      right_(std::move(right)) {
  voiceCount_ = audio_.voiceCount();
  if (voiceCount_ <= 0) {
    // Chips and names are not read in this case: chips_ and names_ stay empty, and chips() and
    // label() answer from the strings passed in.
    voiceCount_ = 2;
    stereoFallback_ = true;
    return;
  }
  const int chips = audio_.chipCount();
  for (int i = 0; i < chips; ++i)
    chips_ << VoiceChip{nameOrEmpty([&] { return audio_.chipName(i); }), audio_.chipVoiceStart(i),
                        audio_.chipVoiceCount(i)};
  names_ = readNames();
}

QList<VoiceChip> VoiceMixer::chips() const {
  if (stereoFallback_) return {VoiceChip{stereoGroup_, 0, 2}};
  return chips_;
}

QString VoiceMixer::label(int v) const {
  if (stereoFallback_) return v == 0 ? left_ : right_;
  if (v >= 0 && v < names_.size() && !names_[v].isEmpty()) return names_[v];
  return QString::number(v + 1);
}

QStringList VoiceMixer::readNames() const {
  QStringList names;
  names.reserve(voiceCount_);
  for (int v = 0; v < voiceCount_; ++v) names << nameOrEmpty([&] { return audio_.voiceName(v); });
  return names;
}

bool VoiceMixer::refreshNames() {
  if (stereoFallback_) return false;
  QStringList fresh = readNames();
  if (fresh == names_) return false;
  names_ = std::move(fresh);
  return true;
}

quint64 VoiceMixer::mask() const { return static_cast<quint64>(audio_.voiceMuteMask()); }

bool VoiceMixer::voiceOn(int v) const {
  // Shifting a 64-bit value by 64 or more is undefined, and a voice past bit 63 cannot be muted
  // through the mask, so it counts as audible.
  if (v < 0 || v >= kMaskBits) return true;
  return !(mask() >> v & 1u);
}

bool VoiceMixer::chipOn(const VoiceChip& chip) const {
  // One reading of the mask serves the whole range. A chip without voices comes out as off.
  const quint64 m = mask();
  for (int v = chip.firstVoice; v < chip.firstVoice + chip.voiceCount; ++v)
    if (v >= kMaskBits || !(m >> v & 1u)) return true;
  return false;
}

QList<int> VoiceMixer::voicesOf(const VoiceChip& chip) const {
  QList<int> voices;
  for (int v = chip.firstVoice; v < chip.firstVoice + chip.voiceCount && v < voiceCount_; ++v)
    voices << v;
  return voices;
}

void VoiceMixer::writeBit(quint64& m, int v, bool muted) const {
  if (v < 0 || v >= kMaskBits) return;
  if (muted)
    m |= quint64{1} << v;
  else
    m &= ~(quint64{1} << v);
}

void VoiceMixer::toggleVoice(int v) {
  solo_.reset();
  if (v < 0 || v >= kMaskBits) return;
  quint64 m = mask();
  // The voice's present "on" is passed as the new "muted", which flips the bit.
  writeBit(m, v, voiceOn(v));
  audio_.setVoiceMuteMask(static_cast<qint64>(m));
}

void VoiceMixer::setChip(const VoiceChip& chip, bool on) {
  solo_.reset();
  for (int v : voicesOf(chip)) {
    // The voices come in ascending order, so the rest lie past the mask as well.
    if (v >= kMaskBits) break;
    quint64 m = mask();
    writeBit(m, v, !on);
    audio_.setVoiceMuteMask(static_cast<qint64>(m));
  }
}

void VoiceMixer::toggleAll() {
  solo_.reset();
  if (mask() != 0 || !stereoFallback_) {
    audio_.setAllVoicesEnabled(mask() != 0);
    return;
  }
  // The engine counts no voices here, so its own "mute all" would mute nothing: the two
  // stereo bits are the voices this sheet shows.
  quint64 m = mask();
  writeBit(m, 0, true);
  writeBit(m, 1, true);
  audio_.setVoiceMuteMask(static_cast<qint64>(m));
}

void VoiceMixer::toggleSolo(int v) {
  if (solo_ == v) {
    audio_.setVoiceMuteMask(static_cast<qint64>(maskBeforeSolo_));
    solo_.reset();
    return;
  }
  // Saved only when no solo is running, so moving the solo keeps the user's own mask. With 4
  // voices and mask 0, solo 1 writes binary 1101, solo 2 then writes 1011, and solo 2 again
  // restores 0.
  if (!solo_) maskBeforeSolo_ = mask();
  quint64 m = 0;
  for (int i = 0; i < voiceCount_ && i < kMaskBits; ++i)
    if (i != v) m |= quint64{1} << i;
  audio_.setVoiceMuteMask(static_cast<qint64>(m));
  solo_ = v;
}
