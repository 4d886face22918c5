// Binding against a fake resolver: which functions end up bound when one is
// missing, which messages are printed, the per-thread instance, and the
// defaults of absent functions.

#include "fake_engine.h"

#include <quaven_audio_groups.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// One entry of the engine's function list. Group 0 means that the function belongs to no optional
// group; the number gives its place in the binding order, which the expected ranges below are
// written in.
struct Fn {
  int number;
  const char* name;
  int group;
};
// Expands the shared function list once, in its own order, so a function added there is covered
// here without further work. The static vector never changes afterwards, which lets callers keep
// pointers to its entries.
const std::vector<Fn>& allFunctions() {
  static const std::vector<Fn> fns = {
#define TEST_FN(num, name, group, result, params, args) {num, #name, group},
      QUAVEN_AUDIO_FUNCTIONS(TEST_FN)
#undef TEST_FN
  };
  return fns;
}

// Both ends are included: range(21, 23) holds 21, 22 and 23.
std::set<int> range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}
// Joins sets for cases with several gaps: {16} and range(144, 149) give seven numbers.
std::set<int> unite(std::initializer_list<std::set<int>> parts) {
  std::set<int> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// One set of missing functions and its full effect. The label also becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct MissingCase {
  const char* label;
  std::vector<const char*> missing;
  std::set<int> unbound;              // every other function must be bound
  std::vector<std::string> messages;  // exactly these lines, in order
};

// Lets GoogleTest print a failing parameter by its label.
std::ostream& operator<<(std::ostream& os, const MissingCase& c) { return os << c.label; }

class MissingFunction : public ::testing::TestWithParam<MissingCase> {};

// Binding walks the list in order. When a member is missing, the rest of its group and the groups
// nested in it are skipped, while members before it stay bound.
TEST_P(MissingFunction, LeavesExactlyItsGroupAndNestedGroupsUnbound) {
  const MissingCase& c = GetParam();
  FakeEngine fake;
  // Has to happen before bind(), which does all its lookups at once.
  for (const char* m : c.missing) fake.missing.insert(m);
  auto audio = fake.bind();

  // Every function is checked, not just the expected gaps, so one that is unbound by accident
  // fails as well.
  for (const Fn& fn : allFunctions())
    EXPECT_EQ(audio->isBound(fn.name), c.unbound.count(fn.number) == 0)
        << fn.number << " " << fn.name;
  EXPECT_EQ(fake.logLines, c.messages);
  EXPECT_TRUE(fake.calls.empty()) << "binding must not call the engine";
}

// The ranges show how far a failure reaches. Without quaven_handoff_serial 21 to 23 are lost and
// earlier members stay; without quaven_pattern_supported just the nested 118 to 123 go, though its
// parent runs on to 143. Empty message lists belong to groups that fail silently.
INSTANTIATE_TEST_SUITE_P(
    Groups, MissingFunction,
    ::testing::Values(
        MissingCase{"complete", {}, {}, {}},
        MissingCase{"waveform",
                    {"quaven_get_waveform"},
                    {53},
                    {"quaven_audio: quaven_get_waveform not found — waveform disabled"}},
        MissingCase{"vizInitSkipsEveryNestedGroup",
                    {"quaven_viz_init"},
                    range(54, 143),
                    {"quaven_audio: quaven_viz_* not found — GL visualizer disabled"}},
        MissingCase{"vizRegisterEndsGroup21Silently", {"quaven_viz_register"}, range(57, 98), {}},
        MissingCase{"notesWindowSkipsPatternAndInstrumentGroups",
                    {"quaven_notes_window"},
                    range(116, 143),
                    {"quaven_audio: notes timeline functions not found"}},
        MissingCase{"nestedPatternGroupLeavesItsParent",
                    {"quaven_pattern_supported"},
                    range(118, 123),
                    {"quaven_audio: pattern-view API not found"}},
        MissingCase{"handoffSerialKeepsEarlierMembers",
                    {"quaven_handoff_serial"},
                    range(21, 23),
                    {"quaven_audio: gapless handoff functions not found"}},
        MissingCase{
            "probeTitleTakesDurationAlong",
            {"quaven_probe_get_title"},
            {40, 41},
            {"quaven_audio: quaven_probe_get_title not found — per-subsong metadata disabled"}},
        MissingCase{
            "mt32Status",
            {"quaven_mt32_rom_status"},
            {48, 49},
            {"quaven_audio: quaven_mt32_* not found — MT-32 engine absent from this binary"}},
        MissingCase{"artworkTakesSoundfontAlong", {"quaven_track_artwork"}, range(26, 32), {}},
        // A nested group catches its own failure: 86..98 of the enclosing group still bind.
        MissingCase{"projectmCoreMissingLastMember", {"quaven_projectm_preset_name"}, {85}, {}},
        MissingCase{"twoGroupsPrintInBindingOrder",
                    {"quaven_set_volume", "quaven_channel_count"},
                    unite({{16}, range(144, 149)}),
                    {"quaven_audio: quaven_set_volume not found — forced fadeout disabled",
                     "quaven_audio: quaven_channel_* not found — per-channel data disabled"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Without a sink of its own the binding prints its group messages on the standard output.
TEST(Binding, GroupMessagesGoToTheStandardOutput) {
  FakeEngine fake;
  fake.missing = {"quaven_get_waveform"};
  QuavenAudio::Options options = fake.options();
  // options() installed a sink that writes to logLines; an empty function takes it away again.
  options.log = {};
  // Capturing starts before bind(), since the messages are printed during binding.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto audio = QuavenAudio::bind(options);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The line break is added by the default output; a sink gets the same line without it.
  EXPECT_EQ(out, "quaven_audio: quaven_get_waveform not found — waveform disabled\n");
  EXPECT_EQ(err, "");
}

// Every optional group, its first member missing in turn: that group and the
// groups nested in it are unbound, everything outside stays bound, and the
// group's own message (if any) is the only line printed.
TEST(Binding, EachOptionalGroupMissingInTurn) {
  // Enclosing group of each group, with 0 at the top level, and the message of each group, null
  // for those that fail silently.
  std::map<int, int> parent;
  std::map<int, const char*> message;
#define TEST_GROUP(group, inside, msg) \
  parent[group] = inside;              \
  message[group] = msg;
  QUAVEN_AUDIO_GROUPS(TEST_GROUP)
#undef TEST_GROUP
  auto within = [&](int group, int ancestor) {
    // Climbs from the group through its parents until 0, so a group also counts as within itself.
    // For group 36, which sits under 33, the walk meets 33 but never 21.
    for (int g = group; g != 0; g = parent[g])
      if (g == ancestor) return true;
    return false;
  };

  // Relies on the groups being numbered from 1 without gaps.
  for (int group = 1; group <= QUAVEN_AUDIO_GROUP_COUNT; ++group) {
    SCOPED_TRACE(group);
    const Fn* first = nullptr;
    // The list is in binding order, so the first entry found is the first one looked up for this
    // group.
    for (const Fn& fn : allFunctions())
      if (fn.group == group) {
        first = &fn;
        break;
      }
    ASSERT_NE(first, nullptr);
    FakeEngine fake;
    fake.missing.insert(first->name);
    auto audio = fake.bind();
    for (const Fn& fn : allFunctions()) {
      // The number matters because a nested group listed before the missing function would already
      // have been bound by then.
      const bool skipped = fn.group != 0 && within(fn.group, group) && fn.number >= first->number;
      EXPECT_EQ(audio->isBound(fn.name), !skipped) << fn.name;
    }
    // A null message means that no line at all is expected, not an empty one.
    const std::vector<std::string> expected =
        message[group] ? std::vector<std::string>{message[group]} : std::vector<std::string>{};
    EXPECT_EQ(fake.logLines, expected);
  }
}

// The availability answers are what callers check before offering a feature. Each block below
// binds a fresh engine with one function missing and checks which answers change.
TEST(Binding, AvailabilityFollowsBoundFunctions) {
  {
    FakeEngine fake;
    auto audio = fake.bind();
    EXPECT_TRUE(audio->nextFileAvailable());
    EXPECT_TRUE(audio->vizGpuAvailable());
    EXPECT_TRUE(audio->vizInitAvailable());
    EXPECT_TRUE(audio->spectrumAvailable());
    EXPECT_TRUE(audio->pianoVizAvailable());
    EXPECT_TRUE(audio->patternVizAvailable());
    EXPECT_TRUE(audio->projectmAvailable());
  }
  {
    // Gapless is offered as soon as a next file can be armed.
    FakeEngine fake;
    fake.missing = {"quaven_handoff_serial"};
    auto audio = fake.bind();
    EXPECT_TRUE(audio->nextFileAvailable());
  }
  {
    FakeEngine fake;
    fake.missing = {"quaven_set_next_file"};
    auto audio = fake.bind();
    EXPECT_FALSE(audio->nextFileAvailable());
  }
  {
    FakeEngine fake;
    // Leaves 57 to 98 unbound, which takes the spectrum and projectm functions along, while
    // quaven_viz_init comes earlier and stays bound.
    fake.missing = {"quaven_viz_register"};
    auto audio = fake.bind();
    EXPECT_FALSE(audio->vizGpuAvailable());
    EXPECT_TRUE(audio->vizInitAvailable());
    EXPECT_FALSE(audio->spectrumAvailable());
    EXPECT_FALSE(audio->projectmAvailable());
    EXPECT_TRUE(audio->patternVizAvailable());  // group 36 sits under 33, not 21
  }
  {
    FakeEngine fake;
    // This unbinds a single function, number 85, yet projectm is reported as unavailable: the
    // earlier members of its group are not enough.
    fake.missing = {"quaven_projectm_preset_name"};
    EXPECT_FALSE(fake.bind()->projectmAvailable());
  }
}

// A failed binding must leave no half-bound instance behind: the next call to instance() starts
// over with a full round of lookups.
TEST(Binding, MissingRequiredFunctionFailsAndNextCallBindsAgain) {
  FakeEngine fake;
  // One required and one optional function: the first makes binding throw, the second just costs a
  // message.
  fake.missing = {"quaven_seek_seconds", "quaven_silent_seconds"};
  QuavenAudio::setInstanceOptions(fake.options());

  try {
    QuavenAudio::instance();
    FAIL() << "binding should fail";
  } catch (const EngineBindError& e) {
    EXPECT_NE(std::string(e.what()).find("quaven_seek_seconds"), std::string::npos);
  }
  // Group 1 comes before number 15 and was already attempted.
  EXPECT_EQ(fake.logLines,
            std::vector<std::string>{"quaven_audio: silence-detection functions not found"});
  // Binding stops at the first missing required function, so nothing is looked up after it.
  EXPECT_EQ(fake.lookups.back(), "quaven_seek_seconds");

  // The resolver reads fake.missing at each lookup, so the options need not be set again.
  // quaven_silent_seconds stays missing, which is why one message is still expected.
  fake.missing.erase("quaven_seek_seconds");
  fake.lookups.clear();
  fake.logLines.clear();
  QuavenAudio& first = QuavenAudio::instance();
  // The 1 taken off is the member of group 1 that is never asked for once number 13 is missing.
  EXPECT_EQ(fake.lookups.size(),  // group 1 stops at 13; then the frame functions
            std::size_t(QUAVEN_AUDIO_FUNCTION_COUNT) - 1 + QUAVEN_AUDIO_FRAME_FUNCTION_COUNT);
  EXPECT_EQ(fake.logLines.size(), 1u);

  fake.lookups.clear();
  fake.logLines.clear();
  // On the same thread the bound instance is reused: same address, no lookup and no message.
  QuavenAudio& second = QuavenAudio::instance();
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(fake.lookups.empty());
  EXPECT_TRUE(fake.logLines.empty());

  // A worker thread gets, and binds, its own instance.
  QuavenAudio* other = nullptr;
  std::thread worker([&] { other = &QuavenAudio::instance(); });
  // Joining first makes it valid to read other and the lookups written by the worker. The pointer
  // is only compared afterwards, never dereferenced.
  worker.join();
  EXPECT_NE(other, &first);
  // The list was empty before the worker started, so this full round of lookups is the worker's
  // own.
  EXPECT_EQ(fake.lookups.size(),
            std::size_t(QUAVEN_AUDIO_FUNCTION_COUNT) - 1 + QUAVEN_AUDIO_FRAME_FUNCTION_COUNT);

  // The stored options hold lambdas that point to fake, so they must be replaced before fake goes
  // out of scope.
  QuavenAudio::setInstanceOptions({});
}

TEST(Binding, AbsentFunctionsAnswerTheirDefaultsWithoutCalling) {
  FakeEngine fake;
  // Removes every optional function and leaves those of group 0, without which binding would
  // throw.
  for (const Fn& fn : allFunctions())
    if (fn.group != 0) fake.missing.insert(fn.name);
  auto audio = fake.bind();
  fake.calls.clear();

  // The defaults lean towards carrying on: a file counts as playable, a frame as due and a voice
  // as enabled when the engine cannot be asked.
  EXPECT_TRUE(audio->canPlay("/x.mod"));
  EXPECT_TRUE(audio->vizFrameDue());
  EXPECT_TRUE(audio->vizShouldRender());
  EXPECT_FALSE(audio->setOutputDevice(-1));
  EXPECT_EQ(audio->extractArchive("/a.zip", "/d"), -1);
  EXPECT_EQ(audio->extractLastError(), "quaven_extract_last_error not linked");
  // The two viz calls answer -99 while the other register calls answer -1, so a check for -1 alone
  // would miss them.
  EXPECT_EQ(audio->vizRegister(10, 10), -99);
  EXPECT_EQ(audio->vizResizeRegister(10, 10), -99);
  EXPECT_EQ(audio->scopeRegister(10, 10), -1);
  EXPECT_EQ(audio->notevizRegister(10, 10), -1);
  EXPECT_EQ(audio->patternvizRegister(10, 10), -1);
  EXPECT_EQ(audio->spectrumRegister(10, 10), -1);
  EXPECT_EQ(audio->pianovizRegister(10, 10), -1);
  EXPECT_EQ(audio->projectmRegister(10, 10), -1);
  // Absent view functions give a usable range and not zeros: 4.5 to 12.5 here, and a span of 28
  // from 14 for the piano view.
  EXPECT_EQ(audio->notevizRangeLo(), 4.5);
  EXPECT_EQ(audio->notevizRangeHi(), 12.5);
  EXPECT_EQ(audio->pianovizViewLo(), 14.0);
  EXPECT_EQ(audio->pianovizViewSpan(), 28.0);
  EXPECT_FALSE(audio->patternVizFutureSeconds().has_value());
  EXPECT_FALSE(audio->trackArtwork().has_value());
  EXPECT_TRUE(audio->outputDevices().isEmpty());
  EXPECT_TRUE(audio->loadedFiles().isEmpty());
  EXPECT_FALSE(audio->fetchPatternSong().has_value());
  EXPECT_FALSE(audio->patternCursor().has_value());
  EXPECT_TRUE(audio->voiceEnabled(3));
  // Setters have no result to check; they must simply do nothing, which the empty call list at the
  // end shows.
  audio->setAllVoicesEnabled(false);
  audio->setNextFile("/a.mod", ForcedLoopMode::On, LoopCount(2), FadeOut(true), FadeoutSeconds(8),
                     TrackLengthSeconds(150));
  audio->setMidiSoundfont("/sf.sf2");
  EXPECT_EQ(audio->mt32RomStatus(), "");
  EXPECT_EQ(audio->mt32IdentifyRom("/rom"), "");
  float left[256], right[256];
  audio->getWaveform(left, right);
  // Shows that the answers above came from the binding itself, as no engine function was reached.
  EXPECT_TRUE(fake.calls.empty());

  // Waveform buffers belong to the bound function only.
  EXPECT_FALSE(audio->isBound("quaven_get_waveform"));
}

TEST(Binding, FrameDueFallsBackToShouldRender) {
  FakeEngine fake;
  fake.missing = {"quaven_viz_frame_due"};
  // The answer has to be 0 to show the fallback: with both functions absent vizFrameDue() is true,
  // so false can only come from this call.
  fake.quaven_viz_should_render = [] { return 0; };
  auto audio = fake.bind();
  EXPECT_FALSE(audio->vizFrameDue());
  EXPECT_TRUE(audio->isBound("quaven_viz_should_render"));
}

// The renderer is shut down before the engine. The second uninit() adds no calls, so calling it
// twice is allowed.
TEST(Binding, UninitEndsRendererThenBuffersThenEngineOnce) {
  FakeEngine fake;
  auto audio = fake.bind();
  audio->uninit();
  audio->uninit();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"quaven_viz_uninit", "quaven_uninit"}));
  float left[256], right[256];
  audio->getWaveform(left, right);  // buffers are gone: nothing is called
  // quaven_get_waveform was bound in this engine, so it is the shutdown that stops the call and
  // not a missing function.
  EXPECT_EQ(fake.calls.size(), 2u);
}

}  // namespace
