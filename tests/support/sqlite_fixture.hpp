#pragma once
// SQLite databases for fixtures, made with the library itself, and a second
// connection that holds a database's write lock as a running program would.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace reelvane::test {

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteClose>;

// Creates the database (and its folder) and runs the SQL script in it; throws on failure.
void write_sqlite(const std::filesystem::path& file, std::string_view script);

// Holds an exclusive transaction on the database until destroyed.
class SqliteWriteLock {
public:
    explicit SqliteWriteLock(const std::filesystem::path& file);

private:
    SqliteHandle db_;
};

}  // namespace reelvane::test
