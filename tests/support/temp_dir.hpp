#pragma once
// A private temporary folder (0700), removed with everything in it.

#include <filesystem>
#include <string_view>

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

}  // namespace reelvane::test
