// One-time migrations over a fake file system; autostart, icon refresh and
// the splash-copy clean-up on real files in a private folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "core/version.hpp"
#include "desktop/autostart.hpp"
#include "desktop/install_paths.hpp"
#include "desktop/migrations.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Checks the one-time migrations on an in-memory disk, and the autostart, icon and clean-up
// functions on real files below a private home. A migration looks for its marker, does its work
// through MigrationFs and returns the text for the log; once it is finished, it stores the same
// text as the marker, and a later start then returns nothing. The fake keeps written markers apart
// from the other entries, so a test can tell a marker it placed itself from one the migration
// wrote. The table tests build a new fake for each row, so no row sees the state of another.
class FakeMigrationFs final : public MigrationFs {
public:
    // Files and folders alike, as bare paths without contents. There is no tree behind it:
    // removing a folder leaves entries below it untouched.
    std::set<fs::path> entries;
    std::map<fs::path, std::string> markers;
    std::set<fs::path> stuck;  // renames from / removals of these fail
    std::vector<std::pair<fs::path, fs::path>> shortcuts_made;
    bool shortcut_fails = false;

    // Looks in both places, so a test can plant a marker among the entries and markers still shows
    // only what was written during the call.
    bool exists(const fs::path& p) override { return entries.count(p) || markers.count(p); }
    std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) override {
        // A stuck path gives error 13 here and error 16 in remove_all, so the number in an
        // expected text tells which of the two calls failed.
        if (stuck.count(from)) return std::unexpected(std::make_error_code(std::errc::permission_denied));
        // An existing destination is an error and is never overwritten. A source that is not in
        // entries is not refused.
        if (entries.count(to)) return std::unexpected(std::make_error_code(std::errc::file_exists));
        entries.erase(from);
        entries.insert(to);
        return {};
    }
    std::expected<void, std::error_code> remove_all(const fs::path& p) override {
        if (stuck.count(p)) return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        entries.erase(p);
        return {};
    }
    void remove(const fs::path& p) override { entries.erase(p); }
    Status write_marker(const fs::path& p, std::string_view text) override {
        markers[p] = std::string(text);
        return {};
    }
    Status create_shortcut(const fs::path& shortcut, const fs::path& target) override {
        // This text turns up again at the end of the summary line for a launcher that could not be
        // made.
        if (shortcut_fails) return std::unexpected(std::string("Schreibschutz"));
        shortcuts_made.emplace_back(shortcut, target);
        // The new launcher exists from now on, so later calls of exists() see it.
        entries.insert(shortcut);
        return {};
    }
};

const fs::path kData = "/h/.local/share/app.tarnwick.desktop";
const fs::path kVideos = "/h/Videos";

TEST(ClipFolderMigration, EachCaseGivesItsTextAndOnlySuccessLeavesAMarker) {
    // The last field says whether this call must write a marker, which is why the row that was
    // done before has false. A folder of the user's own or an existing new folder settles the
    // matter although the old folder is still there. Only the locked folder leaves the migration
    // open, so that the next start tries again.
    const struct {
        const char* name;
        std::set<fs::path> entries;
        std::optional<fs::path> custom;
        bool stuck;
        std::optional<std::string> want;
        bool marker;
    } cases[] = {
        {"already done", {kData / "clip-ordner-umbenannt"}, std::nullopt, false, std::nullopt, false},
        {"custom folder", {kVideos / "Tarnwick"}, fs::path("/media/clips"), false,
         "Clip-Ordner: eigener Speicherort (/media/clips) – nichts umbenannt", true},
        {"new folder exists", {kVideos / "Tarnwick", kVideos / "Reelvane"}, std::nullopt, false,
         "Clip-Ordner: /h/Videos/Reelvane gibt es schon – nichts umbenannt", true},
        {"no old folder", {}, std::nullopt, false, "Clip-Ordner: kein alter Tarnwick-Ordner – nichts zu tun", true},
        {"renamed", {kVideos / "Tarnwick"}, std::nullopt, false,
         "Clip-Ordner umbenannt: /h/Videos/Tarnwick -> /h/Videos/Reelvane", true},
        {"old folder locked", {kVideos / "Tarnwick"}, std::nullopt, true,
         "Clip-Ordner konnte nicht umbenannt werden (Permission denied (os error 13)) – nächster Versuch beim nächsten Start",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMigrationFs fs;
        fs.entries = c.entries;
        if (c.stuck) fs.stuck.insert(kVideos / "Tarnwick");
        // Separates the two rows without a new marker: in the locked one the test must show that
        // nothing was written, while the row done before is judged by its empty result alone.
        const bool had_marker = fs.entries.count(kData / "clip-ordner-umbenannt") > 0;
        EXPECT_EQ(migrate_clip_folder(fs, kData, kVideos, c.custom), c.want);
        if (c.marker) {
            // The marker holds the very text that was returned. Every row with a marker also has a
            // text, so reading the optional is fine.
            EXPECT_EQ(fs.markers[kData / "clip-ordner-umbenannt"], *c.want);
        } else if (!had_marker) {
            EXPECT_TRUE(fs.markers.empty());
        }
    }
}

TEST(ClipFolderMigration, ASecondStartAfterSuccessDoesNothing) {
    FakeMigrationFs fs;
    fs.entries = {kVideos / "Tarnwick"};
    ASSERT_TRUE(migrate_clip_folder(fs, kData, kVideos, std::nullopt));
    EXPECT_TRUE(fs.entries.count(kVideos / "Reelvane"));
    // The marker of the first call has to stop this one. Without it the migration would return a
    // text again, as each unmarked row of the table above does.
    EXPECT_EQ(migrate_clip_folder(fs, kData, kVideos, std::nullopt), std::nullopt);
}

TEST(OldInstallationCleanup, SummaryLinesAndMarker) {
    const fs::path lad = "/h/.local/share";
    const fs::path desktop = "/h/Desktop";
    const fs::path apps = lad / "applications";
    const fs::path installed = lad / "Reelvane/Reelvane";
    // A program still running from the old folder does nothing and leaves no marker, so a start
    // from the new place can clean up later. A locked folder also stays open, but a launcher that
    // could not be made does not hold back the marker. Where several things happened the summary
    // joins them, launchers first and then the folder; the removed uninstall entry is not
    // mentioned.
    const struct {
        const char* name;
        std::set<fs::path> entries;
        fs::path program;
        bool folder_stuck;
        bool shortcut_fails;
        std::optional<std::string> want;
        bool marker;
    } cases[] = {
        {"already done", {kData / "alte-installation-entfernt", lad / "Tarnwick"}, installed, false, false, std::nullopt, false},
        {"running from the old folder", {lad / "Tarnwick"}, lad / "Tarnwick/Tarnwick", false, false, std::nullopt, false},
        {"nothing there", {}, installed, false, false, "Umzug zu Reelvane: nichts aufzuräumen", true},
        {"old folder removed", {lad / "Tarnwick"}, installed, false, false,
         "Umzug zu Reelvane: alte Installation /h/.local/share/Tarnwick entfernt", true},
        {"old folder locked", {lad / "Tarnwick"}, installed, true, false,
         "Umzug zu Reelvane: alter Ordner /h/.local/share/Tarnwick noch gesperrt (Device or resource busy (os error 16)) – "
         "nächster Versuch beim nächsten Start",
         false},
        {"launchers relinked",
         {desktop / "Tarnwick.desktop", apps / "Tarnwick.desktop", apps / "Reelvane.desktop"}, installed, false, false,
         "Umzug zu Reelvane: Verknüpfung /h/Desktop/Reelvane.desktop angelegt", true},
        {"launcher not writable", {desktop / "Tarnwick.desktop"}, installed, false, true,
         "Umzug zu Reelvane: Verknüpfung /h/Desktop/Reelvane.desktop nicht angelegt: Schreibschutz", true},
        {"launchers of a copy outside the data folder stay", {desktop / "Tarnwick.desktop"}, "/opt/Reelvane/Reelvane", false,
         false, "Umzug zu Reelvane: nichts aufzuräumen", true},
        {"all at once", {desktop / "Tarnwick.desktop", lad / "Tarnwick", apps / "Tarnwick-uninstall.desktop"}, installed,
         false, false,
         "Umzug zu Reelvane: Verknüpfung /h/Desktop/Reelvane.desktop angelegt · alte Installation /h/.local/share/Tarnwick "
         "entfernt",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMigrationFs fs;
        fs.entries = c.entries;
        fs.shortcut_fails = c.shortcut_fails;
        if (c.folder_stuck) fs.stuck.insert(lad / "Tarnwick");
        const OldInstallationPlaces places{kData, c.program, lad, {desktop, apps}, apps};
        EXPECT_EQ(cleanup_old_installation(fs, places), c.want);
        // Looks at written markers only. The row done before has its marker among the entries and
        // so expects none here.
        EXPECT_EQ(fs.markers.count(kData / "alte-installation-entfernt") > 0, c.marker);
        if (c.marker) {
            EXPECT_EQ(fs.markers[kData / "alte-installation-entfernt"], *c.want);
        }
        // Only a cleanup by the installed program removes the old launchers. The copy in /opt
        // reports a result too, but the launchers have to stay, so its row is left out.
        if (c.want && c.program == installed) {
            EXPECT_FALSE(fs.entries.count(desktop / "Tarnwick.desktop"));
            EXPECT_FALSE(fs.entries.count(apps / "Tarnwick.desktop"));
        }
        if (c.want && !c.folder_stuck) {
            EXPECT_FALSE(fs.entries.count(apps / "Tarnwick-uninstall.desktop"));
        }
        for (const auto& [link, target] : fs.shortcuts_made) EXPECT_EQ(target, c.program) << link;
    }
}

TEST(OldInstallationCleanup, NoProgramFileOrNoDataFolderDoesNothing) {
    FakeMigrationFs fs;
    fs.entries = {"/h/.local/share/Tarnwick"};
    // Either missing path ends the call before anything is touched. No marker may be written, or a
    // later start that knows both paths would skip the cleanup.
    EXPECT_EQ(cleanup_old_installation(fs, {kData, std::nullopt, fs::path("/h/.local/share"), {}, {}}), std::nullopt);
    EXPECT_EQ(cleanup_old_installation(fs, {kData, fs::path("/x/Reelvane"), std::nullopt, {}, {}}), std::nullopt);
    EXPECT_TRUE(fs.markers.empty());
    EXPECT_TRUE(fs.entries.count("/h/.local/share/Tarnwick"));
}

// The process environment points at a private XDG tree for these tests.
class PrivateXdgTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The XDG variables take precedence over HOME, so all three are set; with HOME alone,
        // values from the tester's own session would still lead to real folders.
        env_.set("HOME", home().string());
        env_.set("XDG_DATA_HOME", (home() / ".local/share").string());
        env_.set("XDG_CONFIG_HOME", (home() / ".config").string());
    }
    fs::path home() const { return root_.path() / "home"; }
    test::TempDir root_{"reelvane-migrations"};
    test::ScopedEnv env_;
};

TEST_F(PrivateXdgTree, AutostartOnWritesTheQuotedProgramAndOffRemovesBothEntries) {
    const fs::path dir = home() / ".config/autostart";
    // An entry under the old name is there when autostart is switched on. If it stayed, the
    // desktop would start the program by both entries at login.
    test::write_text(dir / "Tarnwick.desktop", "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=tarnwick\n");
    ASSERT_TRUE(set_autostart_for_exe("/opt/my apps/Reelvane", true).has_value());
    EXPECT_FALSE(fs::exists(dir / "Tarnwick.desktop"));
    const std::string entry = test::read_text(dir / "Reelvane.desktop");
    // The path holds a blank; without the quotes the command would end after "/opt/my".
    EXPECT_NE(entry.find("\nExec=\"/opt/my apps/Reelvane\" --autostart\n"), std::string::npos) << entry;

    // The first call removed the old entry, so it is put back to show that switching off clears
    // both names.
    test::write_text(dir / "Tarnwick.desktop", "[Desktop Entry]\n");
    ASSERT_TRUE(set_autostart_for_exe("/opt/my apps/Reelvane", false).has_value());
    EXPECT_FALSE(fs::exists(dir / "Reelvane.desktop"));
    EXPECT_FALSE(fs::exists(dir / "Tarnwick.desktop"));
}

TEST_F(PrivateXdgTree, AutostartFolderThatCannotBeMadeGivesTheErrorNumber) {
    // A plain file in the folder's place fails for every user, whereas missing write permission
    // would not stop a test run as root.
    test::write_text(home() / ".config/autostart", "a file where the folder belongs");
    const auto result = set_autostart_for_exe("/opt/Reelvane", true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Autostart konnte nicht eingetragen werden (Fehler 20)");  // ENOTDIR
}

TEST_F(PrivateXdgTree, ShellIconsAreRefreshedOncePerVersion) {
    const fs::path data = home() / ".local/share/app.tarnwick.desktop";
    const fs::path link = home() / ".local/share/applications/Reelvane.desktop";
    test::write_text(link, "[Desktop Entry]\n");
    env_.set("PATH", "/nonexistent");  // no update-desktop-database: the touch alone
    // Access and change time, both 1000 seconds after the epoch. No file written during the test
    // can have this time by chance, so a touch is plain to see.
    const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), long_ago, 0), 0);

    // A marker from another version asks for a refresh; the call then replaces it with the running
    // version.
    test::write_text(data / "icons-aufgefrischt", "0.6.15");
    EXPECT_TRUE(refresh_shell_icons(data));
    EXPECT_EQ(test::read_text(data / "icons-aufgefrischt"), PROGRAM_VERSION);
    struct stat st {};
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000);

    // Sets the time back, since the first refresh has just changed it. If the second call touched
    // the file again, the time would no longer be 1000.
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), long_ago, 0), 0);
    EXPECT_FALSE(refresh_shell_icons(data));
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000);
}

TEST_F(PrivateXdgTree, SplashCopyCleanupTakesOnlyOurCopies) {
    const fs::path tmp = root_.path() / "tmp";
    // Only the prefix followed by digits counts as one of our copies. The bare prefix, a suffix
    // with letters, a downloaded setup and a foreign file must all survive.
    for (const char* name : {"Reelvane-Update-4711", "Reelvane-Update-", "Reelvane-Update-notes.txt", "Reelvane-0.6.17-setup",
                             "other"})
        test::write_text(tmp / name, "x");
    // The name fits, but it is a folder, and the cleanup takes files only.
    fs::create_directory(tmp / "Reelvane-Update-99");
    remove_splash_copies_in(tmp);
    EXPECT_FALSE(fs::exists(tmp / "Reelvane-Update-4711"));
    for (const char* kept : {"Reelvane-Update-", "Reelvane-Update-notes.txt", "Reelvane-0.6.17-setup", "other", "Reelvane-Update-99"})
        EXPECT_TRUE(fs::exists(tmp / kept)) << kept;
    // Ties the name given to a copy to the pattern the cleanup looks for. If one changed without
    // the other, copies would be left behind.
    EXPECT_EQ(splash_copy_file_name(4711), "Reelvane-Update-4711");
}

}  // namespace
}  // namespace reelvane
