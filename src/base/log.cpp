#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "base/folders.hpp"

namespace reelvane {

std::string format_log_entry(const std::tm& local_time, std::string_view message) {
    std::array<char, 16> stamp{};
    const std::size_t n = std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &local_time);
    std::string entry;
    entry.reserve(n + message.size() + 2);
    entry.append(stamp.data(), n);
    entry.push_back(' ');
    entry.append(message);
    entry.push_back('\n');
    return entry;
}

void append_log_line_at(const std::filesystem::path& path, std::string_view message, const std::tm& local_time) noexcept {
    try {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kLogSizeLimit)) ::unlink(path.c_str());
        const std::string entry = format_log_entry(local_time, message);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        // One write per entry: with O_APPEND, lines of concurrent writers never interleave.
        [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
        ::close(fd);
    } catch (...) {
        // Out of memory while building the entry: the entry is lost.
    }
}

void append_log_line(const std::filesystem::path& path, std::string_view message) noexcept {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return;
    append_log_line_at(path, message, local);
}

void log_line(std::string_view message) noexcept {
    try {
        if (const auto path = recorder_log_path()) append_log_line(*path, message);
    } catch (...) {
    }
}

void recorder_log(const std::filesystem::path& path, std::string_view message) noexcept {
    try {
        std::string text = "[eigen] ";
        text.append(message);
        append_log_line(path, text);
    } catch (...) {
    }
}

}  // namespace reelvane
