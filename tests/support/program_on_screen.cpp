/*
 * Runs the real program inside a test session and drives it through its window. start_session
 * comes first, since it creates the session and sets the folders that the other calls use;
 * settings have to be written before the program starts for it to find them at start. Pointing and
 * clicking need both the window id and the map path, so they work after start_program, not after
 * start_plain.
 */
#include "support/program_on_screen.hpp"

#include <signal.h>

#include <vector>

#include "core/clip_files.hpp"
#include "support/image_compare.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_map.hpp"

namespace reelvane::test {

using namespace std::chrono_literals;

void OnScreenProgram::start_session(Tools tools, SessionOptions options) {
    std::vector<std::string_view> all{"xdotool", "xwininfo", "convert"};
    all.insert(all.end(), tools.begin(), tools.end());
    for (const std::string_view tool : all) {
        // Checks every tool before the session starts, so a missing one ends the set-up early with
        // its own message.
        const auto found = require_program(tool);
        ASSERT_TRUE(found) << found.error();
    }
    auto started = TestSession::start(options);
    ASSERT_TRUE(started) << started.error();
    session = std::move(*started);
    clips = session->root() / "Clips";
    std::filesystem::create_directories(clips);
    uimap = session->root() / "uimap.txt";
}

void OnScreenProgram::stop_program() {
    if (program && program->running()) {
        // SIGKILL cannot be caught, so the program gets no chance to save anything; the wait lets
        // it be gone before the test goes on.
        program->signal(SIGKILL);
        (void)program->wait_for(10s);
    }
}

void OnScreenProgram::write_settings(const nlohmann::json& extra) {
    nlohmann::json s = {{"save_dir", clips.string()}, {"buffer_on", false}, {"start_minimized", false}};
    // Extra keys replace the defaults of the same name, so {"buffer_on": true} turns the buffer
    // on.
    for (const auto& [key, value] : extra.items()) s[key] = value;
    write_text(settings_file(), s.dump());
}

void OnScreenProgram::start_program(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all{{"TW_TEST_UIMAP", uimap.string()}};
    for (const auto& [name, value] : env) all[name] = value;
    // An assertion in a called function returns from that function alone; the wrapper makes this
    // one stop as well.
    ASSERT_NO_FATAL_FAILURE(start_program_window(*session, all, program, window));
}

void OnScreenProgram::start_plain(const std::vector<std::string>& args) {
    std::vector<std::string> argv{REELVANE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = session->spawn(argv, {});
    ASSERT_TRUE(p) << p.error();
    program = std::move(*p);
}

void OnScreenProgram::run_screenshot_walk(const std::filesystem::path& shots, std::string_view page,
                                          std::initializer_list<const char*> keep) {
    ASSERT_NO_FATAL_FAILURE(start_plain({"--ui-shot", shots.string()}));
    const auto code = program->wait_for(240s);
    ASSERT_TRUE(code) << "the walk ends by itself";
    // EXPECT rather than ASSERT, so the pictures are still kept for a look after a walk that ended
    // with an error code.
    EXPECT_EQ(*code, 0);
    std::error_code ec;
    const std::filesystem::path kept = picture_output_dir(std::string(page));
    std::filesystem::create_directories(kept, ec);
    // The error_code overload does not throw, so one picture that cannot be copied does not keep
    // the next from being tried.
    for (const char* name : keep)
        std::filesystem::copy_file(shots / name, kept / name, std::filesystem::copy_options::overwrite_existing, ec);
}

void OnScreenProgram::add_clip(const std::filesystem::path& clip, const ClipSpec& spec, Meta meta) {
    make_clip(clip, spec);
    // Overrides any duration the caller put in meta, so the side file agrees with the requested
    // clip length.
    meta.duration = spec.seconds;
    ASSERT_TRUE(write_clip_meta(clip, meta));
}

void OnScreenProgram::point_at(const std::string& id) {
    ASSERT_NO_FATAL_FAILURE(point_at_ui_map_id(*session, window, uimap, id));
}

void OnScreenProgram::click(const std::string& id) { ASSERT_NO_FATAL_FAILURE(click_ui_map_id(*session, window, uimap, id)); }

}  // namespace reelvane::test
