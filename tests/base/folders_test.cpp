// Program folders: XDG resolution, the clip folder choice, the installed-copy test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/folders.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

// Checks how the program finds its folders, in two layers. The resolve functions work on a
// FolderEnv value, so env_with can build combinations of home, XDG variables and account home
// without touching the process; an argument left out stays unset, which is not the same as an
// empty string. The FoldersInTempHome tests call functions that read the real environment, after
// SetUp has pointed HOME at a temporary folder, so that what they create by default lands there.
FolderEnv env_with(std::optional<std::string> home, std::optional<std::string> data = {},
                   std::optional<std::string> config = {}, std::optional<std::string> passwd = {}) {
    FolderEnv e;
    e.home = std::move(home);
    e.xdg_data_home = std::move(data);
    e.xdg_config_home = std::move(config);
    e.passwd_home = std::move(passwd);
    return e;
}

// Fixes the order of choice: an absolute XDG value wins, then an absolute HOME, then the account's
// home. Empty and relative values count as unset. With XDG set to /d and /c no home is needed at
// all.
TEST(FolderResolution, XdgValuesSetEmptyRelativeAndMissingHome) {
    const struct {
        const char* name;
        FolderEnv env;
        const char* data;    // expected local app data, nullptr = error
        const char* config;  // expected roaming app data
    } cases[] = {
        {"set", env_with("/h", "/x/data", "/x/config"), "/x/data", "/x/config"},
        {"empty values are unset", env_with("/h", "", ""), "/h/.local/share", "/h/.config"},
        {"relative values are unset", env_with("/h", "rel/data", "./cfg"), "/h/.local/share", "/h/.config"},
        {"HOME missing: the account's home", env_with(std::nullopt, {}, {}, "/pw"), "/pw/.local/share", "/pw/.config"},
        {"HOME relative: the account's home", env_with("home", {}, {}, "/pw"), "/pw/.local/share", "/pw/.config"},
        {"XDG set without any home", env_with(std::nullopt, "/d", "/c"), "/d", "/c"},
        {"no home at all", env_with(std::nullopt), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = resolve_local_app_data(c.env);
        const auto config = resolve_roaming_app_data(c.env);
        // Without any home both folders must fail; the wording is checked on the data folder only.
        if (c.data == nullptr) {
            ASSERT_FALSE(data.has_value());
            EXPECT_NE(data.error().find("Kein Benutzerordner"), std::string::npos);
            EXPECT_FALSE(config.has_value());
        } else {
            ASSERT_TRUE(data.has_value());
            EXPECT_EQ(*data, c.data);
            ASSERT_TRUE(config.has_value());
            EXPECT_EQ(*config, c.config);
        }
    }
}

TEST(FolderResolution, VideosFolderFromUserDirs) {
    // With no user-dirs text the folder falls back to Videos below the home.
    auto env = env_with("/home/mia");
    EXPECT_EQ(*resolve_videos_dir(env), "/home/mia/Videos");
    env.user_dirs_file = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(*resolve_videos_dir(env), "/home/mia/Filme");
    env.user_dirs_file = "XDG_VIDEOS_DIR=\"/media/clips\"\n";
    EXPECT_EQ(*resolve_videos_dir(env), "/media/clips");
    // Neither line may be used: the first value is relative, and $HOMEX is a different variable
    // that merely begins with $HOME. The result is the default again.
    env.user_dirs_file = "XDG_VIDEOS_DIR=\"relative/no\"\nXDG_VIDEOS_DIR=\"$HOMEX/no\"\n";
    EXPECT_EQ(*resolve_videos_dir(env), "/home/mia/Videos");
}

// Compares whole path components, not characters: "shared" begins with "share" but is another
// folder. A trailing slash on the parent changes nothing, case matters, and a parent is not below
// its own child.
TEST(FolderResolution, BelowIsComponentWise) {
    EXPECT_TRUE(is_below("/home/u/.local/share/Reelvane/Reelvane", "/home/u/.local/share"));
    EXPECT_TRUE(is_below("/home/u/.local/share/x", "/home/u/.local/share/"));
    EXPECT_FALSE(is_below("/home/u/.local/shared/x", "/home/u/.local/share"));
    EXPECT_FALSE(is_below("/home/u/.local/Share/x", "/home/u/.local/share"));
    EXPECT_FALSE(is_below("/home", "/home/u"));
}

// The functions that read the process environment, against a temporary HOME.
class FoldersInTempHome : public ::testing::Test {
protected:
    // The XDG variables have to be cleared because they win over HOME and would lead the tests
    // into the real user's folders.
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    test::TempDir home_;
};

TEST_F(FoldersInTempHome, DataFolderIsCreatedPrivate) {
    const auto dir = data_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, home_.path() / ".local/share/app.tarnwick.desktop");
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    // The mask keeps only the permission bits, as st_mode also holds the file type. 0700 leaves
    // access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(*recorder_log_path(), *dir / "recorder.log");
    EXPECT_EQ(*custom_sound_path(), *dir / "clip-sound.wav");
    EXPECT_TRUE(std::filesystem::is_directory(*local_buffer_dir()));
    EXPECT_EQ(*installed_exe_path(), home_.path() / ".local/share/Reelvane/Reelvane");
    // Asking for the installed program's path must not create its folder.
    EXPECT_FALSE(std::filesystem::exists(*install_dir()));
}

TEST_F(FoldersInTempHome, ClipFolderPrefersNewNameAndHonoursOld) {
    const auto videos = home_.path() / "Videos";
    // Neither present: the new one, created.
    EXPECT_EQ(*clip_dir(""), videos / "Reelvane");
    EXPECT_TRUE(std::filesystem::is_directory(videos / "Reelvane"));
    // Only the old one: the old one, and no new folder appears.
    std::filesystem::remove(videos / "Reelvane");
    // The old folder is now the only one, so the next call has to return it and must not create
    // the new one beside it.
    std::filesystem::create_directories(videos / "Tarnwick");
    EXPECT_EQ(*clip_dir(""), videos / "Tarnwick");
    EXPECT_FALSE(std::filesystem::exists(videos / "Reelvane"));
    // Both: the new one.
    std::filesystem::create_directories(videos / "Reelvane");
    EXPECT_EQ(*clip_dir(""), videos / "Reelvane");
    // An explicit choice is taken unchanged, even when it cannot be created.
    EXPECT_EQ(*clip_dir("/proc/nicht-anlegbar"), "/proc/nicht-anlegbar");
    // The trailing space is kept, so the chosen text is not trimmed.
    EXPECT_EQ(*clip_dir("relativ/ordner "), "relativ/ordner ");
    // A relative choice resolves against the working directory, outside the temporary home, so
    // anything created there is removed by hand.
    std::filesystem::remove_all("relativ");
}

TEST_F(FoldersInTempHome, NoHomeGivesAnErrorNotATempFolder) {
    ::unsetenv("HOME");
    FolderEnv env = read_folder_env();
    // The account's home would otherwise step in for the missing HOME and the lookup would
    // succeed.
    env.passwd_home.reset();
    EXPECT_FALSE(resolve_local_app_data(env).has_value());
}

TEST_F(FoldersInTempHome, TestProgramIsNotAnInstalledCopy) {
    EXPECT_FALSE(is_installed_copy());
    ASSERT_TRUE(running_program_path().has_value());
    ::setenv("XDG_DATA_HOME", running_program_path()->parent_path().parent_path().c_str(), 1);
    // The data folder was just set two levels above the test program: for /a/b/prog it is /a. The
    // program now lies below it and counts as installed.
    EXPECT_TRUE(is_installed_copy());
}

}  // namespace
}  // namespace reelvane
