/*
 * Creates and removes a test's private folder, and writes and reads small files by path. The file
 * functions are independent of TempDir and take any path.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace reelvane::test {

TempDir::TempDir(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives "/tmp/reelvane-test-XXXXXX" with the default prefix. mkdtemp
    // replaces the X's in place, so it needs a writable buffer ending in a null character.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // Keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened reads as an empty string.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> log_texts(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    // "12:34:56 ready" becomes "ready"; a line of nine characters or fewer is kept whole.
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 9 ? line.substr(9) : line);
    return lines;
}

}  // namespace reelvane::test
