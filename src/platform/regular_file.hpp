#pragma once
// Opening a file that someone else may have put there (the clip folder, its
// side folder, the settings folder, a launcher's folder, a path given on the
// command line) without ever blocking: a FIFO or a device would hold open()
// or read() in the kernel, where neither a stop flag nor SIGTERM reaches the
// thread. The open never waits (O_NONBLOCK), the descriptor is checked with
// fstat to be a regular file under a size cap, and only then is it read.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"

namespace reelvane::platform {

enum class Links : std::uint8_t {
    refuse,  // the last component must not be a symbolic link (our own files)
    follow,  // links are normal there (launcher folders, exported desktop entries)
};

struct FileRules {
    std::uint64_t max_bytes = 0;
    Links links = Links::refuse;
};

struct RegularFile {
    UniqueFd fd;  // blocking again, read-only, close-on-exec
    std::uint64_t size = 0;
};

struct FileRefusal {
    int error = 0;     // errno of the failed call; 0 for our own refusals
    std::string text;  // ready to log
    bool missing() const;
};

template <class T>
using FileResult = std::expected<T, FileRefusal>;

FileResult<RegularFile> open_regular_file(const std::filesystem::path& path, const FileRules& rules);

// The one log line for an entry that was not read: "Datei übersprungen: {path} ({reason})".
std::string skipped_file_line(const std::filesystem::path& path, const FileRefusal& refusal);

// The whole file. Files of /proc and /sys report a size of 0 (or a page);
// the read itself stops at the cap as well.
FileResult<std::string> read_regular_file(const std::filesystem::path& path, const FileRules& rules);

}  // namespace reelvane::platform
