#include "platform/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <memory>

namespace reelvane::platform {
namespace {

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbClose>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Counts the progress callbacks; a non-zero return interrupts the query.
struct StepBudget {
    long long left = 0;
};
constexpr int kStepsPerCallback = 1000;

int spend_steps(void* budget) {
    auto* b = static_cast<StepBudget*>(budget);
    b->left -= kStepsPerCallback;
    return b->left < 0 ? 1 : 0;
}

std::string db_error(sqlite3* db, int rc) {
    return db ? std::string(sqlite3_errmsg(db)) : std::string(sqlite3_errstr(rc));
}

}  // namespace

std::string sqlite_file_uri(const std::filesystem::path& file, std::string_view query) {
    std::string out = "file:";
    for (const unsigned char c : file.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) out.push_back(static_cast<char>(c));
        else out += fmt::format("%{:02X}", c);
    }
    if (!query.empty()) {
        out.push_back('?');
        out += query;
    }
    return out;
}

Result<std::vector<SqliteRow>> read_sqlite_rows(const std::filesystem::path& file, std::string_view select,
                                                const SqliteLimits& limits) {
    sqlite3* raw = nullptr;
    const std::string uri = sqlite_file_uri(file, "mode=ro&immutable=1");
    const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) return std::unexpected(db_error(db.get(), rc));
    // The file comes from another program: its schema may hold views or
    // triggers that call functions; none of that runs here.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    StepBudget budget{limits.max_steps};
    sqlite3_progress_handler(db.get(), kStepsPerCallback, spend_steps, &budget);

    sqlite3_stmt* raw_stmt = nullptr;
    int prc = sqlite3_prepare_v2(db.get(), select.data(), static_cast<int>(select.size()), &raw_stmt, nullptr);
    StmtPtr stmt(raw_stmt);
    if (prc != SQLITE_OK) return std::unexpected(db_error(db.get(), prc));
    if (!stmt) return std::unexpected(std::string("leere Abfrage"));
    if (!sqlite3_stmt_readonly(stmt.get())) return std::unexpected(std::string("Abfrage schreibt"));

    std::vector<SqliteRow> rows;
    const int columns = sqlite3_column_count(stmt.get());
    while (rows.size() < limits.max_rows) {
        const int step = sqlite3_step(stmt.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return std::unexpected(db_error(db.get(), step));
        SqliteRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), c));
            row.emplace_back(text ? std::string(text, std::min(size, limits.max_text_bytes)) : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace reelvane::platform
