#pragma once
// Which running process is the game the user plays, and which game a given
// process belongs to. Processes come from /proc, windows from the X display.
//
// Windows games under Wine or Proton run as a Wine loader ("wine64-preloader"
// and friends) with the Windows program's path in argv[0]; such a process is
// named and placed by that path ("Z:\x" is "/x", other drives go through the
// prefix's dosdevices), so the table's ".exe" names match it unchanged.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/game_info.hpp"
#include "games/installed.hpp"
#include "platform/x_windows.hpp"

namespace reelvane {

namespace fs = std::filesystem;

struct ProcessRecord {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;       // with the pid, the key of one process's life
    std::string name;                   // executable file name (valid UTF-8)
    std::vector<std::string> cmdline;   // valid UTF-8
    std::optional<fs::path> exe;        // the real spelling, for file access
    std::uint64_t resident_bytes = 0;
    bool settled = true;                // false: a Wine loader that has not shown its program yet
};

// The processes of one /proc tree, kept between refreshes. A process's
// command line and path are read once in its life; its memory on every refresh.
class ProcessTable {
public:
    explicit ProcessTable(fs::path proc_root = "/proc", fs::path default_wine_prefix = {});
    void refresh_all();
    // Only this one process (it is dropped when it has ended).
    void refresh_one(std::uint32_t pid);
    const ProcessRecord* find(std::uint32_t pid) const;
    const std::map<std::uint32_t, ProcessRecord>& processes() const { return processes_; }

private:
    void refresh_pid(std::uint32_t pid);
    ProcessRecord read_record(std::uint32_t pid, std::uint64_t start_time, const std::string& comm) const;

    fs::path root_;
    fs::path default_prefix_;  // when a Wine process names none: ~/.wine
    std::map<std::uint32_t, ProcessRecord> processes_;
};

// Reads a Wine loader's argv[0] into name and executable (pure but for the
// dosdevices links of the prefix).
void apply_wine_program(ProcessRecord& record, const fs::path& prefix);

using GameWindow = platform::TopWindow;

// The window tests over one snapshot of the display's windows.
bool has_main_window(std::span<const platform::TopWindow> windows, std::uint32_t pid);
std::optional<GameWindow> largest_window_of_process(std::span<const platform::TopWindow> windows, std::uint32_t pid);
std::optional<std::uint32_t> last_visible_window_of_process(std::span<const platform::TopWindow> windows,
                                                            std::uint32_t pid);
// The same on the live display.
bool has_main_window(std::uint32_t pid);
std::optional<GameWindow> largest_window_of_process(std::uint32_t pid);
std::optional<std::uint32_t> last_visible_window_of_process(std::uint32_t pid);

std::optional<GameInfo> match_builtin_game(const ProcessRecord& process);
std::optional<GameInfo> match_installed_game(const ProcessRecord& process, std::span<const InstalledGame> installed);

struct RunningGame {
    GameInfo game;
    std::uint32_t pid = 0;
};

// The choice over given processes, installed games and windows: a built-in
// game needs a main window, an installed one a usable window; the largest
// resident memory wins. windows() is asked for at most once, and only when a
// process matched.
std::optional<RunningGame> pick_running_game(const std::map<std::uint32_t, ProcessRecord>& processes,
                                             std::span<const InstalledGame> installed,
                                             const std::function<std::vector<platform::TopWindow>()>& windows);

// Refreshes the caller's table and picks the game on the live display.
std::optional<RunningGame> detect_running_game(ProcessTable& processes);
// The game one process belongs to, without any window test.
std::optional<GameInfo> game_for_pid(std::uint32_t pid);

}  // namespace reelvane
