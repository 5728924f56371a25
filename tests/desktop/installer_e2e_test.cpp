// The program as its own installer, updater and uninstaller, in a private
// HOME: what lands on disk, what desktop tools make of it, and which
// processes run afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/folders.hpp"
#include "desktop/autostart.hpp"
#include "desktop/installer.hpp"
#include "support/harness.hpp"
#include "support/processes.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::exe_of;
using test::kill_processes_below;
using test::processes_running;

// The tests run the built program as a separate process and judge it by the files it leaves, the
// lines in recorder.log and the processes still alive. The fixture puts a copy under a setup name
// into a fresh session, install() runs that copy to its end, and installed_copy_holding_lock()
// then finds the program it started by asking who holds the instance lock. Update and uninstall
// tests need that order, because they act on a copy that is already installed and running. The
// launcher test installs nothing: it calls the functions that write the entries inside the test
// process and lets gio start the result.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallerSession : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so a missing tool shows up at once
    // and not halfway through a check. The session has no X server, sound or D-Bus, so the silent
    // installs below also show that setup and program start without them.
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = false, .dbus = false});
        ASSERT_TRUE(s.has_value()) << s.error();
        session_ = std::move(*s);
        const auto tools = test::require_programs({"desktop-file-validate", "gio", "lslocks"});
        ASSERT_TRUE(tools) << tools.error();
        fs::create_directories(desktop());
        fs::create_directories(setup().parent_path());
        // The file name alone makes the program a setup, so it needs a copy under that name. The
        // mode is set by hand so that it does not depend on how the build tree was made.
        fs::copy_file(REELVANE_EXE, setup());
        fs::permissions(setup(), fs::perms(0755));
    }
    // Runs even when SetUp failed, hence the null check. A setup leaves the installed program
    // running from below the session's root, and that process would outlive the test.
    void TearDown() override {
        if (session_) kill_processes_below(session_->root());
    }

    fs::path setup() const { return session_->root() / "Downloads" / "Reelvane-0.6.17-setup"; }
    fs::path desktop() const { return session_->home() / "Desktop"; }
    fs::path install_folder() const { return session_->data_home() / "Reelvane"; }
    fs::path target() const { return install_folder() / "Reelvane"; }
    fs::path apps() const { return session_->data_home() / "applications"; }
    fs::path lock() const { return session_->data_dir() / "Tarnwick-Einzelinstanz.lock"; }
    // Before the program has written its log this gives an empty string, since file_text reads
    // nothing from a file it cannot open. Failure messages can therefore print it at any point.
    std::string log() const { return file_text(session_->data_dir() / "recorder.log"); }

    std::optional<pid_t> lock_holder() const { return test::flock_holder(*session_, lock()); }
    // Waits until the installed program runs and holds the lock; its pid.
    std::optional<pid_t> installed_copy_holding_lock() const {
        // Keeps the holder seen by the last poll. The result of the wait is dropped and the same
        // condition is tested again, because after a timeout the holder may be empty or a process
        // with another program file; both give nullopt.
        std::optional<pid_t> holder;
        test::wait_until([&] { return (holder = lock_holder()) && exe_of(*holder) == target(); }, 20s, 100ms);
        if (holder && exe_of(*holder) == target()) return holder;
        return std::nullopt;
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next line.
    // The same holds for install().
    void validate(const fs::path& entry) const {
        auto r = session_->run({"desktop-file-validate", entry.string()}, 20s);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->exit_code, 0) << entry << ":\n" << r->out << r->err;
    }
    // Returns when the setup process has ended. The program it starts lives on and may not hold
    // the lock yet, so tests that need it wait with installed_copy_holding_lock().
    void install(std::vector<std::string> switches) {
        std::vector<std::string> argv = {setup().string()};
        argv.insert(argv.end(), switches.begin(), switches.end());
        auto r = session_->run(argv, 120s);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_FALSE(r->timed_out);
        ASSERT_EQ(r->exit_code, 0) << r->out << r->err << log();
    }

    std::unique_ptr<test::TestSession> session_;
};

TEST_F(InstallerSession, SilentSetupInstallsAnIdenticalProgramWithValidEntriesAndStartsIt) {
    install({"/S"});

    ASSERT_TRUE(fs::exists(target()));
    EXPECT_EQ(file_text(target()), file_text(setup())) << "the installed program is not byte-identical";
    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so an extra one of these fails
    // the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The new program is written under this name and then renamed onto the target; a leftover
    // would mean that the last step did not happen.
    EXPECT_FALSE(fs::exists(install_folder() / "Reelvane.new"));
    EXPECT_TRUE(fs::exists(install_folder() / "Reelvane.png"));

    for (const auto& entry : {apps() / "Reelvane.desktop", desktop() / "Reelvane.desktop", apps() / "Reelvane-uninstall.desktop"})
        validate(entry);
    const std::string record = file_text(apps() / "Reelvane-uninstall.desktop");
    // Whole kibibytes, rounded down by the integer division. The line breaks on both sides pin the
    // complete line, so a size of 512 cannot pass by matching the start of 5120.
    EXPECT_NE(record.find(fmt::format("\nX-Reelvane-EstimatedSize={}\n", fs::file_size(target()) / 1024)), std::string::npos)
        << record;
    EXPECT_NE(record.find(fmt::format("\nX-Reelvane-InstallLocation={}\n", install_folder().string())), std::string::npos)
        << record;

    const auto holder = installed_copy_holding_lock();
    ASSERT_TRUE(holder.has_value()) << "the installed copy does not hold the single-instance lock\n" << log();
    const std::string text = log();
    EXPECT_NE(text.find("Installer: 0.6.16 wird installiert (still: true, Update: false)"), std::string::npos) << text;
    EXPECT_NE(text.find("Installer: installiert nach " + target().string()), std::string::npos) << text;
}

TEST_F(InstallerSession, UpdateEndsTheRunningCopyAndKeepsADeletedDesktopLauncherDeleted) {
    install({"/S"});
    // The pid of the first copy is needed twice: to see that this process ends and that the later
    // lock holder is another one.
    const auto first = installed_copy_holding_lock();
    ASSERT_TRUE(first.has_value()) << log();
    // Stands for a user who threw the launcher away. Only the desktop one goes; the entry in the
    // applications folder must still be there after the update.
    fs::remove(desktop() / "Reelvane.desktop");

    install({"/S", "/UPDATE"});
    EXPECT_NE(log().find("Installer: 0.6.16 wird installiert (still: true, Update: true)"), std::string::npos) << log();
    EXPECT_NE(log().find("Installer: laufende App wird beendet"), std::string::npos) << log();
    EXPECT_TRUE(test::wait_until([&] { return !exe_of(*first); }, 10s)) << "the old copy still runs";
    const auto second = installed_copy_holding_lock();
    ASSERT_TRUE(second.has_value()) << log();
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(fs::exists(desktop() / "Reelvane.desktop")) << "the update brought back a deleted desktop launcher";
    EXPECT_TRUE(fs::exists(apps() / "Reelvane.desktop"));
    EXPECT_FALSE(fs::exists(install_folder() / "Reelvane.old"));
}

TEST_F(InstallerSession, SetupBelowTheDataFolderPointsAutostartAtTheInstalledProgram) {
    // Must be written before the setup runs, as the setting is what makes it enter the program
    // into autostart.
    test::write_text(session_->config_home() / "app.tarnwick.desktop" / "settings.json", R"({"autostart": true})");
    // This setup lies below the same data folder as the installed program. Its own place therefore
    // does not tell it apart from an installed copy, and the autostart entry has to name the
    // target, not this file.
    const fs::path inner = session_->data_home() / "Downloads" / "Reelvane-0.6.17-setup";
    fs::create_directories(inner.parent_path());
    fs::copy_file(setup(), inner);
    auto r = session_->run({inner.string(), "/S"}, 120s);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->exit_code, 0) << log();
    const fs::path entry = session_->config_home() / "autostart" / "Reelvane.desktop";
    ASSERT_TRUE(fs::exists(entry)) << log();
    EXPECT_NE(file_text(entry).find(fmt::format("\nExec=\"{}\" --autostart\n", target().string())), std::string::npos)
        << file_text(entry);
    validate(entry);
}

TEST_F(InstallerSession, QuietUninstallLeavesOnlyClipsSettingsAndDataFolder) {
    install({"/S"});
    ASSERT_TRUE(installed_copy_holding_lock().has_value()) << log();
    const fs::path clip = session_->videos_dir() / "Reelvane" / "Clip 2024-01-01 10-00-00.mp4";
    const fs::path settings = session_->config_home() / "app.tarnwick.desktop" / "settings.json";
    // Written after the install, so the uninstaller meets user files. Their contents are compared
    // afterwards, which would also catch a file that was emptied or written anew.
    test::write_text(clip, "clip");
    test::write_text(settings, "{}");
    test::write_text(session_->config_home() / "autostart" / "Reelvane.desktop", "[Desktop Entry]\n");

    // The installed file deletes the folder it is running from, which Linux allows while the
    // program is in use.
    auto r = session_->run({target().string(), "--uninstall", "--quiet"}, 60s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->exit_code, 0);

    EXPECT_FALSE(fs::exists(install_folder()));
    for (const auto& gone : {apps() / "Reelvane.desktop", desktop() / "Reelvane.desktop", apps() / "Reelvane-uninstall.desktop",
                             session_->config_home() / "autostart" / "Reelvane.desktop"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_EQ(file_text(clip), "clip");
    EXPECT_EQ(file_text(settings), "{}");
    // The data folder holds the log, and the next check reads the uninstaller's last line from it.
    EXPECT_TRUE(fs::is_directory(session_->data_dir()));
    EXPECT_NE(log().find("Installer: deinstalliert"), std::string::npos) << log();
    EXPECT_TRUE(test::wait_until([&] { return processes_running(target()).empty(); }, 10s)) << "an installed copy still runs";
}

TEST_F(InstallerSession, UninstallerAsksFirstAndNoKeepsEverything) {
    install({"/S"});
    const fs::path bin = session_->root() / "bin";
    fs::create_directories(bin);
    // The recorder takes the name zenity and its folder comes first in PATH, so the program starts
    // it in place of the real dialog. An exit code of 1 is zenity's answer for No.
    fs::create_symlink(test::tool_path("argv_recorder"), bin / "zenity");
    const fs::path record = session_->root() / "zenity.jsonl";
    const std::map<std::string, std::string> env = {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                                                    {"ARGV_RECORD", record.string()},
                                                    {"FAKE_EXIT", "1"}};
    auto r = session_->run({target().string(), "--uninstall"}, 60s, env);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Saying No is a normal end and not an error.
    EXPECT_EQ(r->exit_code, 0);
    const auto asked = nlohmann::json::parse(file_text(record));
    EXPECT_EQ(asked["argv"].get<std::vector<std::string>>(),
              (std::vector<std::string>{"zenity", "--question", "--no-markup", "--title=Reelvane",
                                        "--text=Reelvane deinstallieren?\n\nDeine Clips bleiben erhalten."}));
    EXPECT_TRUE(fs::exists(target()));
    EXPECT_TRUE(fs::exists(apps() / "Reelvane-uninstall.desktop"));
    EXPECT_EQ(log().find("deinstalliert"), std::string::npos);
}

// gio (GLib's launcher, used by GNOME and most desktops) reads our entries
// and runs a program whose path holds blanks, "%", "$", quotes and a
// backslash with exactly the arguments we wrote.
TEST_F(InstallerSession, LaunchersRunAProgramWithAnAwkwardPathWithTheRightArguments) {
    // The entries are written by this process and not by a child, so its own environment must
    // point at the private folders before the first call.
    session_->apply_to_this_process();
    const fs::path odd = session_->root() / "my apps $HOME 100% \"x\" back\\slash";
    const fs::path program = odd / "Reelvane";
    fs::create_directories(odd);
    fs::copy_file(test::tool_path("argv_recorder"), program);
    const fs::path record = session_->root() / "argv.jsonl";

    ASSERT_TRUE(create_shortcut(apps() / "Reelvane.desktop", program).has_value());
    ASSERT_TRUE(set_autostart_for_exe(program, true).has_value());
    const fs::path autostart = *autostart_entry_path();
    // The launcher passes no arguments and starts in the program's folder. The autostart entry
    // adds its switch, and its working folder is left unchecked.
    const struct {
        fs::path entry;
        std::vector<std::string> args;
        std::optional<fs::path> cwd;
    } cases[] = {{apps() / "Reelvane.desktop", {}, odd}, {autostart, {"--autostart"}, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.string());
        validate(c.entry);
        // Without this the wait below would be satisfied by the record of the case before.
        fs::remove(record);
        auto r = session_->run({"gio", "launch", c.entry.string()}, 30s, {{"ARGV_RECORD", record.string()}});
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->exit_code, 0) << r->out << r->err << file_text(c.entry);
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }, 10s)) << file_text(c.entry);
        std::string line;
        // The file can exist before its text is complete. The final line break marks a whole
        // record, and line keeps the text of the last read for the parser.
        ASSERT_TRUE(test::wait_until([&] { return !(line = file_text(record)).empty() && line.back() == '\n'; }, 5s));
        const auto got = nlohmann::json::parse(line);
        std::vector<std::string> want = {program.string()};
        want.insert(want.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(got["argv"].get<std::vector<std::string>>(), want);
        if (c.cwd) {
            EXPECT_EQ(got["cwd"].get<std::string>(), c.cwd->string());
        }
    }
}

}  // namespace
}  // namespace reelvane
