// Stands in for a program that our code starts (xdg-open, zenity, a launcher
// target): appends its argv as one JSON line to $ARGV_RECORD, prints
// $FAKE_STDOUT and exits with $FAKE_EXIT (default 0).

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    nlohmann::json args = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    char cwd[4096] = {};
    const std::string line =
        nlohmann::json{{"argv", args}, {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""}}.dump(-1, ' ', false,
                                                                                            nlohmann::json::error_handler_t::replace) +
        "\n";
    if (const char* record = std::getenv("ARGV_RECORD")) {
        const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    if (const char* out = std::getenv("FAKE_STDOUT")) {
        const std::string text(out);
        [[maybe_unused]] auto n = ::write(1, text.data(), text.size());
    }
    const char* code = std::getenv("FAKE_EXIT");
    return code ? std::atoi(code) : 0;
}
