// Operations over a fake engine: value conventions, text decoding, buffer
// bounds, the mute mask, the instrument-name cache, pattern data and JSON.

#include "fake_engine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fixture for tests against the fake: a test assigns lambdas to the engine functions it needs,
// calls bind(), then drives audio. The lambdas capture test locals by reference, so changing a
// local after bind() changes what the engine answers next.
class Ops : public ::testing::Test {
protected:
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  // Clearing the log after binding keeps calls made while binding out of later called() and
  // callCount() checks. Function replacements and the missing set are put in place before this
  // runs.
  void bind() {
    audio = fake.bind();
    fake.calls.clear();
  }
};

// ---- text

TEST_F(Ops, StrictTextRaisesOnMalformedOrNullLenientNeverDoes) {
  // Three malformed bytes: 0xe9 opens a three-byte sequence but a space follows, and 0xff and 0xfe
  // cannot occur in UTF-8. The lenient reader turns each into one U+FFFD and keeps the space.
  const char* text = "Caf\xe9 \xff\xfe";
  fake.quaven_get_backend_name = [&] { return text; };
  fake.quaven_tag_title = [&] { return text; };
  fake.quaven_track_message = [] { return static_cast<const char*>(nullptr); };
  bind();
  EXPECT_THROW(audio->backendName(), EngineTextError);
  EXPECT_EQ(audio->tagTitle(), QString::fromUtf8("Caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd"));
  EXPECT_EQ(audio->trackMessage(), QString());

  // The same binding now sees null, then valid text. A throw leaves nothing behind: the name is
  // read again on the next call.
  text = nullptr;
  EXPECT_THROW(audio->backendName(), EngineTextError);
  text = "libopenmpt";
  EXPECT_EQ(audio->backendName(), "libopenmpt");
}

TEST(Text, StrictDecodingRejectsEveryMalformedForm) {
  // In order: an overlong slash, the surrogate U+D800, a three-byte sequence cut after two, a lone
  // continuation byte, and 0x110000, one past the last code point.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\x80", "\xf4\x90\x80\x80"}) {
    // PrintToString escapes the bytes, so a failure message stays readable although the input is
    // not valid text.
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_THROW(QuavenAudio::decodeStrict(bad), EngineTextError);
    EXPECT_FALSE(QuavenAudio::decodeLenient(bad).isEmpty());
  }
  // A valid three-byte sequence must still pass: 0x2000 from e2, 0 from 80 and 0x14 from 94 give
  // U+2014.
  EXPECT_EQ(QuavenAudio::decodeStrict("\xe2\x80\x94"), QString(QChar(0x2014)));
}

TEST_F(Ops, NamesAreBoundedVoiceAndChipNamesStrictFileTextsLenient) {
  std::vector<int32_t> capacities;
  // Voice 0 leaves no terminator, so the reader has to stop at the capacity it passed, giving 32
  // letters. Reading on to a NUL would run past the buffer.
  fake.quaven_voice_name = [&](int32_t v, char* out, int32_t cap) {
    capacities.push_back(cap);
    if (v == 1) std::strcpy(out, "Ch\xe4nnel");  // not UTF-8
    else std::memset(out, 'A', std::size_t(cap));  // fills every byte, no NUL
    return cap;
  };
  fake.quaven_chip_name = [](int32_t c, char* out, int32_t) {
    // Chip 0 carries the complete two-byte form of U+00A9. The other chip has the bare
    // continuation byte a9, which strict decoding must refuse.
    std::strcpy(out, c == 0 ? "SID \xc2\xa9 1982" : "SID \xa9 1982");
    return 0;
  };
  fake.quaven_instrument_name = [](int32_t, char* out, int32_t) {
    std::strcpy(out, "Bass \xa9");
    return 0;
  };
  fake.quaven_probe_subsong_count = [](const char*) { return 1; };
  fake.quaven_probe_get_title = [](int32_t) {
    // The literal is split because a hex escape takes as many hex digits as follow, and the c of
    // "ck" would be swallowed into it.
    return "Tr\xe4"
           "ck";
  };
  fake.quaven_extract_last_error = [] { return "bad entry: \xff.mod"; };
  bind();
  EXPECT_EQ(audio->voiceName(0), QString(32, QLatin1Char('A')));
  EXPECT_EQ(capacities, std::vector<int32_t>{32});
  EXPECT_THROW(audio->voiceName(1), EngineTextError);
  EXPECT_EQ(audio->chipName(0), QString::fromUtf8("SID \xc2\xa9 1982"));
  EXPECT_THROW(audio->chipName(1), EngineTextError);
  EXPECT_EQ(audio->instrumentName(3), QString::fromUtf8("Bass \xef\xbf\xbd"));
  EXPECT_EQ(audio->probeSubsongs("/x.sid").at(0).title, QString::fromUtf8("Tr\xef\xbf\xbd"
                                                                          "ck"));
  EXPECT_THROW(audio->extractLastError(), EngineTextError);
}

TEST_F(Ops, TextArgumentsArriveAsUtf8AndAbsentPluginAsNull) {
  // The "unset" marker shows whether a plugin name was delivered: the fake overwrites it only for
  // a non-null pointer.
  std::string ext, plugin = "unset";
  bool pluginNull = false;
  fake.quaven_registry_set_preferred_plugin = [&](const char* e, const char* p) {
    ext = e;
    pluginNull = p == nullptr;
    if (p) plugin = p;
  };
  std::string loaded;
  fake.quaven_load_file = [&](const char* p) {
    loaded = p;
    return 1;
  };
  bind();
  audio->setPreferredPlugin("gbs", std::nullopt);
  EXPECT_EQ(ext, "gbs");
  EXPECT_TRUE(pluginNull);
  audio->setPreferredPlugin("sndh", QString("psgplay"));
  EXPECT_EQ(plugin, "psgplay");
  // The fake's 1 comes back as false, so loading treats that result as failure, the reverse of the
  // pattern functions, where 1 means success. The subsong suffix travels to the engine unsplit.
  EXPECT_FALSE(audio->loadFile(QString::fromUtf8("/m\xc3\xbcsic/a.mod?subsong=2")));
  EXPECT_EQ(loaded, "/m\xc3\xbcsic/a.mod?subsong=2");
}

// ---- strong argument order

template <typename... A>
concept NextFileArgs = requires(QuavenAudio& a, A... args) {
  // The concept holds only when this call compiles, so a wrong argument order becomes a false
  // value that static_assert can test instead of a build error.
  a.setNextFile(QString(), args...);
};
template <typename... A>
concept LayoutArgs = requires(QuavenAudio& a, A... args) {
  a.setPatternVizLayout(args...);
};

// The accepted order is asserted as well, because the negative checks would also hold if the call
// could not compile with any arguments.
static_assert(NextFileArgs<ForcedLoopMode, LoopCount, FadeOut, FadeoutSeconds, TrackLengthSeconds>);
// Fade-out seconds and track length are both durations in seconds; distinct types are what keep a
// swap of the two from compiling.
static_assert(
    !NextFileArgs<ForcedLoopMode, LoopCount, FadeOut, TrackLengthSeconds, FadeoutSeconds>);
static_assert(
    !NextFileArgs<LoopCount, ForcedLoopMode, FadeOut, FadeoutSeconds, TrackLengthSeconds>);
// Plain numbers must not convert implicitly, otherwise the wrapper types would give no protection
// at the call site.
static_assert(!NextFileArgs<int, int, bool, double, double>);
static_assert(LayoutArgs<PatternVizSize, PatternVizColumns>);
static_assert(!LayoutArgs<PatternVizColumns, PatternVizSize>);
static_assert(!LayoutArgs<double, int>);

TEST_F(Ops, LoopSettingsReachTheEngineInSignatureOrder) {
  std::tuple<std::string, int32_t, int32_t, int32_t, double, double> next;
  std::tuple<int32_t, int32_t, int32_t, double, double> loop;
  std::pair<float, int32_t> layout;
  fake.quaven_set_next_file = [&](const char* p, int32_t m, int32_t c, int32_t f, double fs,
                                  double tl) { next = {p, m, c, f, fs, tl}; };
  fake.quaven_set_forced_loop = [&](int32_t m, int32_t c, int32_t f, double fs, double tl) {
    loop = {m, c, f, fs, tl};
  };
  fake.quaven_patternviz_set_layout = [&](float s, int32_t c) { layout = {s, c}; };
  bind();
  audio->setNextFile("/b.mod", ForcedLoopMode::On, LoopCount(3), FadeOut(true), FadeoutSeconds(8.0),
                     TrackLengthSeconds(150.0));
  // The enum and the bool arrive as integers: On is 1 and a true fade-out is 1. Infinite, in the
  // next call, is 2.
  EXPECT_EQ(next, std::make_tuple(std::string("/b.mod"), 1, 3, 1, 8.0, 150.0));
  audio->setForcedLoop(ForcedLoopMode::Infinite, LoopCount(0), FadeOut(false), FadeoutSeconds(5.0),
                       TrackLengthSeconds(90.0));
  EXPECT_EQ(loop, std::make_tuple(2, 0, 0, 5.0, 90.0));
  audio->setPatternVizLayout(PatternVizSize(0.5), PatternVizColumns(2));
  // 0.5 has an exact float form, so narrowing the double loses nothing and an exact comparison is
  // sound.
  EXPECT_EQ(layout, std::make_pair(0.5f, 2));
}

// ---- buffers and counts

TEST_F(Ops, EngineCountsAreClampedToTheBuffer) {
  // These fakes report counts that are too large or negative without filling the buffer to match.
  // A caller that believed them would read past its own array.
  fake.quaven_voice_instruments = [](int32_t*, int32_t) { return 1000; };
  fake.quaven_notes_voice_instruments = [](int32_t*, int32_t) { return -4; };
  int32_t windowCapacity = 0;
  fake.quaven_notes_instruments_window = [&](double, double, int32_t*, int32_t cap) {
    windowCapacity = cap;
    return 99;
  };
  fake.quaven_channel_buf_triggered = [](int32_t, int8_t*, int32_t) { return 5000; };
  // The values 1 to cap are distinct and non-zero, so neither the set nor the dropping of zeros
  // hides an entry, and the set's size equals the number of entries read.
  fake.quaven_openmpt_active_instruments = [](uint8_t* out, int32_t cap) {
    for (int i = 0; i < cap; ++i) out[i] = uint8_t(i + 1);
    return 200;
  };
  fake.quaven_notes_window = [](float*, int32_t, double, int32_t) { return 80; };
  bind();

  int32_t small[10];
  // The result is bounded by the caller's array as well as by a fixed maximum: 1000 becomes 10
  // here, and 32 for the array of 100 below. A negative count becomes 0.
  EXPECT_EQ(audio->voiceInstrumentsInto(small), 10);
  int32_t big[100];
  EXPECT_EQ(audio->voiceInstrumentsInto(big), 32);
  EXPECT_EQ(audio->notesVoiceInstrumentsInto(big), 0);
  // The capacity passed down is 64 even though the array holds 100, and the reported 99 is cut to
  // the same 64.
  EXPECT_EQ(audio->instrumentsInWindowInto(-0.35, 2.0, big), 64);
  EXPECT_EQ(windowCapacity, 64);
  int8_t scope[735];
  EXPECT_EQ(audio->channelBufTriggeredNative(0, scope), 735);
  EXPECT_EQ(audio->openmptActiveInstruments().size(), 64);

  // Room for 64 rows of 256 floats, 16384 in total. The fake claims 80 rows and 64 are returned.
  std::vector<float> rows(64 * 256);
  EXPECT_EQ(audio->notesWindow(rows), 64);
  // The engine takes no capacity: a short buffer is never handed to it.
  std::vector<float> shortRows(63 * 256);
  // The successful call just above is in the log, so it has to be cleared before checking that the
  // short buffer causes none.
  fake.calls.clear();
  EXPECT_EQ(audio->notesWindow(shortRows), 0);
  EXPECT_FALSE(fake.called("quaven_notes_window"));
}

TEST_F(Ops, OpenmptActiveInstrumentsDropsZeros) {
  fake.quaven_openmpt_active_instruments = [](uint8_t* out, int32_t) {
    // The zero is dropped and the repeated 3 collapses in the set, so four reported entries give
    // two instruments.
    const uint8_t v[] = {3, 0, 7, 3};
    std::memcpy(out, v, sizeof v);
    return 4;
  };
  bind();
  EXPECT_EQ(audio->openmptActiveInstruments(), (QSet<int>{3, 7}));
}

TEST_F(Ops, WaveformCopiesBothChannelsAndRejectsShortLists) {
  fake.quaven_get_waveform = [](float* l, float* r, int32_t n) {
    for (int i = 0; i < n; ++i) {
      // Opposite signs expose swapped channels, and checking index 255 shows that the copy reaches
      // the last sample.
      l[i] = float(i);
      r[i] = float(-i);
    }
  };
  bind();
  std::vector<float> left(256), right(256), shortList(255);
  audio->getWaveform(left, right);
  EXPECT_EQ(left[255], 255.0f);
  EXPECT_EQ(right[255], -255.0f);
  // One element short is enough to raise; the list is not filled partially.
  EXPECT_THROW(audio->getWaveform(shortList, right), std::out_of_range);
}

TEST_F(Ops, ArtworkLengthMustMatchItsSize) {
  std::vector<std::tuple<int32_t, int32_t, float>> seen;
  fake.quaven_viz_set_artwork = [&](const uint8_t*, int32_t w, int32_t h, float o) {
    seen.emplace_back(w, h, o);
  };
  bind();
  // Four bytes per pixel: 2 x 3 x 4 is 24 bytes. The next call is one byte short and is refused.
  EXPECT_TRUE(audio->vizSetArtwork(QByteArray(2 * 3 * 4, '\x7f'), 2, 3, 0.5));
  EXPECT_FALSE(audio->vizSetArtwork(QByteArray(2 * 3 * 4 - 1, '\x7f'), 2, 3, 0.5));
  EXPECT_FALSE(audio->vizSetArtwork(QByteArray(), 0, 0, 0.5));
  // The product (-2) x (-2) x 4 is 16 and matches the length, so comparing lengths is not enough;
  // the sign of each side matters too. The 0 x 0 case above matches its empty array in the same
  // way.
  EXPECT_FALSE(audio->vizSetArtwork(QByteArray(16, '\0'), -2, -2, 0.5));
  EXPECT_EQ(seen, (std::vector<std::tuple<int32_t, int32_t, float>>{{2, 3, 0.5f}}));
}

TEST_F(Ops, TrackArtworkCopiesExactlyCountBytes) {
  // The array holds more than the reported count, so a result of three bytes shows that the count
  // sets the length. Static storage keeps the returned pointer valid after the lambda returns.
  static const uint8_t bytes[] = {1, 2, 3, 4, 5};
  int32_t count = 3;
  fake.quaven_track_artwork = [&](int32_t* n) {
    *n = count;
    return bytes;
  };
  bind();
  EXPECT_EQ(audio->trackArtwork(), QByteArray("\x01\x02\x03", 3));
  count = 0;
  // The pointer is still non-null here; a count of zero alone means there is no artwork.
  EXPECT_FALSE(audio->trackArtwork().has_value());
}

// ---- mute mask

struct MaskCase {
  const char* label;
  // A set bit means the voice is muted, with bit n standing for voice n. This is what the fake
  // returns when the current mask is read.
  qint64 mask;
  int voiceCount;
  std::function<void(QuavenAudio&)> act;
  // The expected writes in order. A voice number outside the mask still causes one write, with the
  // mask unchanged.
  std::vector<qint64> written;
};

TEST(MuteMask, ReadsAndWrites) {
  // As a signed 64-bit value, -1 has every bit set, so voices 0 to 63 are muted.
  const qint64 all = -1;
  // Worked values: muting voice 1 in 0x4 adds 0x2 and gives 0x6, and unmuting voice 63 clears the
  // sign bit. Switching all off sets one bit per voice, so 3 voices give 7, but 63 voices already
  // give the full mask, including bit 63.
  const std::vector<MaskCase> cases = {
      {"voice70CannotBeMuted", all, 0, [](QuavenAudio& a) { a.setVoiceEnabled(70, false); }, {all}},
      {"negativeVoiceChangesNothing",
       0x5,
       0,
       [](QuavenAudio& a) { a.setVoiceEnabled(-3, false); },
       {0x5}},
      {"muteVoice1", 0x4, 0, [](QuavenAudio& a) { a.setVoiceEnabled(1, false); }, {0x6}},
      {"unmuteVoice63",
       all,
       0,
       [](QuavenAudio& a) { a.setVoiceEnabled(63, true); },
       {0x7fffffffffffffff}},
      {"allOffWith63Voices", 0, 63, [](QuavenAudio& a) { a.setAllVoicesEnabled(false); }, {all}},
      {"allOffWith3Voices", 0, 3, [](QuavenAudio& a) { a.setAllVoicesEnabled(false); }, {7}},
      {"allOffWithNoVoices", 0, 0, [](QuavenAudio& a) { a.setAllVoicesEnabled(false); }, {0}},
      {"allOn", all, 3, [](QuavenAudio& a) { a.setAllVoicesEnabled(true); }, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeEngine fake;
    std::vector<qint64> written;
    fake.quaven_get_voice_mute_mask = [&] { return int64_t(c.mask); };
    fake.quaven_voice_count = [&] { return c.voiceCount; };
    fake.quaven_set_voice_mute_mask = [&](int64_t m) { written.push_back(m); };
    auto audio = fake.bind();
    c.act(*audio);
    EXPECT_EQ(written, c.written);
    // Enabling everything writes 0 without reading the old mask first. The check is tied to the
    // label text, so renaming the case would silently skip it.
    if (std::string(c.label) == "allOn") {
      EXPECT_FALSE(fake.called("quaven_get_voice_mute_mask"));
    }
  }

  FakeEngine fake;
  fake.quaven_get_voice_mute_mask = [] { return int64_t(-1); };
  auto audio = fake.bind();
  // Even with the full mask, voices outside 0 to 63 report enabled, in line with the writes that
  // cannot mute them. Voices 0 and 63 mark the ends of the range.
  EXPECT_TRUE(audio->voiceEnabled(70));
  EXPECT_TRUE(audio->voiceEnabled(-1));
  EXPECT_FALSE(audio->voiceEnabled(0));
  EXPECT_FALSE(audio->voiceEnabled(63));
}

// ---- instrument names

TEST_F(Ops, InstrumentNamesAreCachedPerGeneration) {
  uint32_t generation = 4;
  fake.quaven_instrument_names_generation = [&] { return generation; };
  fake.quaven_instrument_name = [](int32_t index, char* out, int32_t) {
    std::snprintf(out, 32, "inst %d", index);
    return 0;
  };
  bind();
  EXPECT_EQ(audio->instrumentName(5), "inst 5");
  EXPECT_EQ(audio->instrumentName(5), "inst 5");
  // The second lookup is served from the cache. Once the generation changes below, the same index
  // is asked for again although its text is the same, which brings the count to 2.
  EXPECT_EQ(fake.callCount("quaven_instrument_name"), 1);
  generation = 5;
  EXPECT_EQ(audio->instrumentName(5), "inst 5");
  EXPECT_EQ(fake.callCount("quaven_instrument_name"), 2);
}

TEST_F(Ops, InstrumentNamesWithoutGenerationCacheFromTheFirstCall) {
  fake.missing = {"quaven_instrument_names_generation"};  // last-but-three of its group
  fake.quaven_instrument_name = [](int32_t, char* out, int32_t) {
    std::strcpy(out, "Bass");
    return 0;
  };
  bind();
  // One absent function must not take the name lookup down with it; the rest of the test relies on
  // that, hence ASSERT.
  ASSERT_TRUE(audio->isBound("quaven_instrument_name"));
  EXPECT_EQ(audio->instrumentName(1), "Bass");
  EXPECT_EQ(audio->instrumentName(1), "Bass");
  EXPECT_EQ(fake.callCount("quaven_instrument_name"), 1);
}

// ---- pattern data

TEST(PatternCellDecode, HandBuiltCell) {
  // Zero-filling matters below: it terminates the three-letter name and leaves fx[1] empty.
  QuavenPatCell cell{};
  cell.note = 49;
  cell.instrument = 3;
  cell.volume = -1;
  cell.fxCount = 10;                  // more than the record holds
  std::memcpy(cell.fx[0], "SPD", 3);  // NUL-terminated (zero-filled)
  cell.fxval[0] = 6;
  // fx[1] starts with NUL: skipped
  cell.fxval[1] = 9;
  std::memcpy(cell.fx[2], "ARPG", 4);  // exactly 4, no NUL
  // A negative effect value is decoded as 0, while the cell's own volume of -1 is kept.
  cell.fxval[2] = -5;
  for (int k = 3; k < 8; ++k) {
    cell.fx[k][0] = 'A' + k;
    cell.fxval[k] = k;
  }
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&cell);
  // These offsets pin the record's byte layout: the count is at 14, the names start at 15 with
  // four bytes each, so fx[2] starts at 15 + 8.
  EXPECT_EQ(raw[14], 10);
  EXPECT_EQ(raw[15], 'S');
  EXPECT_EQ(raw[15 + 8], 'A');

  const PatternCell out = QuavenAudio::decodePatternCell(cell);
  EXPECT_EQ(out.note, 49);
  EXPECT_EQ(out.instrument, 3);
  EXPECT_EQ(out.volume, -1);
  // The count of 10 is limited to the record's 8 slots, and the empty slot 1 is skipped, leaving
  // 7. Later effects move up: result 1 comes from slot 2, and result 6 from slot 7, whose letter
  // is 'A' + 7, or H.
  ASSERT_EQ(out.effects.size(), 7);
  EXPECT_EQ(out.effects[0], (PatternFx{"SPD", 6}));
  EXPECT_EQ(out.effects[1], (PatternFx{"ARPG", 0}));
  EXPECT_EQ(out.effects[6], (PatternFx{"H", 7}));
}

TEST_F(Ops, FetchPatternSongUsesOneBufferSizedForTheLargestPattern) {
  fake.quaven_pattern_supported = [] { return 1; };
  fake.quaven_pattern_song_info = [](QuavenPatSongInfo* info) {
    info->channels = 4;
    info->numOrders = 3;
    info->numPatterns = 2;
    return 1;
  };
  fake.quaven_pattern_order = [](int32_t i) { return i % 2; };
  fake.quaven_pattern_num_rows = [](int32_t p) { return p == 0 ? 64 : 128; };
  std::vector<int32_t> capacities;
  // Collecting the addresses in a set counts distinct buffers, so a size of 1 proves that both
  // patterns were fetched into the same one.
  std::set<const QuavenPatCell*> buffers;
  fake.quaven_pattern_get = [&](int32_t p, QuavenPatCell* out, int32_t cap) {
    capacities.push_back(cap);
    buffers.insert(out);
    out[0].note = int16_t(p);
    out[0].instrument = 7;
    return p == 0 ? 64 * 4 : 100000;  // the second overstates its count
  };
  bind();
  const auto song = audio->fetchPatternSong();
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(song->channels, 4);
  EXPECT_EQ(song->orders, (QList<int>{0, 1, 0}));
  EXPECT_EQ(song->rowCounts, (QList<int>{64, 128}));
  // Both fetches get the larger pattern's size, 128 rows x 4 channels = 512 cells. Each result is
  // then cut to its own size: 256 cells for the first, and 512 for the second despite its claim of
  // 100000.
  EXPECT_EQ(capacities, (std::vector<int32_t>{512, 512}));
  EXPECT_EQ(buffers.size(), 1u);
  ASSERT_EQ(song->patterns.size(), 2);
  EXPECT_EQ(song->patterns[0].size(), 256);
  EXPECT_EQ(song->patterns[1].size(), 512);
  EXPECT_EQ(song->patterns[1][0].note, 1);
  EXPECT_EQ(song->patterns[1][1].note, 0);  // zero-filled, not the previous pattern's data
}

TEST_F(Ops, FetchPatternSongEdgeCases) {
  int32_t infoResult = 1, channels = 4, rows = 0;
  fake.quaven_pattern_supported = [] { return 1; };
  fake.quaven_pattern_song_info = [&](QuavenPatSongInfo* info) {
    info->channels = channels;
    info->numOrders = 1;
    info->numPatterns = 3;
    return infoResult;
  };
  fake.quaven_pattern_num_rows = [&](int32_t) { return rows; };
  bind();
  auto song = audio->fetchPatternSong();
  ASSERT_TRUE(song.has_value());
  // Patterns without rows still make a song: each stays in the list as an empty pattern so that
  // indices keep their meaning, and no cells are requested. A failed info call or zero channels
  // gives no song at all.
  EXPECT_EQ(song->patterns, (QList<QList<PatternCell>>{{}, {}, {}}));
  EXPECT_FALSE(fake.called("quaven_pattern_get"));

  infoResult = 0;
  EXPECT_FALSE(audio->fetchPatternSong().has_value());
  infoResult = 1;
  channels = 0;
  EXPECT_FALSE(audio->fetchPatternSong().has_value());
}

TEST_F(Ops, FetchPatternSongClampsTheEngineCountsBeforeSizingAnything) {
  struct Case {
    int32_t channels, orders, patterns, rows;
    bool song;
    int32_t capacity;  // passed to quaven_pattern_get; 0 when never called
    int patternCount;
  };
  // Sizes follow from clamped counts: 64 rows x 4 channels is 256 cells, and a million rows are
  // cut to 1024 before multiplying by 8. Too many channels reject the song, whereas excess rows or
  // patterns are merely cut.
  const Case cases[] = {
      {4, 2, 2, 64, true, 256, 2},
      {300, 1, 1, 64, false, 0, 0},           // no format has that many channels
      {8, 1, 1, 1000000, true, 1024 * 8, 1},  // rows clamped before rows x channels
      {2, 1, 1000000, 1, true, 2, QuavenAudio::kPatternMaxPatterns},
      {2, -5, 1, 1, true, 2, 1},  // a negative order count reads none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rows << " rows");
    std::vector<int32_t> capacities;
    int orderCalls = 0;
    fake.quaven_pattern_supported = [] { return 1; };
    fake.quaven_pattern_song_info = [&](QuavenPatSongInfo* info) {
      info->channels = c.channels;
      info->numOrders = c.orders;
      info->numPatterns = c.patterns;
      return 1;
    };
    // The comma expression counts the call and then returns order 0.
    fake.quaven_pattern_order = [&](int32_t) { return ++orderCalls, 0; };
    fake.quaven_pattern_num_rows = [&](int32_t) { return c.rows; };
    fake.quaven_pattern_get = [&](int32_t, QuavenPatCell*, int32_t cap) {
      capacities.push_back(cap);
      return 0;
    };
    // Each case replaces the fake's functions and binds again, which also empties the call log.
    bind();
    const auto song = audio->fetchPatternSong();
    ASSERT_EQ(song.has_value(), c.song);
    if (!song) {
      EXPECT_TRUE(capacities.empty());
      continue;
    }
    EXPECT_EQ(orderCalls, std::max(0, c.orders));
    EXPECT_EQ(song->patterns.size(), c.patternCount);
    EXPECT_EQ(song->rowCounts.size(), c.patternCount);
    // ASSERT stops the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(capacities.empty());
    EXPECT_EQ(capacities.front(), c.capacity);
  }
}

TEST_F(Ops, PatternCursorNeedsANonZeroResult) {
  int32_t result = 0;
  // The outputs are written even when the result is 0, so plausible values alone must not be taken
  // for a cursor.
  fake.quaven_pattern_cursor = [&](int32_t* order, int32_t* row) {
    *order = 2;
    *row = 17;
    return result;
  };
  bind();
  EXPECT_FALSE(audio->patternCursor().has_value());
  result = 1;
  EXPECT_EQ(audio->patternCursor(), (PatternCursor{2, 17}));
}

// ---- JSON and probes

TEST_F(Ops, OutputDevicesAcceptOnlyWellFormedLists) {
  const char* json = nullptr;
  fake.quaven_output_devices_json = [&] { return json; };
  bind();
  // The second entry lacks "i", which becomes 0, and its JSON true does not count as a set flag,
  // unlike the number 1. The bare 7 is not an object and is skipped.
  json = R"([{"i":2,"name":"USB","def":1,"sel":0},{"name":"Speakers","def":true},7])";
  EXPECT_EQ(audio->outputDevices(),
            (QList<AudioOutputDevice>{{2, "USB", true, false}, {0, "Speakers", false, false}}));
  // An object instead of a list, cut-off JSON, a text index, invalid UTF-8 and null each give an
  // empty list. Unlike the stray 7 above, a wrongly typed index discards the whole list.
  for (const char* bad :
       {"{}", "[{", "[{\"i\":\"x\"}]", "\xff", static_cast<const char*>(nullptr)}) {
    json = bad;
    // Streaming a null char pointer is undefined, so the message substitutes a word for it.
    EXPECT_TRUE(audio->outputDevices().isEmpty()) << (bad ? bad : "null");
  }
}

TEST_F(Ops, LoadedFilesSkipsUnnamedEntries) {
  fake.quaven_loaded_files_json = [] {
    // A missing size becomes 0, but a missing name drops the entry, as does a bare string.
    return R"([{"size":4},{"name":"a.mdat"},"b",{"name":"a.smpl","size":1234}])";
  };
  bind();
  EXPECT_EQ(audio->loadedFiles(), (QList<LoadedFile>{{"a.mdat", 0}, {"a.smpl", 1234}}));
}

TEST(Probe, SubsongNumbersTitlesAndDurations) {
  struct Case {
    const char* label;
    std::set<std::string> missing;
    int base;
    QList<int> subs;
  };
  // The engine's own index wins when that function is bound; otherwise the number is base plus
  // position, so base 1 gives 1, 2, 3. With neither function, counting starts at 0.
  for (const Case& c : {Case{"noBaseNoIndex",
                             {"quaven_probe_subsong_base", "quaven_probe_subsong_index"},
                             0,
                             {0, 1, 2}},
                        Case{"baseOneNoIndex", {"quaven_probe_subsong_index"}, 1, {1, 2, 3}},
                        Case{"indexWins", {}, 1, {10, 11, 12}}}) {
    SCOPED_TRACE(c.label);
    FakeEngine fake;
    fake.missing = c.missing;
    fake.quaven_probe_subsong_count = [](const char*) { return 3; };
    fake.quaven_probe_subsong_base = [&] { return c.base; };
    fake.quaven_probe_subsong_index = [](int32_t i) { return 10 + i; };
    // The middle entry returns an empty title and a duration of -1; both must come out as absent,
    // not as an empty string or a negative time.
    fake.quaven_probe_get_title = [](int32_t i) { return i == 1 ? "" : "Song"; };
    fake.quaven_probe_get_duration_ms = [](int32_t i) { return i == 1 ? -1 : 60000; };
    auto audio = fake.bind();
    const auto subs = audio->probeSubsongs("/x.nsf");
    ASSERT_EQ(subs.size(), 3);
    for (int i = 0; i < 3; ++i) {
      // The index is the position in the list and stays 0 to 2, whatever number the engine plays
      // the subsong under.
      EXPECT_EQ(subs[i].index, i);
      EXPECT_EQ(subs[i].path, "/x.nsf");
      EXPECT_EQ(subs[i].sub, c.subs[i]);
    }
    EXPECT_EQ(subs[1].title, std::nullopt);
    EXPECT_EQ(subs[1].durationMs, std::nullopt);
    EXPECT_EQ(subs[0].title, QString("Song"));
    EXPECT_EQ(subs[0].durationMs, 60000);
    EXPECT_EQ(subs[1].toString(),
              QString("SubsongInfo(#1, sub=%1, title=null, dur=nullms)").arg(c.subs[1]));
  }
  FakeEngine fake;
  fake.quaven_probe_subsong_count = [](const char*) { return 0; };
  auto audio = fake.bind();
  EXPECT_TRUE(audio->probeSubsongs("/x.txt").isEmpty());
  // A count of zero ends the probe before any title is requested.
  EXPECT_FALSE(fake.called("quaven_probe_get_title"));
}

// ---- projectM

TEST_F(Ops, ProjectmPlaylistAndMouseReachTheEngineAsSpecified) {
  std::string playlist;
  int32_t start = 0;
  fake.quaven_projectm_set_playlist = [&](const char* p, int32_t s) {
    playlist = p;
    start = s;
  };
  std::tuple<float, float, int32_t, int32_t> mouse;
  fake.quaven_projectm_set_mouse = [&](float x, float y, int32_t held, int32_t clicked) {
    mouse = {x, y, held, clicked};
  };
  bind();
  audio->projectmSetPlaylist({"/p/a.milk", "/p/b.milk", "/p/c.milk"});
  EXPECT_EQ(playlist, "/p/a.milk\n/p/b.milk\n/p/c.milk");
  // No start was given, and the engine receives -1 for that.
  EXPECT_EQ(start, -1);
  // Just clicked is named; held keeps its default and arrives as 0.
  audio->projectmSetMouse(0.5, 0.25, {.clicked = true});
  EXPECT_EQ(mouse, std::make_tuple(0.5f, 0.25f, 0, 1));
}

// The engine splits its lists at line feeds: a path holding one would become two bogus
// entries and shift the start.
TEST_F(Ops, ProjectmListsLeaveOutPathsWithALineFeed) {
  std::string playlist, dirs;
  int32_t start = 0;
  fake.quaven_projectm_set_playlist = [&](const char* p, int32_t s) {
    playlist = p;
    start = s;
  };
  fake.quaven_projectm_set_texture_dirs = [&](const char* d) { dirs = d; };
  bind();
  audio->projectmSetPlaylist({"/p/a\n/evil.milk", "/p/b.milk", "/p/c.milk"}, 2);
  EXPECT_EQ(playlist, "/p/b.milk\n/p/c.milk");
  // Start 2 meant c.milk. With the first path left out, that preset sits at position 1, so the
  // start moves with it.
  EXPECT_EQ(start, 1);
  audio->projectmSetPlaylist({"/p/a.milk", "/p/b\n.milk"}, 1);
  EXPECT_EQ(playlist, "/p/a.milk");
  EXPECT_EQ(start, -1);  // the start preset itself was left out
  audio->projectmSetTextureDirs({"/t/one", "/t/two\n/t/three", "/t/four"});
  EXPECT_EQ(dirs, "/t/one\n/t/four");
}

// ---- engine paths

TEST(EnginePathSplit, OnlyATrailingDecimalSuffixCounts) {
  struct Case {
    const char* path;
    const char* file;
    std::optional<int> subsong;
  };
  // The suffix must end the path and have digits after the equals sign, so an empty value, a
  // letter, a minus sign or a following directory leaves the path whole. With two suffixes just
  // the last is split off, and the first stays in the file name.
  for (const Case& c :
       {Case{"/m/a.mod?subsong=3", "/m/a.mod", 3}, Case{"/m/a.mod", "/m/a.mod", std::nullopt},
        Case{"/m/a.mod?subsong=", "/m/a.mod?subsong=", std::nullopt},
        Case{"/m/a.mod?subsong=x", "/m/a.mod?subsong=x", std::nullopt},
        Case{"/m/a.mod?subsong=-1", "/m/a.mod?subsong=-1", std::nullopt},
        Case{"/m?subsong=2/a.mod", "/m?subsong=2/a.mod", std::nullopt},
        Case{"/m/a?subsong=1.mod?subsong=2", "/m/a?subsong=1.mod", 2}}) {
    SCOPED_TRACE(c.path);
    const EnginePath p = EnginePath::split(c.path);
    EXPECT_EQ(p.filePath, c.file);
    EXPECT_EQ(p.subsong, c.subsong);
  }
  // Subsong 0 adds no suffix, so splitting the composed path again yields no subsong instead of 0.
  EXPECT_EQ(EnginePath::compose("/m/a.mod", 0), "/m/a.mod");
  EXPECT_EQ(EnginePath::compose("/m/a.mod", 4), "/m/a.mod?subsong=4");
}

}  // namespace
