#pragma once
// What the helper programs of tests/tools write for the test that runs them:
// records appended one whole line per write (several threads or processes
// may append to one file), and an empty file that says "ready".

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace reelvane::test {

inline void append_record_line(const std::string& path, std::string_view line) {
    std::string text(line);
    text += '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const auto n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

inline void signal_ready(const std::string& path) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace reelvane::test
