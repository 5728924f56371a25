#pragma once
// The lines of one of the program's log files without the "HH:MM:SS " each
// line starts with.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace reelvane::test {

inline std::vector<std::string> log_lines(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 9 ? line.substr(9) : line);
    return lines;
}

}  // namespace reelvane::test
