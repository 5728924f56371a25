/*
 * Finds the game among the running processes. ProcessTable turns /proc into records and keeps them
 * between refreshes, with Wine loaders rewritten to the Windows program they run.
 * pick_running_game tries each record against the built-in table, then against the installed
 * games, drops those without a fitting window and keeps the one with the most resident memory.
 * detect_running_game feeds it live data; game_for_pid uses the same two matchers for a single
 * process. The table must be refreshed before it is read, since its constructor loads no
 * processes.
 */
#include "games/detection.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "games/catalogue.hpp"
#include "games/wine_paths.hpp"
#include "platform/procfs.hpp"

namespace reelvane {
namespace {

// Texts from /proc are bytes; every comparison works on valid UTF-8.
std::string valid_utf8(std::string_view bytes) { return to_valid_utf8(bytes); }

// Folds the case of text alone, so suffix has to be given in lower case.
bool ascii_ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// Folds ASCII letters in place of lowering a copy, so the offset returned is valid in text as it
// is spelled; match_installed_game cuts the folder name there.
std::size_t ascii_find_ci(std::string_view text, std::string_view needle_lower) {
    if (needle_lower.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle_lower.size() <= text.size(); ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < needle_lower.size() && ok; ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            ok = c == needle_lower[k];
        }
        if (ok) return i;
    }
    return std::string_view::npos;
}

std::string exe_text(const ProcessRecord& p) { return p.exe ? valid_utf8(p.exe->string()) : std::string(); }

fs::path default_prefix() {
    const auto roots = launcher_roots();
    return roots ? roots->wine_prefix : fs::path();
}

}  // namespace

// Three cases: a full Windows path gives name and executable, a bare or relative Windows name
// gives the name alone, and anything else leaves the record unsettled, which makes refresh_pid
// read it again next time.
void apply_wine_program(ProcessRecord& record, const fs::path& prefix) {
    const std::string argv0 = record.cmdline.empty() ? std::string() : record.cmdline.front();
    if (const auto win = split_windows_path(argv0)) {
        if (!win->parts.empty()) record.name = win->parts.back();
        record.exe = windows_path_to_unix(argv0, prefix);
        record.settled = true;
        return;
    }
    // Covers "bin\Game.exe" or "Game.exe", where the folder is unknown. The name becomes
    // "Game.exe", and exe is cleared because it still holds the path of the Wine loader.
    if (argv0.find('\\') != std::string::npos || ascii_ends_with_ci(argv0, ".exe")) {
        const auto cut = argv0.find_last_of("\\/");
        record.name = cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
        record.exe.reset();
        record.settled = true;
        return;
    }
    // Still the loader's own argv: Wine shows the program's only a moment later.
    record.settled = false;
}

ProcessTable::ProcessTable(fs::path proc_root, fs::path default_wine_prefix)
    : root_(std::move(proc_root)),
      default_prefix_(default_wine_prefix.empty() ? default_prefix() : std::move(default_wine_prefix)) {}

ProcessRecord ProcessTable::read_record(std::uint32_t pid, std::uint64_t start_time, const std::string& comm) const {
    ProcessRecord r;
    r.pid = pid;
    r.start_time = start_time;
    r.exe = platform::read_exe_link(root_, pid);
    if (auto args = platform::read_cmdline(root_, pid))
        for (const auto& a : *args) r.cmdline.push_back(valid_utf8(a));
    // comm is cut at 15 bytes; the exe link has the whole name.
    const std::string exe_name = r.exe ? r.exe->filename().string() : std::string();
    r.name = valid_utf8(exe_name.empty() ? comm : exe_name);
    if (is_wine_loader(exe_name)) {
        // The prefix comes from the process's own environment: WINEPREFIX first, then .wine below
        // its HOME, and the table's default last. Values that are not absolute are passed over, as
        // they would be resolved against this program's working directory.
        fs::path prefix = default_prefix_;
        if (auto p = platform::read_environ_value(root_, pid, "WINEPREFIX"); p && !p->empty() && p->front() == '/')
            prefix = *p;
        else if (auto home = platform::read_environ_value(root_, pid, "HOME"); home && !home->empty() && home->front() == '/')
            prefix = fs::path(*home) / ".wine";
        apply_wine_program(r, prefix);
        r.name = valid_utf8(r.name);
    }
    return r;
}

void ProcessTable::refresh_pid(std::uint32_t pid) {
    const auto stat = platform::read_proc_stat(root_, pid);
    if (!stat) {
        processes_.erase(pid);
        return;
    }
    // A record is read anew when the pid is unknown, when a different start time shows that the
    // pid now belongs to another process, or while a Wine loader is unsettled. Otherwise the
    // stored one stays and just its memory is updated.
    auto it = processes_.find(pid);
    if (it == processes_.end() || it->second.start_time != stat->start_time || !it->second.settled)
        it = processes_.insert_or_assign(pid, read_record(pid, stat->start_time, stat->comm)).first;
    it->second.resident_bytes = platform::read_resident_bytes(root_, pid).value_or(0);
}

void ProcessTable::refresh_all() {
    const auto pids = platform::list_process_ids(root_);
    // The binary search needs list_process_ids to return the pids in ascending order; unsorted, it
    // could miss running processes and erase their records.
    std::erase_if(processes_, [&](const auto& entry) { return !std::binary_search(pids.begin(), pids.end(), entry.first); });
    for (const auto pid : pids) refresh_pid(pid);
}

void ProcessTable::refresh_one(std::uint32_t pid) { refresh_pid(pid); }

// The pointer leads into the table: it is null for an unknown pid and dangles once a refresh
// erases that process.
const ProcessRecord* ProcessTable::find(std::uint32_t pid) const {
    const auto it = processes_.find(pid);
    return it == processes_.end() ? nullptr : &it->second;
}

// A minimised window still counts here, unlike in largest_window_of_process, which in turn asks
// for no title.
bool has_main_window(std::span<const platform::TopWindow> windows, std::uint32_t pid) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const auto& w) { return w.pid == pid && w.visible && !w.owned && w.titled; });
}

std::optional<GameWindow> largest_window_of_process(std::span<const platform::TopWindow> windows, std::uint32_t pid) {
    std::optional<GameWindow> best;
    for (const auto& w : windows) {
        if (w.pid != pid || !w.visible || w.iconic || w.owned) continue;
        if (w.width < 320 || w.height < 200) continue;
        // Widened to 64 bits before multiplying so that large sizes can't overflow. Of two equal
        // areas the earlier window stays, because the comparison is strict.
        const auto area = static_cast<std::int64_t>(w.width) * w.height;
        if (!best || area > static_cast<std::int64_t>(best->width) * best->height) best = w;
    }
    return best;
}

std::optional<std::uint32_t> last_visible_window_of_process(std::span<const platform::TopWindow> windows,
                                                            std::uint32_t pid) {
    std::optional<std::uint32_t> last;
    for (const auto& w : windows)
        if (w.pid == pid && w.visible) last = w.id;
    return last;
}

bool has_main_window(std::uint32_t pid) { return has_main_window(platform::list_top_windows(), pid); }
std::optional<GameWindow> largest_window_of_process(std::uint32_t pid) {
    return largest_window_of_process(platform::list_top_windows(), pid);
}
std::optional<std::uint32_t> last_visible_window_of_process(std::uint32_t pid) {
    return last_visible_window_of_process(platform::list_top_windows(), pid);
}

std::optional<GameInfo> match_builtin_game(const ProcessRecord& process) {
    const std::string lname = to_lower(process.name);
    // For Java the program name says nothing about the game, so the command line decides alone.
    // Without "minecraft" in an argument the result is none, and the keyword search below is not
    // reached.
    if (lname == "java.exe" || lname == "javaw.exe" || lname == "java" || lname == "javaw") {
        const bool minecraft = std::any_of(process.cmdline.begin(), process.cmdline.end(), [](const std::string& a) {
            return to_lower(a).find("minecraft") != std::string::npos;
        });
        return minecraft ? builtin_game_by_id("minecraft") : std::nullopt;
    }
    // Exact names are tried over the whole table before any keyword, so a keyword in an early row
    // can't take a process that a later row names exactly.
    for (const auto& row : BUILTIN_GAMES)
        if (std::find(row.exe_names.begin(), row.exe_names.end(), lname) != row.exe_names.end()) return row.info;
    const std::string nname = normalize_game_name(lname);
    const std::string nexe = normalize_game_name(exe_text(process));
    for (const auto& row : BUILTIN_GAMES) {
        // An empty keyword would be found in every text and match every process.
        if (row.keyword.empty()) continue;
        if (nname.find(row.keyword) != std::string::npos || nexe.find(row.keyword) != std::string::npos)
            return row.info;
    }
    return std::nullopt;
}

std::optional<GameInfo> match_installed_game(const ProcessRecord& process, std::span<const InstalledGame> installed) {
    if (!process.exe) return std::nullopt;
    const std::string exe = exe_text(process);
    const std::string exe_lower = to_lower(exe);
    const std::string_view file = path_file_name(exe_lower);
    if (file.empty() || is_non_game_exe(file)) return std::nullopt;
    if (const InstalledGame* game = installed_game_of_exe(installed, exe_lower)) return game->info;
    // A game below any Steam library's common folder, scanned or not.
    constexpr std::string_view marker = "/steamapps/common/";
    // Searched in the real spelling, so folder keeps its case. For "/mnt/SteamApps/common/Portal
    // 2/portal2.exe" at is 4, the marker is 18 long, and the text from 22 up to the next slash is
    // "Portal 2".
    const auto at = ascii_find_ci(exe, marker);
    if (at == std::string::npos) return std::nullopt;
    const std::string_view rest = std::string_view(exe).substr(at + marker.size());
    const std::string folder(rest.substr(0, rest.find('/')));
    if (folder.empty() || is_blocked_game_folder(folder)) return std::nullopt;
    if (auto game = folder_to_builtin_game(folder, exe_lower)) return game;
    return generic_game_info(folder);
}

std::optional<RunningGame> pick_running_game(const std::map<std::uint32_t, ProcessRecord>& processes,
                                             std::span<const InstalledGame> installed,
                                             const std::function<std::vector<platform::TopWindow>()>& windows) {
    std::optional<std::vector<platform::TopWindow>> snapshot;
    auto current = [&]() -> const std::vector<platform::TopWindow>& {
        if (!snapshot) snapshot = windows();
        return *snapshot;
    };
    std::optional<RunningGame> kept;
    std::uint64_t kept_memory = 0;
    for (const auto& [pid, process] : processes) {
        std::optional<GameInfo> game = match_builtin_game(process);
        if (game) {
            // A built-in match without a main window ends here; the process gets no second try as
            // an installed game.
            if (!has_main_window(current(), pid)) continue;
        } else {
            game = match_installed_game(process, installed);
            if (!game || !largest_window_of_process(current(), pid)) continue;
        }
        // With equal memory the later process wins, and the map runs by ascending pid: if 100 and
        // 200 both report 0 bytes, 200 is kept.
        if (!kept || process.resident_bytes >= kept_memory) {
            kept = RunningGame{*game, pid};
            kept_memory = process.resident_bytes;
        }
    }
    return kept;
}

std::optional<RunningGame> detect_running_game(ProcessTable& processes) {
    processes.refresh_all();
    const auto installed = scan_installed_games();
    return pick_running_game(processes.processes(), installed, [] { return platform::list_top_windows(); });
}

std::optional<GameInfo> game_for_pid(std::uint32_t pid) {
    ProcessTable table;
    table.refresh_one(pid);
    const ProcessRecord* process = table.find(pid);
    if (!process) return std::nullopt;
    // The built-in table is asked first because it needs no scan of the installed games, which
    // follows just when it has no answer.
    if (auto game = match_builtin_game(*process)) return game;
    const auto installed = scan_installed_games();
    return match_installed_game(*process, installed);
}

}  // namespace reelvane
