// The program recording into a disk buffer on a full file system: the clip
// folder and the buffer folder each on a tmpfs of their own, filled up. Over
// three minutes of failing recordings its memory stays where it started, a
// save names why the buffer does not run, and once space is free again it
// records and saves. A clip folder without a free inode for the side files
// still keeps the clip.
//
// Mounting needs root, which the suite has in CI.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clip_files.hpp"
#include "platform/unique_fd.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kFullFor = 180s;
constexpr long kAllowedGrowthKb = 50 * 1024;
constexpr std::string_view kRefusedWithCause = "Clip NICHT gespeichert: Der Replay-Puffer läuft gerade nicht: ";

// A tmpfs mounted for the test, unmounted (lazily, whatever still holds it)
// when it goes.
class Tmpfs {
public:
    static std::expected<std::unique_ptr<Tmpfs>, std::string> mount(const fs::path& dir, const std::string& options) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::unexpected(fmt::format("mount tmpfs {} ({}): {}", dir.string(), options, std::strerror(errno)));
        return std::unique_ptr<Tmpfs>(new Tmpfs(dir));
    }
    ~Tmpfs() { ::umount2(dir_.c_str(), MNT_DETACH); }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    // Writes one file until no byte fits any more.
    void fill() {
        const platform::UniqueFd fd(::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd) << std::strerror(errno);
        const std::vector<char> block(1 << 16, 'x');
        while (::write(fd.get(), block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
    }
    // Takes every inode but `left` with empty files.
    void take_inodes(unsigned left) {
        std::vector<fs::path> made;
        for (unsigned n = 0;; ++n) {
            const fs::path file = dir_ / fmt::format("inode-{}", n);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                ASSERT_EQ(errno, ENOSPC);
                break;
            }
            ::close(fd);
            made.push_back(file);
        }
        ASSERT_GE(made.size(), left);
        for (unsigned i = 0; i < left; ++i) fs::remove(made[made.size() - 1 - i]);
    }
    void free_space() { fs::remove(filler()); }

private:
    explicit Tmpfs(fs::path dir) : dir_(std::move(dir)) {}
    fs::path filler() const { return dir_ / "fuellung.bin"; }
    fs::path dir_;
};

std::optional<long> resident_kb(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return std::nullopt;
}

std::vector<fs::path> files_ending(const fs::path& dir, std::string_view end) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().ends_with(end)) found.push_back(entry.path());
    return found;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the suite as root";
        auto found = test::require_programs({"xdotool"});
        ASSERT_TRUE(found.has_value()) << found.error();
        // A small screen keeps the software encoder of a sanitised build in real time.
        auto started = test::TestSession::start({.x = true, .pulse = true, .screen = "640x360x24"});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        auto clip_fs = Tmpfs::mount(clips(), "size=48m,nr_inodes=64,mode=0700");
        ASSERT_TRUE(clip_fs) << clip_fs.error();
        clip_disk = std::move(*clip_fs);
        auto ring_fs = Tmpfs::mount(clips() / ".tarnwick" / "buffer", "size=48m,mode=0700");
        ASSERT_TRUE(ring_fs) << ring_fs.error();
        ring_disk = std::move(*ring_fs);
        const json settings = {{"buffer_on", true},    {"only_in_game", false}, {"buffer_ram", false},
                               {"start_minimized", true}, {"sound", false},     {"overlay", false},
                               {"auto_quality", false}, {"clip_seconds", 10},  {"fps", 30},
                               {"save_dir", clips().string()}};
        test::write_text(session->settings_file(), settings.dump());
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            (void)program->wait_for(30s);
        }
        // Nothing of the program may hold the mounts when they go.
        ring_disk.reset();
        clip_disk.reset();
    }

    fs::path clips() const { return session->root() / "clips"; }
    fs::path log() const { return session->data_dir() / "recorder.log"; }
    std::vector<std::string> lines() const { return test::log_texts(log()); }
    std::size_t count_prefix(std::string_view prefix) const {
        const auto all = lines();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::optional<std::string> last_with_prefix(std::string_view prefix) const {
        const auto all = lines();
        const auto it =
            std::find_if(all.rbegin(), all.rend(), [&](const std::string& l) { return l.starts_with(prefix); });
        if (it == all.rend()) return std::nullopt;
        return *it;
    }
    // The last recording ended and no new one has started since.
    bool gave_up_and_waits() const {
        const auto all = lines();
        std::optional<std::size_t> ended, started;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].starts_with("Aufnahme beendet nach ")) ended = i;
            if (all[i].starts_with("Aufnahme gestartet")) started = i;
        }
        return ended && (!started || *ended > *started);
    }
    std::string log_dump() const {
        std::string out;
        for (const auto& l : lines()) out += l + "\n";
        return out;
    }
    void press_save() {
        auto pressed = session->run({"xdotool", "key", "F8"}, 20s);
        EXPECT_TRUE(pressed && pressed->exit_code == 0) << (pressed ? pressed->err : pressed.error());
    }

    std::unique_ptr<test::TestSession> session;
    std::unique_ptr<Tmpfs> clip_disk, ring_disk;
    std::optional<platform::ChildProcess> program;
};

TEST_F(FullDisk, MemoryStaysTheSaveNamesTheCauseAndFreedSpaceRecordsAgain) {
    auto window = test::start_pattern_window(*session, {"--size", "640x360", "--pattern", "moving", "--fps", "30"});
    ASSERT_TRUE(window) << window.error();
    clip_disk->fill();
    ring_disk->fill();

    // The sanitiser's quarantine holds freed memory back by design; kept
    // small, what stays resident is what the program itself keeps.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += ":quarantine_size_mb=8:thread_local_quarantine_size_kb=256";
    auto started = session->spawn({REELVANE_EXE, "--autostart"}, {{"ASAN_OPTIONS", asan}});
    ASSERT_TRUE(started) << started.error();
    program = std::move(*started);
    const auto full_since = std::chrono::steady_clock::now();

    // The start: the first recording is built and has failed once.
    ASSERT_TRUE(test::wait_until([&] { return count_prefix("[eigen] Problem: ") > 0; }, 60s)) << log_dump();
    const auto start_kb = resident_kb(program->pid());
    ASSERT_TRUE(start_kb);

    long peak_kb = *start_kb;
    std::string trace;  // resident memory every 10 s, for the failure message
    bool refused_with_cause = false;
    for (unsigned sample = 0; std::chrono::steady_clock::now() - full_since < kFullFor; ++sample) {
        ASSERT_TRUE(program->running()) << log_dump();
        if (const auto kb = resident_kb(program->pid())) {
            peak_kb = std::max(peak_kb, *kb);
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - full_since);
            if (sample % 10 == 0)
                trace += fmt::format("{} s: {} kB, {} rebuilds\n", elapsed.count(), *kb, count_prefix("[eigen] Problem: "));
        }
        // Between a recording that gave up and its next try, a save says why.
        if (!refused_with_cause && gave_up_and_waits()) {
            press_save();
            refused_with_cause = test::wait_until([&] { return count_prefix(kRefusedWithCause) > 0; }, 5s);
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_GE(count_prefix("Aufnahme beendet nach "), 1u) << "recordings keep failing on the full disk\n" << log_dump();
    EXPECT_LE(peak_kb - *start_kb, kAllowedGrowthKb)
        << fmt::format("resident {} kB at the start, {} kB at the peak\n{}", *start_kb, peak_kb, trace) << log_dump();
    EXPECT_TRUE(refused_with_cause) << log_dump();
    std::printf("resident %ld kB at the start, %ld kB at the peak\n%s", *start_kb, peak_kb, trace.c_str());
    if (const auto refused = last_with_prefix(kRefusedWithCause)) {
        EXPECT_NE(refused->find("(6 Neustarts in 2 Minuten – gebe auf)"), std::string::npos) << *refused;
    }
    EXPECT_TRUE(files_ending(clips(), ".mp4").empty()) << "the full disk kept no clip nor part of one";

    // Space again: the recording comes back (at its next rebuild or its next
    // try) and a save keeps a clip with its side file.
    ring_disk->free_space();
    clip_disk->free_space();
    std::optional<fs::path> clip;
    const bool saved = test::wait_until(
        [&] {
            press_save();
            return test::wait_until(
                [&] {
                    for (const auto& c : files_ending(clips(), ".mp4"))
                        if (!c.string().ends_with(".part.mp4") && fs::exists(clip_meta_path(c))) clip = c;
                    return clip.has_value();
                },
                8s, 200ms);
        },
        240s, 1s);
    ASSERT_TRUE(saved) << log_dump();
    std::printf("saved %s %.0f s after the space was freed\n", clip->filename().c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - full_since - kFullFor).count());

    // No inode left for the side files: the clip still counts as saved.
    const auto before = files_ending(clips(), ".mp4");
    const std::size_t refusals = count_prefix("Clip NICHT gespeichert");
    clip_disk->take_inodes(1);  // the part file's, renamed into the clip
    press_save();
    std::optional<fs::path> bare;
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const auto& c : files_ending(clips(), ".mp4"))
                if (std::find(before.begin(), before.end(), c) == before.end() && !c.string().ends_with(".part.mp4") &&
                    count_prefix("Warnung: Clip ohne Clip-Daten gespeichert: ") > 0)
                    bare = c;
            return bare.has_value();
        },
        60s, 200ms))
        << log_dump();
    EXPECT_FALSE(fs::exists(clip_meta_path(*bare)));
    EXPECT_GT(fs::file_size(*bare), 0u);
    EXPECT_EQ(count_prefix("Clip NICHT gespeichert"), refusals) << log_dump();
    EXPECT_TRUE(files_ending(clips(), ".part.mp4").empty());

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_for(30s), 0);
}

}  // namespace
}  // namespace reelvane
