// "tw-video" over scripted capture runs and a clock that moves only when it
// waits: the restart policy, the walk down the encoder profiles, a stop
// during a wait, and "native-profile.txt".

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "recorder/video_thread.hpp"
#include "video/encoder_profile.hpp"
#include "video_fakes.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using test::kEpoch;
using test::count_of;
using test::VideoRig;

// Drives the restart logic with scripted runs instead of a real capture, so that outcomes, waits
// and log lines can be checked exactly and without real delay. ScriptedThread hands video_thread a
// callback that returns the next prepared Status, and the fake clock in its VideoRig moves on only
// when the thread sleeps. Afterwards the tests read what the thread left in the rig: log, flags,
// heartbeat and last error. Outcomes and a planned stop therefore have to be in place before run()
// is called, which returns once the thread has ended. The restart policy and the profile file
// functions are called directly, without a thread.
TEST(RestartPolicy, SixRestartsInTwoMinutesThenGiveUp) {
    // A failure counts for less than 120 s. In the second case the one at 30 s is exactly 120 s
    // old at 150 s and drops out, which leaves 60, 90 and 120 s plus the new one: attempt 4, and
    // the same again at 180 s and 210 s.
    const struct {
        const char* name;
        std::vector<std::chrono::seconds> failures;    // after the start
        std::vector<std::optional<std::size_t>> want;  // attempt numbers, none = give up
    } cases[] = {
        {"six 20 s apart, a seventh 10 s later gives up",
         {0s, 20s, 40s, 60s, 80s, 100s, 110s},
         {1, 2, 3, 4, 5, 6, std::nullopt}},
        {"30 s apart the oldest has left the two minutes before the fifth",
         {30s, 60s, 90s, 120s, 150s, 180s, 210s},
         {1, 2, 3, 4, 4, 4, 4}},
        {"one 121 s after the previous six counts as the first",
         {0s, 1s, 2s, 3s, 4s, 5s, 126s},
         {1, 2, 3, 4, 5, 6, 1}},
        {"exactly 120 s later the oldest no longer counts",
         {0s, 1s, 2s, 3s, 4s, 5s, 120s},
         {1, 2, 3, 4, 5, 6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // next_restart keeps its history here between calls, so each case has to start with an
        // empty one.
        std::deque<SteadyTime> times;
        for (std::size_t i = 0; i < c.failures.size(); ++i)
            EXPECT_EQ(next_restart(times, kEpoch + c.failures[i]), c.want[i]) << "failure " << i;
    }
}

// A video thread whose runs are scripted: each call returns the next outcome.
struct ScriptedThread {
    VideoRig rig;
    std::vector<Status> outcomes;
    // The profile as each run finds it, before the run changes anything: this shows what the
    // thread chose.
    std::vector<std::optional<std::size_t>> profiles_seen;
    std::size_t runs = 0;
    // False lets a run fail before the recording counts as started; its error is then the answer
    // to the start and not a reason to restart.
    bool mark_started = true;

    void run() {
        video_thread(
            rig.in,
            [this](VideoRunState& state) -> Status {
                profiles_seen.push_back(state.profile);
                // The key under which the thread stores the result of the profile walk in
                // "native-profile.txt".
                state.profile_key = "Testkarte 1.0";
                if (mark_started) state.started = true;
                // A run past the end of the script succeeds, and a run without an error ends the
                // thread.
                const Status outcome = runs < outcomes.size() ? outcomes[runs] : Status();
                ++runs;
                return outcome;
            },
            rig.clock);
    }
};

TEST(VideoThread, RestartsWaitLongerEachTimeAndTheSeventhFailureEndsTheRecording) {
    ScriptedThread t;
    for (int i = 0; i < 7; ++i) t.outcomes.push_back(std::unexpected(std::string("Encoder: kaputt")));
    // At 0 the frame loop has not beaten yet and the waits leave the value alone; a nonzero start
    // lets them refresh it.
    t.rig.in.shared.heartbeat_ms->store(1);  // the recording had got going
    t.run();

    EXPECT_EQ(t.runs, 7u);
    // The waits of attempt n: n × 300 ms in steps of at most 20 ms.
    std::chrono::nanoseconds waited{0};
    for (const auto s : t.rig.clock.sleeps) {
        EXPECT_LE(s, 20ms);
        waited += s;
    }
    // 300 ms × 21 = 6300 ms. Seven failures give six waits, because the seventh gets no attempt
    // number and ends the thread at once.
    EXPECT_EQ(waited, 300ms * (1 + 2 + 3 + 4 + 5 + 6));
    // The waits kept the heartbeat fresh: the last beat came 20 ms before the end of the last one.
    EXPECT_EQ(t.rig.in.shared.heartbeat_ms->load(), 6280u);
    const std::string log = t.rig.log();
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(count_of(log, fmt::format("Problem: Encoder: kaputt – baue die Aufnahme neu auf (Versuch {}), Puffer bleibt erhalten\n", n)),
                  1u)
            << log;
    const std::string final_error = "Encoder: kaputt (6 Neustarts in 2 Minuten – gebe auf)";
    EXPECT_EQ(count_of(log, "Aufnahme beendet mit Fehler: " + final_error + "\n"), 1u) << log;
    EXPECT_EQ(t.rig.in.shared.last_error->copy(), final_error);
    EXPECT_FALSE(t.rig.in.shared.running->load());
}

TEST(VideoThread, NoOutputWalksTheProfilesDownToNoneAndRemembersIt) {
    ScriptedThread t;
    // The prefix marks a run whose encoder delivered nothing. While no profile is confirmed, the
    // thread cuts it off, logs the rest and goes on to the next profile.
    for (int i = 0; i < 7; ++i) t.outcomes.push_back(std::unexpected(fmt::format("KEINE_AUSGABE:nichts von Profil {}", i)));
    t.run();

    ASSERT_EQ(t.runs, 7u);
    // The first run finds no profile set and appears in the log as profile 0; after that the
    // thread sets the next one itself, up to 6.
    EXPECT_EQ(t.profiles_seen, (std::vector<std::optional<std::size_t>>{std::nullopt, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(t.rig.clock.sleeps.empty());  // no waiting and no restart counting on the walk
    const std::string log = t.rig.log();
    // Seven failures make six steps: profile 6 has no successor, so its text ends up in the final
    // error instead.
    for (std::size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(count_of(log, fmt::format("Profil {}: nichts von Profil {}\n", p, p)), 1u) << log;
        EXPECT_EQ(count_of(log, fmt::format("Profil {} liefert keine Bilder – versuche Profil {} ({})\n", p, p + 1,
                                            video::encoder_profile_text(video::kEncoderProfiles[p + 1]))),
                  1u)
            << log;
    }
    const std::string final_error = "Encoder liefert mit keinem Profil Bilder, auch nicht über die CPU – gemerkt (nichts von Profil 6)";
    EXPECT_EQ(t.rig.in.shared.last_error->copy(), final_error);
    EXPECT_EQ(test::read_text(t.rig.dir / "native-profile.txt"), "Testkarte 1.0|none");
    EXPECT_FALSE(t.rig.in.shared.running->load());
}

TEST(VideoThread, AfterTheFirstPacketMissingOutputIsAnOrdinaryFailure) {
    ScriptedThread t;
    t.outcomes = {std::unexpected(std::string("KEINE_AUSGABE:still")), Status()};
    VideoRunState seen;
    video_thread(
        t.rig.in,
        [&](VideoRunState& state) -> Status {
            state.started = true;
            // With a confirmed profile the same prefix no longer starts the walk: the error keeps
            // it in the log and gets a numbered restart.
            state.profile_confirmed = true;
            state.profile = 2;
            // The state belongs to video_thread, so a copy is kept for the checks after it has
            // returned.
            seen = state;
            // This callback takes the place of the one in ScriptedThread::run, so it has to
            // advance the counter itself.
            return t.outcomes[t.runs++];
        },
        t.rig.clock);
    EXPECT_EQ(t.runs, 2u);
    EXPECT_EQ(seen.profile, 2u);
    EXPECT_EQ(count_of(t.rig.log(), "Problem: KEINE_AUSGABE:still – baue die Aufnahme neu auf (Versuch 1)"), 1u);
    EXPECT_EQ(t.rig.in.shared.last_error->copy(), "");
}

TEST(VideoThread, StopDuringARestartWaitEndsAtOnce) {
    ScriptedThread t;
    t.outcomes = {std::unexpected(std::string("Bildschirmquelle wurde geschlossen"))};
    // The wait goes in 20-ms steps with a look at the stop flag in between: the fifth sleep ends
    // at 100 ms and sets it, and the remaining 200 ms are not slept.
    t.rig.stop_at(100.0 / 1000);  // 100 ms into the 300-ms wait
    t.run();
    EXPECT_EQ(t.runs, 1u);
    EXPECT_FALSE(t.rig.in.shared.running->load());
    EXPECT_EQ(t.rig.in.shared.last_error->copy(), "");
    EXPECT_EQ(t.rig.clock.t, kEpoch + 100ms);
    EXPECT_EQ(t.rig.in.shared.heartbeat_ms->load(), 0u);  // no beat before the first one of the frame loop
    // The run had failed, but the stop came before the restart, so the recording ends as stopped
    // and not with an error.
    EXPECT_EQ(count_of(t.rig.log(), "Aufnahme beendet mit Fehler"), 0u);
}

TEST(VideoThread, AFailureBeforeTheStartIsTheStartsAnswer) {
    ScriptedThread t;
    t.mark_started = false;
    t.outcomes = {std::unexpected(std::string("Grafikkarte: keine"))};
    t.run();
    EXPECT_EQ(t.runs, 1u);
    // Two layers: the optional says whether a report arrived at all, the report inside it whether
    // the start succeeded.
    auto report = t.rig.reports.try_recv();
    ASSERT_TRUE(report.has_value());
    ASSERT_FALSE(report->has_value());
    EXPECT_EQ(report->error(), "Grafikkarte: keine");
    EXPECT_EQ(t.rig.in.shared.last_error->copy(), "Grafikkarte: keine");
    EXPECT_EQ(count_of(t.rig.log(), "Aufnahme beendet mit Fehler: Grafikkarte: keine\n"), 1u);
}

TEST(VideoThread, StoppedBeforeTheFirstRunRunsNothing) {
    ScriptedThread t;
    t.rig.in.shared.stop->store(true);
    t.run();
    EXPECT_EQ(t.runs, 0u);
    EXPECT_FALSE(t.rig.in.shared.running->load());
}

TEST(NativeProfileFile, LinesOfOtherKeysStayInOrder) {
    // Old lines of the key are dropped and the new one goes to the end, without a line break after
    // it.
    EXPECT_EQ(remember_profile_text("a|3\nb|5", "a", "4"), "b|5\na|4");
    EXPECT_EQ(remember_profile_text("", "a", "none"), "a|none");
    // "ab" is another key; "a|" lines are replaced wherever they stand.
    EXPECT_EQ(remember_profile_text("a|1\nab|2\nx\na|3\n", "a", "6"), "ab|2\nx\na|6");
    // Of two lines for one key the first is read; the next write replaces both with one.
    EXPECT_EQ(remembered_profile("ab|2\na|5\na|6", "a"), "5");
    EXPECT_EQ(remembered_profile("ab|2", "a"), std::nullopt);
    EXPECT_EQ(remembered_profile("a|", "a"), "");

    test::TempDir dir;
    // Only the folder of this path matters: the profile file lies beside the log, which does not
    // exist here itself.
    const auto log = dir / "recorder.log";
    test::write_text(dir / "native-profile.txt", "a|3\nb|5");
    remember_native_profile(log, "a", "4");
    EXPECT_EQ(test::read_text(dir / "native-profile.txt"), "b|5\na|4");
    EXPECT_EQ(read_native_profile(log, "b"), "5");
    EXPECT_EQ(read_native_profile(dir / "elsewhere" / "recorder.log", "b"), std::nullopt);

    // A log beside which nothing can be written (its "folder" is a file): ignored.
    test::write_text(dir / "plain", "x");
    remember_native_profile(dir / "plain" / "recorder.log", "a", "0");
    EXPECT_EQ(test::read_text(dir / "plain"), "x");
}

}  // namespace
}  // namespace reelvane
