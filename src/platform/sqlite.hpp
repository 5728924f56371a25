#pragma once
// Reading other programs' SQLite databases. The file is opened read-only
// and immutable (no lock is taken, no journal is replayed, nothing is
// created beside it), the schema is not trusted, and every read is bounded.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// One result row; a NULL column is none. Texts are as stored (not checked for UTF-8).
using SqliteRow = std::vector<std::optional<std::string>>;

struct SqliteLimits {
    std::size_t max_rows = 4096;
    std::size_t max_text_bytes = 64 * 1024;   // longer values are cut to this
    long long max_steps = 50'000'000;         // virtual-machine steps before the query is abandoned
};

// The rows of one SELECT. Failure (no database, a corrupt file, a missing
// table or column, the step budget spent) is the library's reason.
Result<std::vector<SqliteRow>> read_sqlite_rows(const std::filesystem::path& file, std::string_view select,
                                                const SqliteLimits& limits = {});

// "file:" URI of a path with every byte outside the unreserved set and "/"
// percent-encoded, so "?", "#" and "%" in folder names stay part of the path.
std::string sqlite_file_uri(const std::filesystem::path& file, std::string_view query);

}  // namespace reelvane::platform
