/*
 * Measures the running process and describes the system it runs on, drawing on /proc, the process
 * clocks, sysconf, uname and os-release. The two text parsers, smaps_private_bytes and
 * os_release_name, open no file and can be given any text; process_private_mb and os_description
 * read the real files through read_text and hand the text over. When a source fails, the caller
 * gets a neutral value or none instead of an error. Nothing is kept between calls, so the
 * functions can be called in any order.
 */
#include "platform/proc_self.hpp"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/procfs.hpp"

namespace reelvane::platform {
namespace {

constexpr std::size_t kSmallTextCap = 64 * 1024;

// The value of a shell-style assignment: 'single', "double" with backslash
// escapes, or bare.
std::string unquote(std::string_view v) {
    v = trim_blanks(v);
    // The size check keeps a lone quote from counting as both the opening and the closing one;
    // such a value is returned bare.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        std::string out;
        v = v.substr(1, v.size() - 2);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The character after a backslash is taken literally, so a\"b becomes a"b. A backslash
            // at the very end has nothing to escape and is kept.
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

std::optional<std::string> read_text(const char* path) {
    auto text = read_file_capped(path, kSmallTextCap);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::optional<std::uint64_t> smaps_private_bytes(std::string_view text) {
    // Stays empty until a field is found, so "no such field" and "fields that add up to 0" remain
    // different results.
    std::optional<std::uint64_t> total;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. There end is npos and end + 1 would wrap to 0, leaving
        // the text as it was and the loop without an end.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        if (key != "Private_Clean" && key != "Private_Dirty" && key != "Private_Hugetlb") continue;
        std::string_view value = trim_blanks(line.substr(colon + 1));
        if (!value.ends_with("kB")) continue;
        value = trim_blanks(value.substr(0, value.size() - 2));
        const auto kb = parse_decimal_u64(value);
        if (!kb) continue;
        // Private_Clean of 12 kB and Private_Dirty of 300 kB give 312 * 1024 = 319488 bytes.
        total = total.value_or(0) + *kb * 1024;
    }
    return total;
}

std::uint64_t process_private_mb() {
    const auto text = read_text("/proc/self/smaps_rollup");
    if (!text) return 0;
    return smaps_private_bytes(*text).value_or(0) / 1048576;
}

double process_cpu_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<CpuTimes> process_cpu_times() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    // CpuTimes holds kernel time first, so ru_stime has to come before ru_utime.
    return CpuTimes{seconds(usage.ru_stime), seconds(usage.ru_utime)};
}

std::optional<std::chrono::system_clock::time_point> process_start_time() {
    const auto stat = read_proc_stat("/proc", static_cast<std::uint32_t>(::getpid()));
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec boot{};
    // Rejecting hz <= 0 here is what makes the divisions by hz below valid.
    if (!stat || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
    // The start time counts ticks since boot; the boot clock says how long ago that was.
    const auto since_boot = std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    const auto ticks = static_cast<std::int64_t>(stat->start_time);
    // Whole seconds and the remainder are converted apart, so only a value below hz is multiplied
    // by a billion and the product stays in range. With hz = 100, 12345 ticks become 123 s and
    // 450000000 ns.
    const auto started = std::chrono::seconds(ticks / hz) + std::chrono::nanoseconds(ticks % hz * 1000000000 / hz);
    const auto age = std::chrono::duration_cast<std::chrono::system_clock::duration>(since_boot - started);
    return std::chrono::system_clock::now() - age;
}

std::uint32_t logical_processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 4;
}

std::optional<std::string> os_release_name(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim_blanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // A key that appears twice keeps its last value, as it would in a shell.
        values[std::string(line.substr(0, eq))] = unquote(line.substr(eq + 1));
    }
    const auto get = [&](std::string_view key) -> std::string {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    // A key that is present but empty counts as missing, so the next choice is tried.
    if (const auto pretty = get("PRETTY_NAME"); !pretty.empty()) return pretty;
    const auto name = get("NAME");
    if (name.empty()) return std::nullopt;
    const auto version = get("VERSION");
    return version.empty() ? name : name + " " + version;
}

std::string os_description() {
    utsname u{};
    if (uname(&u) != 0) return {};
    std::optional<std::string> name;
    // The second file is read only when the first is unreadable or yields no name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (const auto text = read_text(path)) {
            name = os_release_name(*text);
            if (name) break;
        }
    }
    return fmt::format("{} · Kernel {} ({})", name.value_or(u.sysname), u.release, u.machine);
}

}  // namespace reelvane::platform
