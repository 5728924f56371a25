/*
 * Runs the game scan, the detection of the running game and the icon extraction once and writes
 * the findings to a text report with German labels. Both modes collect their lines in memory and
 * hand them to write_report at the very end, so nothing is reported if a step before it doesn't
 * return. They return 0 whatever was found; results have to be read from the report.
 */
#include "games/test_modes.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/env.hpp"
#include "core/report.hpp"
#include "base/text.hpp"
#include "games/detection.hpp"
#include "games/icons.hpp"
#include "games/installed.hpp"

namespace reelvane {
namespace {

using Clock = std::chrono::steady_clock;

// Cut to whole milliseconds, so a step of 0.9 ms shows as 0.
long long whole_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Counts code points instead of bytes, so a name with umlauts still lines up. Longer text is kept
// whole and pushes the later columns to the right.
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t n = code_point_count(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

// A missing and an empty parameter both lead to the fallback name.
std::string report_path(const std::vector<std::string>& args, std::size_t switch_pos, const char* fallback) {
    std::string path = arg_or_empty(args, switch_pos, 1);
    return path.empty() ? fallback : path;
}

const char* yes_no(bool v) { return v ? "true" : "false"; }

// "{:<28} {:<10} {}" with the widths counted in characters.
std::string games_test_line(const std::string& name, const std::string& badge, const std::string& id) {
    return padded(name, 28) + " " + padded(badge, 10) + " " + id;
}

}  // namespace

int run_games_test_mode(const std::vector<std::string>& args, std::size_t switch_pos) {
    std::vector<std::string> lines;
    auto t = Clock::now();
    const auto installed = scan_installed_games();
    lines.push_back(fmt::format("{} installierte Spiele in {} ms:", installed.size(), whole_ms(t)));
    for (const auto& g : installed) lines.push_back(games_test_line(g.info.name, g.info.badge, g.info.id));

    // The clock is restarted before each step, so every time shown covers that step alone.
    t = Clock::now();
    ProcessTable table;
    const auto running = detect_running_game(table);
    lines.push_back(fmt::format("läuft gerade: {} ({} ms)",
                                debug_optional(running ? std::optional(running->game.name) : std::nullopt), whole_ms(t)));

    // Starts behind the switch and the report file, so process ids can only be given after a file
    // name. Arguments that aren't numbers are skipped without a line.
    for (std::size_t i = switch_pos + 2; i < args.size(); ++i) {
        const auto pid = parse_u32(args[i]);
        if (!pid) continue;
        t = Clock::now();
        const auto game = game_for_pid(*pid);
        lines.push_back(fmt::format("pid {}: Spiel {} ({} ms)", *pid,
                                    debug_optional(game ? std::optional(game->name) : std::nullopt), whole_ms(t)));
    }
    write_report(report_path(args, switch_pos, "games.txt"), lines);
    return 0;
}

int run_icon_test_mode(const std::vector<std::string>& args, std::size_t switch_pos) {
    std::vector<std::string> lines;
    for (const auto& [id, exe] : installed_game_exes()) {
        // Pid 0 goes with games that are only installed; the running game below passes its real
        // pid. The line then tells whether an icon can be loaded from the cache after the
        // extraction.
        extract_game_icon(id, std::filesystem::path(exe), 0);
        lines.push_back(fmt::format("{}: {}", id, yes_no(load_cached_game_icon(id).has_value())));
    }
    ProcessTable table;
    if (const auto running = detect_running_game(table)) {
        const ProcessRecord* process = table.find(running->pid);
        // Stays empty if the table has no record of the process or no path for it; the extraction
        // is still tried with the pid.
        const std::optional<std::filesystem::path> exe = process ? process->exe : std::nullopt;
        extract_game_icon(running->game.id, exe, running->pid);
        lines.push_back(fmt::format("läuft {} (exe {}): {}", running->game.id,
                                    debug_optional(exe ? std::optional(to_valid_utf8(exe->string())) : std::nullopt),
                                    yes_no(load_cached_game_icon(running->game.id).has_value())));
    }
    const auto dir = game_icon_dir();
    // Without an icon folder the error text takes the place of the path.
    lines.push_back(fmt::format("Ordner: {}", dir ? dir->string() : dir.error()));
    write_report(report_path(args, switch_pos, "icons.txt"), lines);
    return 0;
}

}  // namespace reelvane
