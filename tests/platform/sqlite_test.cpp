// Reading another program's SQLite database: read-only and immutable (a
// held write lock does not stall it, nothing is created beside the file),
// bounded in rows, text size and work, and failures as the library's reason.

#include "platform/sqlite.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::platform {
namespace {

namespace fs = std::filesystem;

class SqliteRead : public ::testing::Test {
protected:
    // tmp must stay declared before db: members are initialised in order of declaration, and db is
    // built from tmp.
    test::TempDir tmp{"reelvane-sqlite"};
    // A folder name that a plain "file:" URI would cut at "?" or "#".
    fs::path db = tmp / "odd ?#% folder/games.db";

    // The rows cover a NULL and a long text: hex(zeroblob(100)) gives 200 characters, all '0'.
    void SetUp() override {
        test::write_sqlite(db,
                           "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, dir TEXT);"
                           "INSERT INTO games VALUES (1, 'Celeste', '/games/celeste'), (2, 'Hades', NULL),"
                           " (3, 'Long', hex(zeroblob(100)));");
    }
    // Lists everything beside the database, so a journal or other side file left by a read would
    // show up.
    std::vector<fs::path> folder_entries() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(db.parent_path())) out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(SqliteRead, RowsWithNullsAndTheTextCap) {
    const auto rows = read_sqlite_rows(db, "SELECT name, dir FROM games ORDER BY id",
                                       SqliteLimits{.max_rows = 10, .max_text_bytes = 16, .max_steps = 1'000'000});
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0], (SqliteRow{"Celeste", "/games/celeste"}));
    // An SQL NULL arrives as nullopt, distinct from an empty text.
    EXPECT_EQ((*rows)[1], (SqliteRow{"Hades", std::nullopt}));
    // The 200 characters are cut to the cap of 16; the row is kept and the read does not fail.
    EXPECT_EQ((*rows)[2][1], std::string(16, '0'));

    // Reaching the row limit is no error either: the first two of three rows come back.
    const auto two = read_sqlite_rows(db, "SELECT id FROM games ORDER BY id", SqliteLimits{.max_rows = 2});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{"games.db"});
}

TEST_F(SqliteRead, HeldWriteLockNeitherStallsNorChangesTheFile) {
    // The lock is held until the test ends, so the whole read runs under it.
    test::SqliteWriteLock lock(db);
    const auto rows = read_sqlite_rows(db, "SELECT name FROM games ORDER BY id");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->size(), 3u);
}

TEST_F(SqliteRead, FailuresGiveTheReason) {
    const fs::path corrupt = tmp / "corrupt.db";
    {
        std::ofstream out(corrupt, std::ios::binary);
        // The first 16 bytes are a valid SQLite signature, so checking that alone would not reveal
        // the damage. The block around the stream closes it, which writes the bytes out before the
        // file is read.
        out << "SQLite format 3" << '\0' << std::string(4000, '\xff');
    }
    const fs::path truncated = tmp / "truncated.db";
    fs::copy_file(db, truncated);
    // 1000 bytes keep the 100-byte database header but not all the pages of the schema and the
    // table.
    fs::resize_file(truncated, 1000);
    const struct {
        const char* name;
        fs::path file;
        const char* select;
    } cases[] = {
        {"no such file", tmp / "missing.db", "SELECT 1 FROM games"},
        {"not a database", corrupt, "SELECT name FROM games"},
        {"cut short", truncated, "SELECT name FROM games"},
        {"missing column", db, "SELECT installed FROM games"},
        {"a write", db, "DELETE FROM games"},
        // An endless query is stopped by the step budget.
        {"endless", db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The budget of 5 million steps is what ends the recursive query, which has no end of its
        // own.
        const auto rows = read_sqlite_rows(c.file, c.select, SqliteLimits{.max_steps = 5'000'000});
        ASSERT_FALSE(rows);
        EXPECT_FALSE(rows.error().empty());
    }
    // SQLite's default way of opening creates a missing file, so this shows that the reader does
    // not.
    EXPECT_FALSE(fs::exists(tmp / "missing.db"));
    // The count comes back as text although it is a number in SQL. It is still 3 after the DELETE
    // case ran on this same file.
    EXPECT_EQ(read_sqlite_rows(db, "SELECT count(*) FROM games")->at(0)[0], "3");  // the write did nothing
}

TEST(SqliteUri, EscapesEverythingButPlainPathCharacters) {
    EXPECT_EQ(sqlite_file_uri("/a/b-c_d.e~/f.db", "mode=ro"), "file:/a/b-c_d.e~/f.db?mode=ro");
    // Escaping works on UTF-8 bytes, so "ä" becomes the two escapes %C3%A4. Without parameters no
    // "?" is added.
    EXPECT_EQ(sqlite_file_uri("/x ?#%/ä.db", ""), "file:/x%20%3F%23%25/%C3%A4.db");
}

}  // namespace
}  // namespace reelvane::platform
