#pragma once
// A private temporary folder (0700), removed with everything in it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::test {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "reelvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes a file (creating parents); throws on failure.
void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);
// The lines of a log file without their "HH:MM:SS " time stamps.
std::vector<std::string> log_texts(const std::filesystem::path& log);

}  // namespace reelvane::test
