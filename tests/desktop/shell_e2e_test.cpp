// Shell actions against stand-in programs and bus services: a fake
// xdg-open and zenity that record their argv, and a test FileManager1 and
// FileChooser portal on a private session bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/shell.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<nlohmann::json> records(const fs::path& file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// Drops argv[0], the name the program was started under, so that tests compare real arguments
// only. The record must hold at least that one element.
std::vector<std::string> args_of(const nlohmann::json& record) {
    auto argv = record["argv"].get<std::vector<std::string>>();
    argv.erase(argv.begin());
    return argv;
}

class ShellSession : public ::testing::Test {
protected:
    void start(bool bus) {
        auto s = test::TestSession::start({.x = false, .pulse = false, .dbus = bus});
        ASSERT_TRUE(s.has_value()) << s.error();
        session_ = std::move(*s);
        // The shell functions run inside the test process itself, so the session's environment has
        // to be applied here and not only to spawned children.
        session_->apply_to_this_process();
        fs::create_directories(bin());
        // Both names lead to the same recorder and thus to the same file: an empty opened() means
        // that neither the opener nor zenity ran.
        for (const char* name : {"xdg-open", "zenity"}) fs::create_symlink(test::tool_path("argv_recorder"), bin() / name);
        ::setenv("PATH", (bin().string() + ":" + std::getenv("PATH")).c_str(), 1);
        ::setenv("ARGV_RECORD", opened().c_str(), 1);
        ::unsetenv("FAKE_STDOUT");
        ::unsetenv("FAKE_EXIT");
    }
    // Needs start(true) first, since the services live on the session's bus. The flags choose
    // which services appear and what they answer.
    void start_services(std::vector<std::string> flags) {
        std::vector<std::string> argv = {test::tool_path("fake_desktop_services").string(), "--record", services().string(),
                                         "--ready", ready().string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        auto child = session_->spawn(argv);
        ASSERT_TRUE(child.has_value()) << child.error();
        services_ = std::move(*child);
        // The ready file marks the point from which calls can be answered. Without this wait a
        // test could call before the service is on the bus and end up in the fallback.
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready()); }, 10s)) << "test services did not start";
    }
    // Turns the asynchronous dialog into a plain call. If no reply comes within 20 s the
    // expectation fails and the empty default is returned, so a caller expecting nullopt still
    // sees the test fail. An owner of 0 stands for no parent window.
    FileDialogReply ask(std::string title, std::optional<FileFilter> filter, bool folder, std::uint64_t owner = 0) {
        auto reply = start_file_dialog(std::move(title), std::move(filter), folder, owner);
        FileDialogReply got;
        EXPECT_EQ(reply.recv_for(got, 20s), RecvStatus::value);
        return got;
    }
    // These paths hang off the session's root, so they can be used only after start() has filled
    // session_.
    fs::path bin() const { return session_->root() / "bin"; }
    fs::path opened() const { return session_->root() / "opened.jsonl"; }
    fs::path services() const { return session_->root() / "services.jsonl"; }
    fs::path ready() const { return session_->root() / "services.ready"; }

    // Members are destroyed in reverse order, so services_ goes before the session whose bus and
    // directory it uses.
    std::unique_ptr<test::TestSession> session_;
    platform::ChildProcess services_;
};

TEST_F(ShellSession, OpenerGetsAHostilePathAsOneArgumentAndNoOtherScheme) {
    start(false);
    const fs::path folder = session_->root() / "a b";
    // Passed through a shell, this name would split at the blank and the semicolon and run touch.
    // It has to arrive as one unchanged argument.
    const fs::path clip = folder / "$(touch x);c.mp4";
    test::write_text(clip, "clip");
    // The refused link goes first, so a wrongly started opener has the whole wait below to show up
    // in the record.
    shell_open("ftp://files.example.org/clip.mp4");
    shell_open(clip.string());
    ASSERT_TRUE(test::wait_until([&] { return records(opened()).size() >= 1; }, 10s));
    // The wait ends at the first record. This pause gives a second, unwanted launch time to be
    // written before the count is checked.
    std::this_thread::sleep_for(300ms);
    const auto got = records(opened());
    ASSERT_EQ(got.size(), 1u) << "only the local path may reach the opener";
    EXPECT_EQ(args_of(got[0]), std::vector<std::string>{clip.string()});
    // A shell that expanded $(touch x) would leave a file x in its working directory, so the
    // likely ones are checked.
    for (const auto& dir : {folder, session_->root(), fs::current_path()}) EXPECT_FALSE(fs::exists(dir / "x")) << dir;
}

// With no bus there is no file manager to ask. A folder is then opened itself, while a clip leads
// to its parent folder, so both calls give the same argument.
TEST_F(ShellSession, WithoutAFileManagerServiceTheFolderIsOpened) {
    start(false);
    const fs::path folder = session_->root() / "Clips";
    const fs::path clip = folder / "My Clip.mp4";
    test::write_text(clip, "clip");
    show_in_folder(folder);
    // Waiting for the first record before the second call keeps got[0] and got[1] in call order,
    // as the openers are separate processes.
    ASSERT_TRUE(test::wait_until([&] { return records(opened()).size() == 1; }, 10s));
    show_in_folder(clip);
    ASSERT_TRUE(test::wait_until([&] { return records(opened()).size() == 2; }, 15s));
    const auto got = records(opened());
    EXPECT_EQ(args_of(got[0]), std::vector<std::string>{folder.string()});
    EXPECT_EQ(args_of(got[1]), std::vector<std::string>{folder.string()});
}

TEST_F(ShellSession, FileManagerServiceShowsTheClipByItsFileUri) {
    start(true);
    start_services({"--file-manager"});
    const fs::path clip = session_->root() / "My Clip.mp4";
    test::write_text(clip, "clip");
    show_in_folder(clip);
    ASSERT_TRUE(test::wait_until([&] { return records(services()).size() == 1; }, 10s));
    const auto call = records(services())[0];
    EXPECT_EQ(call["method"], "ShowItems");
    // Only the blank in the file name is escaped here. The root is inserted as it stands, so the
    // check relies on a session root without characters that need escaping.
    EXPECT_EQ(call["uris"], nlohmann::json::array({"file://" + session_->root().string() + "/My%20Clip.mp4"}));
    EXPECT_TRUE(records(opened()).empty()) << "the opener ran although the file manager answered";
}

TEST_F(ShellSession, PortalAnswersCountOnlyAsLocalFilesAndCancelStaysEmpty) {
    start(true);
    const fs::path clips = session_->videos_dir() / "Reelvane";
    fs::create_directories(clips);
    // Each --answer pairs a dialog title with what the portal returns for it: a cancel, a local
    // file with an escaped blank, a real folder, and a remote URI.
    start_services({"--portal", "--answer", "Abbrechen=cancel", "--answer", "Video teilen=file:///tmp/My%20Clip.mp4",
                    "--answer", "Speicherort für Clips=file://" + clips.string(), "--answer",
                    "Entfernt=sftp://nas.example.org/clip.mp4"});
    // A zenity that would answer must not stand in once the portal has answered.
    ::setenv("FAKE_STDOUT", "/wrong/answer\n", 1);

    EXPECT_EQ(ask("Abbrechen", std::nullopt, false), std::nullopt);
    EXPECT_EQ(ask("Video teilen", FileFilter{"Video", {"mp4", "mkv"}}, false, 0x1a2b), "/tmp/My Clip.mp4");
    const auto folder = ask("Speicherort für Clips", std::nullopt, true);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
    // The portal did answer, but with a URI that names no local file. The result is empty, just as
    // after a cancel, and zenity is not asked instead.
    EXPECT_EQ(ask("Entfernt", std::nullopt, false), std::nullopt);

    const auto calls = records(services());
    // All four dialogs must have reached the portal, in the order asked, before the indexes below
    // mean anything.
    ASSERT_EQ(calls.size(), 4u);
    // The owner 0x1a2b becomes the portal's parent handle: the prefix x11: and the number in hex
    // without 0x.
    EXPECT_EQ(calls[1]["parent"], "x11:1a2b");
    EXPECT_EQ(calls[1]["directory"], false);
    EXPECT_EQ(calls[1]["modal"], true);
    // The extensions mp4 and mkv become the globs *.mp4 and *.mkv; the 0 marks a glob, as opposed
    // to a MIME type, in the portal's filter format.
    EXPECT_EQ(calls[1]["filters"], nlohmann::json::parse(R"([["Video", [[0, "*.mp4"], [0, "*.mkv"]]]])"));
    // Owner 0 gives an empty parent and a missing filter an empty list, so the fields are present
    // either way.
    EXPECT_EQ(calls[2]["parent"], "");
    EXPECT_EQ(calls[2]["directory"], true);
    EXPECT_EQ(calls[2]["filters"], nlohmann::json::array());
    EXPECT_TRUE(records(opened()).empty()) << "zenity ran although the portal answered";
}

TEST_F(ShellSession, WithoutAPortalZenityAsks) {
    start(false);
    // Each row gives zenity's output and exit status, then the reply and arguments expected. The
    // newline after a path is cut off. Output that is no absolute path counts as no answer even
    // with exit status 0. An owner adds --modal and --attach, here with the 0x prefix that the
    // portal's handle lacks.
    const struct {
        const char* name;
        const char* out;
        const char* exit;
        bool folder;
        std::uint64_t owner;
        FileDialogReply want;
        std::vector<std::string> args;
    } cases[] = {
        {"file with filter", "/home/mia/My Clip.mp4\n", "0", false, 0, "/home/mia/My Clip.mp4",
         {"--file-selection", "--title=Video teilen", "--file-filter=Video | *.mp4 *.mkv"}},
        {"folder for an owner", "/home/mia/clips\n", "0", true, 0x1a2b, "/home/mia/clips",
         {"--file-selection", "--title=Video teilen", "--directory", "--file-filter=Video | *.mp4 *.mkv", "--modal",
          "--attach=0x1a2b"}},
        {"cancel", "", "1", false, 0, std::nullopt,
         {"--file-selection", "--title=Video teilen", "--file-filter=Video | *.mp4 *.mkv"}},
        {"not a path", "huh\n", "0", false, 0, std::nullopt,
         {"--file-selection", "--title=Video teilen", "--file-filter=Video | *.mp4 *.mkv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder's file outlives a case, so it is removed to let each case count exactly one
        // record.
        fs::remove(opened());
        ::setenv("FAKE_STDOUT", c.out, 1);
        ::setenv("FAKE_EXIT", c.exit, 1);
        EXPECT_EQ(ask("Video teilen", FileFilter{"Video", {"mp4", "mkv"}}, c.folder, c.owner), c.want);
        const auto got = records(opened());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(args_of(got[0]), c.args);
    }
}

}  // namespace
}  // namespace reelvane
