/*
 * Adds up the process's private memory from smaps_rollup text and splits its CPU time into kernel
 * and user seconds. The parser works in kB on whatever text it is given; process_private_mb feeds
 * it the real file and divides only the finished sum, so rounding down happens once.
 */
#include "platform/process_stats.hpp"

#include <sys/resource.h>

#include <charconv>

#include "core/atomic_file.hpp"

namespace reelvane::platform {

std::optional<std::uint64_t> private_kb_from_smaps_rollup(std::string_view text) {
    std::optional<std::uint64_t> total;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.starts_with("Private_Clean:") && !line.starts_with("Private_Dirty:")) continue;
        line.remove_prefix(line.find(':') + 1);
        const auto digits = line.find_first_not_of(' ');
        if (digits == std::string_view::npos) continue;
        std::uint64_t kb = 0;
        const auto [end, ec] = std::from_chars(line.data() + digits, line.data() + line.size(), kb);
        // from_chars stops at the first character that is no digit, so "300 kB" gives 300 with the
        // unit ignored. A line without a number, or with one too large, is skipped.
        if (ec != std::errc() || end == line.data() + digits) continue;
        total = total.value_or(0) + kb;
    }
    return total;
}

std::uint64_t process_private_mb() {
    const auto text = read_file_capped("/proc/self/smaps_rollup", 64 * 1024);
    if (!text) return 0;
    return private_kb_from_smaps_rollup(*text).value_or(0) / 1024;
}

std::optional<CpuTimes> process_cpu_times() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return CpuTimes{seconds(usage.ru_stime), seconds(usage.ru_utime)};
}

}  // namespace reelvane::platform
