/*
 * Builds the legend as two parallel lists, a name and its colour at the same index. holdElapsed is
 * polled with the time and remembers the last instrument list, while build reads the engine anew
 * and keeps no result, so a caller asks the first and then calls the second.
 */
#include "visualizers/piano_legend.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/scope_logic.h"

#include <algorithm>
#include <set>

QList<int> PianoLegend::visibleInstruments(QuavenAudio& audio) {
  // The count is capped at the buffer's 64 entries, and a negative count gives an empty list.
  const int n = audio.instrumentsInWindowInto(-0.35, audio.pianoFutureSeconds(), windowBuf_);
  QList<int> out;
  for (int i = 0; i < std::min<int>(n, int(windowBuf_.size())); ++i) out << windowBuf_[i];
  return out;
}

bool PianoLegend::holdElapsed(QuavenAudio& audio, const UserSettings& s, qint64 nowMs) {
  if (!s.pianoVoiceNames() || s.pianoColorMode() != 1) return false;
  const QList<int> now = visibleInstruments(audio);
  if (now != last_) {
    last_ = now;
    pending_ = true;
  }
  // A change inside the hold stays pending: one seen 300 ms after a report is answered at 1000 ms.
  if (!pending_ || nowMs < nextMs_) return false;
  pending_ = false;
  nextMs_ = nowMs + 1000;
  return true;
}

PianoLegend::Entries PianoLegend::build(QuavenAudio& audio, const UserSettings& s) {
  Entries e;
  if (!s.pianoVoiceNames()) return e;
  const int n = audio.voiceCountRaw();
  if (s.pianoColorMode() == 0) {
    for (int i = 0; i < n; ++i) {
      e.names << scopes::voiceName(audio, i);
      e.colors << s.noteVoiceColor(i);
    }
    return e;
  }
  QList<int> instruments = visibleInstruments(audio);
  if (instruments.isEmpty()) {
    // The voices' current instruments, read no further than the engine wrote.
    const int written = audio.voiceInstrumentsInto(voiceBuf_);
    const int k = std::min({n, written, int(voiceBuf_.size())});
    // The set drops duplicates and sorts: voices holding 5, 0, 3, 5 give 3, 5.
    std::set<int> distinct;
    for (int i = 0; i < k; ++i)
      if (voiceBuf_[i] > 0) distinct.insert(voiceBuf_[i]);
    instruments = QList<int>(distinct.begin(), distinct.end());
  }
  for (int k : instruments) {
    e.names << audio.instrumentName(k);
    e.colors << s.noteInstrumentColor(k);
  }
  return e;
}
