/*
 * Runs one complete recording as a self-test: it reads the settings from the environment, starts
 * the recorder, polls its health, saves a clip, stops it and removes the test ring folder.
 * run_rec_test_mode drives these steps in order, and rec_test_config turns the TW_TEST_ variables
 * into the configuration. Results go to the log, and a failed start still reaches the clean-up at
 * the end.
 */
#include "recorder/rec_test_mode.hpp"

#include <time.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "platform/proc_self.hpp"
#include "recorder/native_recorder.hpp"
#include "video/monitors.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDefaultSeconds = 20;
constexpr std::uint32_t kTestQuality = 15;
constexpr auto kPollStep = 200ms;
constexpr auto kThreadsGoneWait = 3s;

// A variable that is unset or does not parse gives none, so the caller's default covers both
// cases.
std::optional<std::uint32_t> number(const EnvLookup& env, const char* name) {
    const auto text = env(name);
    return text ? parse_u32(*text) : std::nullopt;
}

// The program's data folder without creating it; the temporary folder when there is no home.
fs::path base_folder() {
    if (const auto local = local_app_data_dir()) return *local / kAppFolderName;
    std::error_code ec;
    return fs::temp_directory_path(ec) / kAppFolderName;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The format gives 19 characters for a four-digit year, which fits with the closing zero.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &tm);
    return text;
}

// The clip goes to the user's Videos folder, which a fresh account may not have yet.
fs::path clip_folder(const fs::path& base) {
    const auto videos = videos_dir();
    if (!videos) return base;
    std::error_code ec;
    fs::create_directories(*videos, ec);
    return *videos;
}

// The sound threads end on the stop flag by themselves; each holds the flag
// until it is gone, so the process does not end under their feet.
void wait_for_recording_threads(const StopFlag& stop) {
    // The caller keeps one copy of the flag, so a count of 1 means the other holders are gone. It
    // must drop its recorder first, since that holds a copy too; after 3 s the wait ends
    // regardless.
    const auto deadline = std::chrono::steady_clock::now() + kThreadsGoneWait;
    while (stop.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

}  // namespace

RecorderConfig rec_test_config(std::uint32_t seconds, const fs::path& base, const EnvLookup& env,
                               const NativeSizeLookup& native_size) {
    RecorderConfig c;
    c.audio_output = env("TW_TEST_OUTDEV").value_or("");
    c.audio_input = env("TW_TEST_INDEV").value_or("");
    const auto monitor = env("TW_TEST_MONITOR");
    c.monitor = monitor.value_or("");
    if (const auto overlay = env("TW_TEST_OVERLAY")) {
        const std::uint32_t style = number(env, "TW_TEST_STYLE").value_or(1);
        c.overlay.cam_device.clear();
        c.overlay.cam_pos = "br";
        c.overlay.cam_shape = "round";
        c.overlay.input_pos = "bl";
        c.overlay.cam_size = 2;
        c.overlay.input_style = style;
        c.overlay.cam_style = style;
        // The input overlay is on for any value of the variable; only "input" leaves the camera
        // out.
        c.overlay.facecam = *overlay != "input";
        c.overlay.input_overlay = true;
    }
    c.ring_dir = base / "buffer-test";
    if (env("TW_TEST_STRETCH")) c.target_size = native_size(monitor.value_or(""));
    c.fps = number(env, "TW_TEST_FPS").value_or(60);
    c.quality = kTestQuality;
    // Anything below 6 becomes 5: 0 and 3 give 5, while 6 stays 6.
    c.clip_seconds = seconds >= 6 ? seconds : 5;
    c.window_pid = number(env, "TW_TEST_PID").value_or(0);
    c.loopback_pid = number(env, "TW_TEST_AUDIOPID").value_or(0);
    // These switches look only at whether the variable is there, so a value of "0" turns them on
    // too.
    c.mic = env("TW_TEST_MIC").has_value();
    c.audio_tracks = env("TW_TEST_TRACKS").has_value();
    c.buffer_ram = env("TW_TEST_RAM").has_value();
    return c;
}

int run_rec_test_mode(const Arguments& args, std::size_t switch_pos) {
    const std::uint32_t seconds = parse_u32(arg_or_empty(args, switch_pos, 1)).value_or(kDefaultSeconds);
    const fs::path base = base_folder();
    const auto log_env = env_text("TW_SELFTEST_LOG");
    const fs::path log = log_env ? fs::path(*log_env) : base / "recorder.log";
    const auto say = [&](const std::string& line) { recorder_log(log, line); };

    say(fmt::format("===== Selbsttest {} s (Profil {}) =====", seconds, env_text("TW_PROFILE").value_or("gemerkt")));

    const RecorderConfig config =
        rec_test_config(seconds, base, [](const char* name) { return env_text(name); },
                        [](std::string_view monitor) { return video::monitor_native_size_even(monitor); });
    // Must name the same folder as ring_dir in rec_test_config; it is deleted whole at the end.
    const fs::path buffer = base / "buffer-test";
    auto started = start_native_recorder(buffer, config, log);
    if (!started) {
        say(fmt::format("SELBSTTEST FEHLGESCHLAGEN beim Start: {}", started.error()));
    } else {
        NativeRecorderRef recording = std::move(*started);
        say(fmt::format("Läuft: {}", recording->description()));
        const auto t0 = std::chrono::steady_clock::now();
        bool healthy = true;
        // Whole seconds are compared, so with 20 the loop ends once 22 s have passed, or earlier
        // when the recording turns unhealthy. The 64-bit cast keeps the + 2 from wrapping for a
        // very large argument.
        while (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count() <
               static_cast<std::int64_t>(seconds) + 2) {
            healthy = recording->is_healthy();
            if (!healthy) break;
            std::this_thread::sleep_for(kPollStep);
        }
        if (!healthy) say(fmt::format("SELBSTTEST: Aufnahme abgebrochen: {}", recording->last_error()));

        const fs::path clip = clip_folder(base) / fmt::format("Tarnwick-Selbsttest-{}.mp4", local_stamp());
        // The save comes before the stop and is tried even after the recording broke off; without
        // a request time the clip ends at the newest picture.
        auto saved = recording->save_clip(seconds, std::nullopt, clip);
        if (saved) say(fmt::format("SELBSTTEST OK: {} ({:.1f} s)", clip.string(), *saved));
        else say(fmt::format("SELBSTTEST: Speichern fehlgeschlagen: {}", saved.error()));

        recording->stop();
        // The flag is copied before the handle goes, so its use count can still be watched.
        // Dropping the handle joins the sound threads; the wait then covers a "tw-video" that stop
        // left behind.
        const StopFlag stop = recording->stop_flag;
        recording.reset();
        wait_for_recording_threads(stop);
    }

    std::error_code ec;
    fs::remove_all(buffer, ec);

    if (const auto cpu = platform::process_cpu_times())
        say(fmt::format("SELBSTTEST CPU: {:.2f} s Kernel + {:.2f} s Nutzer, RAM {} MB", cpu->kernel_seconds, cpu->user_seconds,
                        platform::process_private_mb()));
    say("===== Selbsttest Ende =====");
    // The return value is 0 whatever happened; the log lines carry the result.
    return 0;
}

}  // namespace reelvane
