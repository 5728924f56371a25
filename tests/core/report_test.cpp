// Parameters, report files and the debug notation of the diagnostic modes.

#include <gtest/gtest.h>

#include "core/report.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

TEST(ModeParameters, CountedFromTheSwitch) {
    // Index 0 is the program path, so the first switch stands at 1.
    const Arguments args = {"/p/Reelvane", "--games-test", "1234", "--rec-test=5"};
    ASSERT_EQ(find_switch(args, "--games-test"), 1u);
    EXPECT_FALSE(find_switch(args, "--rec-test").has_value());  // whole argument must match
    EXPECT_FALSE(find_switch(args, "--GAMES-TEST").has_value());
    // The offset counts from the switch: 1 + 1 is "1234". Below, 1 + 3 is index 4, one past the
    // last argument, and gives an empty text.
    EXPECT_EQ(arg_or_empty(args, 1, 1), "1234");
    EXPECT_EQ(arg_or_empty(args, 1, 3), "");
}

TEST(Report, JoinedWithoutFinalNewlineAndReplaced) {
    test::TempDir dir;
    const auto path = dir / "games.txt";
    write_report(path, {"eins", "zwei"});
    EXPECT_EQ(test::read_text(path), "eins\nzwei");
    // An empty list still writes, so the lines of an earlier report do not stay behind.
    write_report(path, {});
    EXPECT_EQ(test::read_text(path), "");
    write_report("", {"nirgends"});  // empty path: nothing, no crash
    // The parent folder is missing. It is not created, and the failure does not reach the caller
    // as an exception.
    write_report(dir / "fehlt" / "x.txt", {"x"});
    EXPECT_FALSE(std::filesystem::exists(dir / "fehlt"));
}

TEST(DebugNotation, OptionalsResultsTextsLists) {
    EXPECT_EQ(debug_optional(std::optional<std::string>("Counter-Strike 2")), "Some(\"Counter-Strike 2\")");
    EXPECT_EQ(debug_optional(std::optional<int>()), "None");
    EXPECT_EQ(debug_optional(std::optional<double>(12.5)), "Some(12.5)");
    // Backslashes and quotes each get a backslash in front, and the whole text is put in quotes.
    EXPECT_EQ(debug_text("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\"");
    EXPECT_EQ(debug_ok_empty(), "Ok(())");
    EXPECT_EQ(debug_err("kaputt"), "Err(\"kaputt\")");
    EXPECT_EQ(debug_list(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(debug_list(std::vector<std::string>{}), "[]");
}

}  // namespace
}  // namespace reelvane
