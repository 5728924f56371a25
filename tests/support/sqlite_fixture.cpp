/*
 * Wraps SQLite connections in closing handles and turns failed calls into exceptions. write_sqlite
 * drops its connection once the script has run, while SqliteWriteLock keeps its own, and with it
 * the open transaction, for as long as it lives.
 */
#include "support/sqlite_fixture.hpp"

#include <stdexcept>
#include <string>

namespace reelvane::test {
namespace {

SqliteHandle open_db(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(file.c_str(), &raw);
    // Owned before rc is checked, because a failed open usually still returns a connection that
    // must be closed.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite3_open " + file.string() + ": " + sqlite3_errstr(rc));
    return db;
}

void exec(sqlite3* db, std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, since sqlite3_free releases the message.
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite3_exec: " + text);
    }
}

}  // namespace

void write_sqlite(const std::filesystem::path& file, std::string_view script) {
    std::filesystem::create_directories(file.parent_path());
    exec(open_db(file).get(), script);
}

SqliteWriteLock::SqliteWriteLock(const std::filesystem::path& file) : db_(open_db(file)) {
    // Never committed: closing the connection rolls it back and frees the lock.
    exec(db_.get(), "BEGIN EXCLUSIVE");
}

}  // namespace reelvane::test
