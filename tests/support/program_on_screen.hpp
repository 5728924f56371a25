#pragma once
// The set-up every end-to-end test of the window shares: a test session
// (Xvfb and PulseAudio in a private home), the programs the test names (a
// missing one fails the test with its package), a clips folder, the
// settings file, the test map, and the program started with its window
// mapped and focused; or clips made in the clips folder and the program
// started as a user starts it, for its screenshot walk among other things.
//
// OnScreenProgram holds all of it for a fixture of any base; the fixture
// ProgramOnScreen is the plain gtest one, which kills the program after
// each test.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clip_info.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"

namespace reelvane::test {

class OnScreenProgram {
public:
    using Tools = std::initializer_list<std::string_view>;

    // The session and the programs; xdotool, xwininfo and ImageMagick's
    // convert are always among them. Run inside ASSERT_NO_FATAL_FAILURE.
    void start_session(Tools tools = {}, SessionOptions options = {});
    // Kills the program when it still runs.
    void stop_program();

    // The stored settings: the clips folder, no buffer, the window shown at
    // start, and extra's keys over them.
    void write_settings(const nlohmann::json& extra = nlohmann::json::object());
    std::filesystem::path settings_file() const { return session->settings_file(); }

    // The program (argv[0] REELVANE_TESTKEYS_EXE) with the test map on and
    // these variables over the session's; its window mapped and focused.
    void start_program(const std::map<std::string, std::string>& env = {});
    // The program (argv[0] REELVANE_EXE) with these arguments and the
    // session's variables; nothing waits for its window.
    void start_plain(const std::vector<std::string>& args = {});
    // The screenshot walk (start_plain with "--ui-shot shots") to its end;
    // the named pictures are kept among the test pictures of `page`.
    void run_screenshot_walk(const std::filesystem::path& shots, std::string_view page,
                             std::initializer_list<const char*> keep);

    // The clip made (make_clip) with its side file: the meta's fields, its
    // duration the clip's length. Run inside ASSERT_NO_FATAL_FAILURE.
    void add_clip(const std::filesystem::path& clip, const ClipSpec& spec, Meta meta);

    // The pointer onto the id's rectangle, then a rest (point_at_ui_map_id);
    // with a click after it (click_ui_map_id).
    void point_at(const std::string& id);
    void click(const std::string& id);

    std::unique_ptr<TestSession> session;
    std::optional<platform::ChildProcess> program;
    std::string window;            // "0x…", once start_program has found it
    std::filesystem::path clips;   // "Clips" in the session's folder
    std::filesystem::path uimap;   // the test map the program writes
};

class ProgramOnScreen : public ::testing::Test, public OnScreenProgram {
protected:
    void TearDown() override { stop_program(); }
};

}  // namespace reelvane::test
