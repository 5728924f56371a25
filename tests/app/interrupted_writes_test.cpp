// What saves cut short leave behind, and the start's removal of it: only our
// own part and temporary files, only those older than the running program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "app/interrupted_writes.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the start's clean-up in two steps. The first test feeds bare file names to the two name
// rules, one for clip part files and one for settings temporary files. The second builds a clip
// folder and a settings folder, gives the files times before or after a pretended program start,
// and runs the removal twice. A file goes only when its name fits and its time lies before that
// start, so a save of the running program survives.
TEST(InterruptedWrites, OnlyTheNamesOurSavesGive) {
    const struct {
        const char* name;
        bool ours;
    } clips[] = {
        {"Desktop 2024-05-01 10-00-00.part.mp4", true},
        {"Counter-Strike 2 2024-05-01 10-00-00 (3).part.mp4", true},
        {"Desktop 2024-05-01 10-00-00 (gekürzt).part.mp4", true},
        {"Urlaub (gekürzt 12).part.mp4", true},
        {"Desktop 2024-05-01 10-00-00.mp4", false},      // a finished clip
        {"Desktop 2024-05-01 10-00-00.part.mkv", false},
        {"film.part.mp4", false},                       // a name the user gave
        {"2024-05-01 10-00-00.part.mp4", false},         // no stem before the date
        {"Desktop 2024-05-01 10-00-00 (x).part.mp4", false},
        {" (gekürzt).part.mp4", false},
        {"(gekürzt).part.mp4", false},
        {"Desktop 2024-5-01 10-00-00.part.mp4", false},
    };
    for (const auto& c : clips) EXPECT_EQ(is_interrupted_clip_name(c.name), c.ours) << c.name;

    // The rule wants the leading dot, the fixed stem and then exactly six letters or digits:
    // "a1B2c3" fits, while five characters, seven characters or a dot among the six do not.
    EXPECT_TRUE(is_interrupted_settings_name(".settings.json.tmp-a1B2c3"));
    EXPECT_FALSE(is_interrupted_settings_name(".settings.json.tmp-a1B2c"));
    EXPECT_FALSE(is_interrupted_settings_name(".settings.json.tmp-a1B2c3x"));
    EXPECT_FALSE(is_interrupted_settings_name(".settings.json.tmp-a1B2.3"));
    EXPECT_FALSE(is_interrupted_settings_name("settings.json.tmp-a1B2c3"));
    EXPECT_FALSE(is_interrupted_settings_name(".other.json.tmp-a1B2c3"));
}

// last_write_time takes the file clock, whose epoch may differ from the system clock's, so the
// time is converted and not just passed on.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    fs::last_write_time(p, std::chrono::file_clock::from_sys(t));
}

TEST(InterruptedWrites, RemovesOnlyOldLeftoversAndNamesThemOnce) {
    test::TempDir dir;
    const fs::path clips = dir / "Clips";
    const fs::path settings = dir / "settings";
    // The start is set an hour back so that both sides of it lie in the past: before is 70 minutes
    // ago, after 59 minutes and 59 seconds ago.
    const auto started = std::chrono::system_clock::now() - 1h;
    const auto before = started - 10min;
    const auto after = started + 1s;

    const fs::path old_part = clips / "Desktop 2024-05-01 10-00-00.part.mp4";
    const fs::path new_part = clips / "Desktop 2024-05-01 11-00-00.part.mp4";  // a save of this run
    const fs::path users = clips / "film.part.mp4";
    const fs::path clip = clips / "Desktop 2024-05-01 10-00-00.mp4";
    const fs::path old_temp = settings / ".settings.json.tmp-Ab12Cd";
    // All five files first get the old time, so for the user's file and the finished clip the name
    // alone decides. Only new_part is moved past the start afterwards.
    for (const fs::path& p : {old_part, new_part, users, clip, old_temp}) {
        test::write_text(p, "x");
        set_mtime(p, before);
    }
    set_mtime(new_part, after);
    // A folder and a link by our names are not files we wrote.
    fs::create_directory(clips / "Folder 2024-05-01 10-00-00.part.mp4");
    fs::create_symlink(clip, clips / "Link 2024-05-01 10-00-00.part.mp4");

    const auto line = remove_interrupted_writes(clips, settings, started);
    ASSERT_TRUE(line.has_value());
    // One line names both folders' removals with their full paths, the clip folder's first.
    EXPECT_EQ(*line, "Reste abgebrochener Speicherungen entfernt: " + old_part.string() + ", " + old_temp.string());
    EXPECT_FALSE(fs::exists(old_part));
    EXPECT_FALSE(fs::exists(old_temp));
    for (const fs::path& p : {new_part, users, clip, clips / "Folder 2024-05-01 10-00-00.part.mp4"})
        EXPECT_TRUE(fs::exists(p)) << p;
    // is_symlink looks at the link itself; exists would follow it and answer for the finished clip
    // instead.
    EXPECT_TRUE(fs::is_symlink(clips / "Link 2024-05-01 10-00-00.part.mp4"));

    EXPECT_FALSE(remove_interrupted_writes(clips, settings, started).has_value()) << "nothing left: no line";
    EXPECT_FALSE(remove_interrupted_writes(dir / "fehlt", dir / "fehlt auch", started).has_value());
}

}  // namespace
}  // namespace reelvane
