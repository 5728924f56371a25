/*
 * Reads facts about processes from a /proc tree whose root the caller passes in. Most readers
 * build the path with pid_dir, fetch the file in one capped read and then pick out fields or
 * NUL-separated entries; read_exe_link follows a link instead. Failures come back as none, without
 * saying why. Each call opens its file anew, so two calls for one pid may see different moments,
 * or even different processes if the pid was reused in between.
 */
#include "platform/procfs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace reelvane::platform {
namespace {

// A file longer than its cap is cut there, not refused, so the last entry may be incomplete.
constexpr std::size_t kCmdlineCap = 128 * 1024;
constexpr std::size_t kEnvironCap = 512 * 1024;
constexpr std::size_t kSmallFileCap = 4096;

fs::path pid_dir(const fs::path& root, std::uint32_t pid) { return root / std::to_string(pid); }

// /proc files report a size of 0, so read until the end (or the cap).
std::optional<std::string> read_proc_file(const fs::path& path, std::size_t cap) {
    // O_NONBLOCK keeps the open from hanging on something like a FIFO, and O_NOCTTY keeps a
    // terminal from becoming our controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    std::string out;
    char buffer[8192];
    while (out.size() < cap) {
        // Asking for no more than the room left keeps the result from ever growing past the cap.
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, cap - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}


}  // namespace

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed: "12" is accepted, while "12kB", "-1", an empty text and a
    // number beyond 64 bits give none.
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::vector<std::uint32_t> list_process_ids(const fs::path& proc_root) {
    std::vector<std::uint32_t> pids;
    std::error_code ec;
    fs::directory_iterator it(proc_root, ec), end;
    // The error_code forms don't throw. If the listing breaks off, the ids found so far are
    // returned.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto v = parse_decimal_u64(name);
        // Names such as "self" fail to parse. The upper bound keeps the cast from cutting a larger
        // number down to some other pid.
        if (v && *v > 0 && *v <= UINT32_MAX) pids.push_back(static_cast<std::uint32_t>(*v));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');  // comm may itself hold ") "
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat st;
    st.comm = std::string(text.substr(open + 1, close - open - 1));
    // After the comm: field 3 (state) onwards; the start time is field 22.
    std::string_view rest = text.substr(close + 1);
    // The pid and the comm are fields 1 and 2 and already lie behind us, so the first word in rest
    // raises this to 3.
    int field = 2;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        std::size_t end = rest.find(' ', pos);
        if (end == std::string_view::npos) end = rest.size();
        if (end == pos) break;
        ++field;
        if (field == 22) {
            // If the text ends with this field, the line's newline is still attached and would
            // make the number parse fail.
            std::string_view value = rest.substr(pos, end - pos);
            while (!value.empty() && (value.back() == '\n')) value.remove_suffix(1);
            const auto v = parse_decimal_u64(value);
            if (!v) return std::nullopt;
            st.start_time = *v;
            return st;
        }
        pos = end;
    }
    // The text ended before field 22; without a start time the whole result is none.
    return std::nullopt;
}

std::optional<ProcStat> read_proc_stat(const fs::path& proc_root, std::uint32_t pid) {
    const auto text = read_proc_file(pid_dir(proc_root, pid) / "stat", kSmallFileCap);
    return text ? parse_proc_stat(*text) : std::nullopt;
}

std::optional<std::vector<std::string>> read_cmdline(const fs::path& proc_root, std::uint32_t pid) {
    const auto text = read_proc_file(pid_dir(proc_root, pid) / "cmdline", kCmdlineCap);
    if (!text) return std::nullopt;
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t end = text->find('\0', pos);
        if (end == std::string::npos) end = text->size();
        // Empty arguments are kept: "a\0\0b\0" gives "a", "" and "b". The final NUL adds no extra
        // entry, because pos then equals the size.
        args.emplace_back(text->substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

std::optional<fs::path> read_exe_link(const fs::path& proc_root, std::uint32_t pid) {
    std::error_code ec;
    fs::path target = fs::read_symlink(pid_dir(proc_root, pid) / "exe", ec);
    // An error covers a process that has ended, one we may not inspect and a kernel thread, which
    // has no program file.
    if (ec || target.empty()) return std::nullopt;
    std::string text = target.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return fs::path(text);
}

std::optional<std::uint64_t> read_resident_bytes(const fs::path& proc_root, std::uint32_t pid) {
    const auto text = read_proc_file(pid_dir(proc_root, pid) / "statm", kSmallFileCap);
    if (!text) return std::nullopt;
    const auto first = text->find(' ');
    if (first == std::string::npos) return std::nullopt;
    auto second = text->find_first_of(" \n", first + 1);
    if (second == std::string::npos) second = text->size();
    // The second number counts resident pages. From "5000 1200 300" it takes 1200, which with
    // 4096-byte pages is 4915200 bytes.
    const auto pages = parse_decimal_u64(std::string_view(*text).substr(first + 1, second - first - 1));
    if (!pages) return std::nullopt;
    // The page size can't change while we run, so it is asked for only once.
    static const long page = ::sysconf(_SC_PAGESIZE);
    return *pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

std::optional<std::string> read_environ_value(const fs::path& proc_root, std::uint32_t pid, std::string_view name) {
    const auto text = read_proc_file(pid_dir(proc_root, pid) / "environ", kEnvironCap);
    if (!text) return std::nullopt;
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t end = text->find('\0', pos);
        if (end == std::string::npos) end = text->size();
        const std::string_view entry(text->data() + pos, end - pos);
        // The size test comes first so that the index is valid. Requiring '=' right after the name
        // keeps PATH from matching PATHEXT=x. The first match wins, and "NAME=" gives an empty
        // string, not none.
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace reelvane::platform
