/*
 * Turns decoder facts, state, audio and notes into flat payloads and back, and moves those
 * payloads over a socket as frames. Writer appends fields to a byte vector; Reader consumes them
 * in the same order, since no field carries a tag or name. The two sides share the count limits:
 * Writer cuts its lists to them and Reader refuses anything above them. A failed read is sticky,
 * so callers can read a whole run of fields and test ok() or atEnd() once at the end.
 */
#include "worker/protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace qa::worker {

namespace {

// The count written is the capped one, so it matches the number of texts that follow.
void textList(Writer& w, const std::vector<std::string>& list, int limit) {
  const int n = static_cast<int>(std::min<size_t>(list.size(), static_cast<size_t>(limit)));
  w.i32(n);
  for (int i = 0; i < n; ++i) w.text(list[static_cast<size_t>(i)]);
}

}  // namespace

void Writer::raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out_.insert(out_.end(), b, b + n);
}

// Text beyond kMaxText (65536 bytes) is cut here, because Reader::text() would fail the whole
// frame for it. The cut is by bytes and may split a multi-byte character.
void Writer::text(const std::string& s) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), kMaxText));
  u32(n);
  raw(s.data(), n);
}

void Writer::bytes(const uint8_t* p, size_t n) {
  u32(static_cast<uint32_t>(n));
  raw(p, n);
}

void Writer::state(const State& s) {
  u32(s.caps);
  i64(s.positionMs);
  i64(s.durationMs);
  i32(s.subsong);
}

// The order here is the format: Reader::facts() must change in step with any field added, moved or
// dropped. Each list is cut to the limit that count() enforces on the other side.
void Writer::facts(const Facts& f) {
  i32(static_cast<int32_t>(std::min<size_t>(f.subsongs.size(), kMaxSubsongs)));
  for (size_t i = 0; i < f.subsongs.size() && i < static_cast<size_t>(kMaxSubsongs); ++i) {
    text(f.subsongs[i].title);
    i64(f.subsongs[i].durationMs);
  }
  i32(static_cast<int32_t>(std::min<size_t>(f.voiceNames.size(), kMaxVoices)));
  for (size_t i = 0; i < f.voiceNames.size() && i < static_cast<size_t>(kMaxVoices); ++i)
    text(f.voiceNames[i]);
  i32(static_cast<int32_t>(std::min<size_t>(f.chips.size(), kMaxChips)));
  for (size_t i = 0; i < f.chips.size() && i < static_cast<size_t>(kMaxChips); ++i) {
    text(f.chips[i].name);
    i32(f.chips[i].firstVoice);
    i32(f.chips[i].voiceCount);
  }
  const Metadata& m = f.metadata;
  for (const std::string* s :
       {&m.title, &m.artist, &m.album, &m.date, &m.genre, &m.comment, &m.message})
    text(*s);
  i32(static_cast<int32_t>(std::min<size_t>(m.tags.size(), kMaxTags)));
  for (size_t i = 0; i < m.tags.size() && i < static_cast<size_t>(kMaxTags); ++i) {
    text(m.tags[i].first);
    text(m.tags[i].second);
  }
  textList(*this, f.instrumentNames, kMaxInstruments);
  textList(*this, f.companionFiles, kMaxCompanions);
}

// Pitch and volume travel as doubles, and Reader::notes() narrows them back to float.
void Writer::notes(const VoiceNote* p, int n) {
  n = std::clamp(n, 0, kMaxVoices);
  i32(n);
  for (int i = 0; i < n; ++i) {
    f64(p[i].hz);
    f64(p[i].volume);
    i32(p[i].instrument);
  }
}

// Once a read fails, later ones fail too, even if they would fit. The output is zeroed so that
// callers never see leftover memory, and the position does not move.
bool Reader::take(void* out, size_t n) {
  if (!ok_ || n > left_) {
    ok_ = false;
    if (n) std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  left_ -= n;
  return true;
}

int32_t Reader::count(int32_t limit) {
  const int32_t n = i32();
  if (n < 0 || n > limit) {
    ok_ = false;
    // Zero makes the caller's resize and loop do nothing after a bad count.
    return 0;
  }
  return n;
}

std::string Reader::text() {
  const uint32_t n = u32();
  // The length is checked against the bytes left before the string is built, so a huge claimed
  // length never leads to an allocation.
  if (!ok_ || n > kMaxText || n > left_) {
    ok_ = false;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  left_ -= n;
  return s;
}

std::vector<uint8_t> Reader::bytes(uint32_t limit) {
  const uint32_t n = u32();
  if (!ok_ || n > limit || n > left_) {
    ok_ = false;
    return {};
  }
  std::vector<uint8_t> b(p_, p_ + n);
  p_ += n;
  left_ -= n;
  return b;
}

bool Reader::floats(float* out, size_t n) {
  // Dividing instead of multiplying `n` keeps the test free of overflow: with 10 bytes left, 10 /
  // 4 = 2, so two floats fit and three are refused.
  if (!ok_ || n > left_ / sizeof(float)) {
    ok_ = false;
    return false;
  }
  if (n == 0) return true;  // `out` may be null then
  std::memcpy(out, p_, n * sizeof(float));
  p_ += n * sizeof(float);
  left_ -= n * sizeof(float);
  // The finite test has to come first, as std::clamp would let a NaN through.
  for (size_t i = 0; i < n; ++i)
    out[i] = std::isfinite(out[i]) ? std::clamp(out[i], -1.0f, 1.0f) : 0.0f;
  return true;
}

State Reader::state() {
  State s;
  s.caps = u32();
  s.positionMs = i64();
  s.durationMs = i64();
  s.subsong = i32();
  return s;
}

Facts Reader::facts() {
  Facts f;
  f.subsongs.resize(static_cast<size_t>(count(kMaxSubsongs)));
  for (SubsongInfo& s : f.subsongs) {
    s.title = text();
    s.durationMs = i64();
  }
  f.voiceNames.resize(static_cast<size_t>(count(kMaxVoices)));
  for (std::string& v : f.voiceNames) v = text();
  f.chips.resize(static_cast<size_t>(count(kMaxChips)));
  for (ChipInfo& c : f.chips) {
    c.name = text();
    c.firstVoice = i32();
    c.voiceCount = i32();
  }
  Metadata& m = f.metadata;
  for (std::string* s : {&m.title, &m.artist, &m.album, &m.date, &m.genre, &m.comment, &m.message})
    *s = text();
  m.tags.resize(static_cast<size_t>(count(kMaxTags)));
  for (auto& [k, v] : m.tags) {
    k = text();
    v = text();
  }
  f.instrumentNames.resize(static_cast<size_t>(count(kMaxInstruments)));
  for (std::string& s : f.instrumentNames) s = text();
  f.companionFiles.resize(static_cast<size_t>(count(kMaxCompanions)));
  for (std::string& s : f.companionFiles) s = text();
  // A failure anywhere above drops everything, so no half-filled Facts gets out.
  if (!ok_) return {};
  return f;
}

int Reader::notes(VoiceNote* out) {
  const int n = count(kMaxVoices);
  for (int i = 0; i < n; ++i) {
    const double hz = f64(), volume = f64();
    const int32_t instrument = i32();
    VoiceNote v;
    // If either number is not finite, both keep the defaults of a fresh VoiceNote; the instrument
    // is still taken.
    if (std::isfinite(hz) && std::isfinite(volume)) {
      v.hz = static_cast<float>(std::clamp(hz, 0.0, 1e6));
      v.volume = static_cast<float>(std::clamp(volume, 0.0, 1.0));
    }
    v.instrument = std::max(-1, instrument);
    out[i] = v;
  }
  // A frame that ends partway reports no notes, though entries in `out` have already been
  // overwritten.
  return ok_ ? n : 0;
}

namespace {

// A stream socket may deliver fewer bytes than asked, so this loops until `n` have arrived. End of
// stream is false even after part of the data; n = 0 succeeds without a call.
bool readAll(int fd, void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool readFrame(int fd, FrameHeader& header, std::vector<uint8_t>& payload) {
  // The size is checked before the resize below, so a bad header cannot ask for more than
  // kMaxFrame bytes.
  if (!readAll(fd, &header, sizeof header) || header.size > kMaxFrame) return false;
  payload.resize(header.size);
  return readAll(fd, payload.data(), payload.size());
}

bool writeFrame(int fd, Op op, const std::vector<uint8_t>& payload) {
  const FrameHeader h{static_cast<uint32_t>(op), static_cast<uint32_t>(payload.size())};
  // The limit is tested before the header goes out, so an oversized payload leaves nothing on the
  // stream.
  return payload.size() <= kMaxFrame && writeAll(fd, &h, sizeof h) &&
         writeAll(fd, payload.data(), payload.size());
}

}  // namespace qa::worker
