// Installer decisions and the replace loop, over a fake file system and clock.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/folders.hpp"
#include "desktop/installer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the installer's decisions as plain functions over tables, and its file replacement without
// waiting in real time. ScriptedFs holds a disk in a map and a clock that only sleep() moves, so
// replace_program_file can go through its whole retry time at once while the test scripts which
// renames fail. The last test runs run_installer as a whole on real files in a private folder,
// with NewCopyLockedFs refusing just the step that puts the new program in place.
TEST(WantsInstaller, SwitchesNamesAndTheInstalledFileItself) {
    const fs::path installed = "/home/mia/.local/share/Reelvane/Reelvane";
    // Slash switches count in any letter case, --install only as written. The file name is
    // searched for "setup" but not its folder, and the last row shows that the installed file is
    // never a setup, even with /S.
    const struct {
        const char* name;
        const char* program;
        Arguments args;
        bool want;
    } cases[] = {
        {"silent switch, lower case", "/tmp/Reelvane", {"/tmp/Reelvane", "/s"}, true},
        {"update switch, upper case", "/tmp/Reelvane", {"/tmp/Reelvane", "/UPDATE"}, true},
        {"update switch, mixed case", "/tmp/Reelvane", {"/tmp/Reelvane", "/Update"}, true},
        {"--install", "/tmp/Reelvane", {"/tmp/Reelvane", "--install"}, true},
        {"--INSTALL is not a switch", "/tmp/Reelvane", {"/tmp/Reelvane", "--INSTALL"}, false},
        {"setup in the file name", "/tmp/Reelvane-0.6.17-Setup", {"/tmp/Reelvane-0.6.17-Setup"}, true},
        {"setup only in the folder name", "/tmp/setup/Reelvane", {"/tmp/setup/Reelvane"}, false},
        {"no switch, plain name", "/tmp/Reelvane", {"/tmp/Reelvane", "--autostart"}, false},
        {"a switch must match whole", "/tmp/Reelvane", {"/tmp/Reelvane", "/SILENT"}, false},
        {"installed file with /S", installed.c_str(), {installed.string(), "/S"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wants_installer(c.args, c.program, installed), c.want);
    }
}

// A file system of named files with contents; some renames keep failing.
class ScriptedFs final : public ReplaceFs {
public:
    std::map<fs::path, std::string> files;
    // Returning true makes a rename fail as busy. It receives the fake time, so a lock can end
    // after a while; left empty, no rename is refused.
    std::function<bool(const fs::path& from, const fs::path& to, std::chrono::milliseconds elapsed)> refuse;
    std::chrono::milliseconds elapsed{0};
    // Counts removals of an existing file at a moment when there is no target. Such a file may be
    // the last copy of the program, so a correct loop keeps this at zero.
    int removes_of_last_copy = 0;

    std::expected<void, std::error_code> rename(const fs::path& from, const fs::path& to) override {
        // Comes before the scripted refusal, so a missing source is reported as missing and not as
        // busy.
        if (!files.count(from)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        if (refuse && refuse(from, to, elapsed)) return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        // Replaces an existing destination, as a rename does on Linux.
        files[to] = files[from];
        files.erase(from);
        return {};
    }
    void remove(const fs::path& p) override {
        if (files.count(p) && !files.count(target)) ++removes_of_last_copy;
        files.erase(p);
    }
    bool exists(const fs::path& p) override { return files.count(p) > 0; }
    // Time stands still between sleeps. A loop that waited for a deadline without calling sleep()
    // would never end here.
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed); }
    void sleep(std::chrono::milliseconds d) override { elapsed += d; }

    // remove() compares with this path, so it has to be the one handed to replace_program_file.
    fs::path target = "/i/Reelvane";
    fs::path fresh = "/i/Reelvane.new";
    fs::path old = "/i/Reelvane.old";
};

TEST(ReplaceLoop, NewFileLockedForeverGivesUpAndPutsTheOldProgramBack) {
    ScriptedFs fs;
    fs.files = {{fs.target, "0.6.16"}, {fs.fresh, "0.6.17"}};
    // Only moves of the new file fail. The old program can still be moved aside and back, which is
    // what the loop must do before it gives up.
    fs.refuse = [&](const fs::path& from, const fs::path&, auto) { return from == fs.fresh; };
    const auto result = replace_program_file(fs, fs.target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Programmdatei gesperrt: Device or resource busy (os error 16)");
    EXPECT_GT(fs.elapsed, 14s);
    EXPECT_LT(fs.elapsed, 15s);
    ASSERT_TRUE(fs.files.count(fs.target)) << "the user is left without a program file";
    EXPECT_EQ(fs.files[fs.target], "0.6.16");
    EXPECT_FALSE(fs.files.count(fs.old));
    // Once the old program is moved aside, the .old file is the only copy. Clearing .old again on
    // each retry, or deleting the new file before the old one is back, would raise this count.
    EXPECT_EQ(fs.removes_of_last_copy, 0) << "the only copy of the old program was deleted while retrying";
}

TEST(ReplaceLoop, TargetBusyForAWhileIsMovedAsideThenReplaced) {
    // The expected sleeps fit a pause of 300 ms between tries. With a lock of 1000 ms the try at
    // 900 ms still fails and the one at 1200 ms succeeds; with 13900 ms it is 13800 and 14100 ms,
    // still within the retry time.
    const struct {
        const char* name;
        std::chrono::milliseconds busy_for;
        bool target_existed;
        std::chrono::milliseconds slept;
    } cases[] = {
        {"first install", 0ms, false, 0ms},
        {"replace at once", 0ms, true, 0ms},
        {"busy 1 s", 1000ms, true, 1200ms},
        {"busy 13.9 s", 13900ms, true, 14100ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFs fs;
        // A .old file from an earlier run lies there in every case, also on a first install, and
        // must not block the replacement.
        fs.files = {{fs.fresh, "0.6.17"}, {fs.old, "older leftover"}};
        if (c.target_existed) fs.files[fs.target] = "0.6.16";
        fs.refuse = [&](const fs::path& from, const fs::path&, auto elapsed) { return from == fs.fresh && elapsed < c.busy_for; };
        ASSERT_TRUE(replace_program_file(fs, fs.target).has_value());
        EXPECT_EQ(fs.files[fs.target], "0.6.17");
        EXPECT_FALSE(fs.files.count(fs.fresh));
        EXPECT_EQ(fs.elapsed, c.slept);
    }
}

TEST(FlockHolders, PicksTheHoldersOfOneFileOnly) {
    const dev_t dev = makedev(0, 0x2a);
    // The device is in hexadecimal and the inode in decimal. Only the rows for 4711 and 4713 fit:
    // the arrow marks a process still waiting, POSIX and OFDLCK are other kinds of lock, 12345
    // merely begins with 1234, and 2b is another device. The last row has no line break and must
    // count all the same.
    const std::string locks =
        "1: FLOCK  ADVISORY  WRITE 4711 00:2a:1234 0 EOF\n"
        "1: -> FLOCK  ADVISORY  WRITE 4712 00:2a:1234 0 EOF\n"
        "2: POSIX  ADVISORY  WRITE 815 00:2a:1234 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 99 00:2a:12345 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 77 00:2b:1234 0 EOF\n"
        "5: OFDLCK ADVISORY  READ  -1 00:2a:1234 0 EOF\n"
        "6: FLOCK  ADVISORY  WRITE 4713 00:2a:1234 0 EOF";
    EXPECT_EQ(flock_holders(locks, dev, 1234), (std::vector<pid_t>{4711, 4713}));
    EXPECT_TRUE(flock_holders("", dev, 1234).empty());
}

TEST(UninstallRecord, HoldsTheTableAsKeysAndTheSizeInKibibytes) {
    // The 1023 bytes above 5 MiB do not fill another kibibyte, so the size is 5120 and not 5121.
    const auto text = uninstall_entry_text("/h/.local/share/Reelvane/Reelvane", "/h/.local/share/Reelvane", 5 * 1024 * 1024 + 1023);
    ASSERT_TRUE(text.has_value()) << text.error();
    // Each text ends in its line break, so a longer value does not pass. The folder is written
    // bare, while the commands put the program path in quotes.
    for (const char* line : {
             "X-Reelvane-DisplayName=Reelvane\n",
             "X-Reelvane-DisplayVersion=0.6.16\n",
             "X-Reelvane-Publisher=Reelvane\n",
             "X-Reelvane-InstallLocation=/h/.local/share/Reelvane\n",
             "X-Reelvane-UninstallString=\"/h/.local/share/Reelvane/Reelvane\" --uninstall\n",
             "X-Reelvane-QuietUninstallString=\"/h/.local/share/Reelvane/Reelvane\" --uninstall --quiet\n",
             "X-Reelvane-NoModify=1\n",
             "X-Reelvane-NoRepair=1\n",
             "X-Reelvane-EstimatedSize=5120\n",
             "Exec=\"/h/.local/share/Reelvane/Reelvane\" --uninstall\n",
         })
        EXPECT_NE(text->find(line), std::string::npos) << line << "\nin\n" << *text;
    EXPECT_LT(text->find("X-Reelvane-DisplayName"), text->find("X-Reelvane-EstimatedSize"));
}

// The whole installer in a private XDG tree, with a program file that
// cannot be replaced: exit code 1, the error box, the log line, and the old
// program still in place.
class InstallerWithLockedProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (home_ / "home").string());
        env_.set("XDG_DATA_HOME", (home_ / "home/.local/share").string());
        env_.set("XDG_CONFIG_HOME", (home_ / "home/.config").string());
        env_.set("XDG_RUNTIME_DIR", std::nullopt);
    }
    // Declared before env_ and therefore destroyed after it, so the folder object outlives the
    // settings that name it.
    test::TempDir home_{"reelvane-installer"};
    test::ScopedEnv env_;
};

// Real files, but the fresh copy never moves onto the target; the clock is fake.
class NewCopyLockedFs final : public ReplaceFs {
public:
    std::expected<void, std::error_code> rename(const fs::path& from, const fs::path& to) override {
        // Hits only the new copy. Moving the old program aside and back goes through to the real
        // disk, so the test sees whether it really returns.
        if (from.extension() == ".new") return std::unexpected(std::make_error_code(std::errc::text_file_busy));
        return real_replace_fs().rename(from, to);
    }
    void remove(const fs::path& p) override { real_replace_fs().remove(p); }
    bool exists(const fs::path& p) override { return real_replace_fs().exists(p); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed); }
    void sleep(std::chrono::milliseconds d) override { elapsed += d; }
    std::chrono::milliseconds elapsed{0};
};

TEST_F(InstallerWithLockedProgramFile, FailsWithExitCodeOneAndKeepsTheOldProgram) {
    const fs::path target = *installed_exe_path();
    test::write_text(target, "old program");
    NewCopyLockedFs fs;
    std::vector<std::pair<std::string, bool>> boxes;
    // Records each box in place of showing it. The flag tells a question from a plain message, and
    // the answer is always no.
    InstallerHooks hooks{.fs = &fs, .message_box = [&](const std::string& text, bool question) {
                             boxes.emplace_back(text, question);
                             return false;
                         }};
    // Silent mode does not swallow a failure: one box is still expected.
    EXPECT_EQ(run_installer({"/tmp/Reelvane-setup", "/S"}, hooks), 1);
    const std::string why = "Programmdatei gesperrt: Text file busy (os error 26)";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Reelvane konnte nicht installiert werden:\n\n" + why);
    EXPECT_FALSE(boxes[0].second);
    EXPECT_EQ(test::read_text(target), "old program");
    // The extension is set on a temporary path, so target itself stays as it was.
    EXPECT_FALSE(fs::exists(fs::path(target).replace_extension("old")));
    const std::string log = test::read_text(*recorder_log_path());
    EXPECT_NE(log.find("Installer: 0.6.16 wird installiert (still: true, Update: false)"), std::string::npos) << log;
    EXPECT_NE(log.find("Installer: fehlgeschlagen: " + why), std::string::npos) << log;
    EXPECT_EQ(log.find("installiert nach"), std::string::npos) << log;
}

}  // namespace
}  // namespace reelvane
