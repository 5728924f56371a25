#pragma once
// Readers of the per-process files under /proc (or a fixture tree laid out
// the same way). Every reader is best effort: a process that ended, or whose
// files we may not read, gives none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::platform {

namespace fs = std::filesystem;

// The text pieces of /proc's "key: value" files: blanks, tabs and a CR cut
// at both ends; a plain decimal number (digits only, no sign).
std::string_view trim_blanks(std::string_view s);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view s);

// The numeric entries of the root folder, ascending.
std::vector<std::uint32_t> list_process_ids(const fs::path& proc_root);

struct ProcStat {
    std::string comm;          // at most 15 bytes: the kernel cuts it
    std::uint64_t start_time;  // clock ticks after boot; with the pid the key of one process's life
};
std::optional<ProcStat> read_proc_stat(const fs::path& proc_root, std::uint32_t pid);
// The pure part: "pid (comm) state ... starttime ...".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// argv as the process shows it (NUL-separated); capped.
std::optional<std::vector<std::string>> read_cmdline(const fs::path& proc_root, std::uint32_t pid);
// The target of the exe link, without the kernel's " (deleted)" mark.
std::optional<fs::path> read_exe_link(const fs::path& proc_root, std::uint32_t pid);
// Resident set size in bytes (statm).
std::optional<std::uint64_t> read_resident_bytes(const fs::path& proc_root, std::uint32_t pid);
// One variable of the process's start-up environment.
std::optional<std::string> read_environ_value(const fs::path& proc_root, std::uint32_t pid, std::string_view name);

}  // namespace reelvane::platform
