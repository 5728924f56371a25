// The two escaping layers of Exec values, what the file refuses to hold,
// and reading entries back (ours and other programs').

#include <gtest/gtest.h>

#include "platform/desktop_entry.hpp"

namespace reelvane::platform {
namespace {

// Each case is checked after both layers. Quoting comes first: a backslash, dollar, backtick or
// double quote inside quotes gets a backslash in front. Writing the file then doubles each
// backslash, so the single one in /a\b/R becomes two in exec and four in the line. A percent sign
// is doubled by the first layer only. A program path with a percent sign moves behind env, except
// when it also holds an equals sign, because env would take such a path for a variable assignment.
TEST(DesktopExec, QuotesTheProgramAndEscapesInsideQuotes) {
    const struct {
        const char* name;
        std::vector<std::string> argv;
        const char* exec;  // before the string escapes
        const char* line;  // as written to the file
    } cases[] = {
        {"plain", {"/opt/Reelvane", "--autostart"}, "\"/opt/Reelvane\" --autostart", "Exec=\"/opt/Reelvane\" --autostart"},
        {"blanks", {"/home/mia/my apps/Reelvane"}, "\"/home/mia/my apps/Reelvane\"", "Exec=\"/home/mia/my apps/Reelvane\""},
        {"dollar and backtick", {"/a/$(x)`y`/R"}, "\"/a/\\$(x)\\`y\\`/R\"", "Exec=\"/a/\\\\$(x)\\\\`y\\\\`/R\""},
        {"double quote", {"/a/\"q\"/R"}, "\"/a/\\\"q\\\"/R\"", "Exec=\"/a/\\\\\"q\\\\\"/R\""},
        {"backslash: four in the file", {"/a\\b/R"}, "\"/a\\\\b/R\"", "Exec=\"/a\\\\\\\\b/R\""},
        {"percent in an argument", {"/opt/R", "50%"}, "\"/opt/R\" 50%%", "Exec=\"/opt/R\" 50%%"},
        {"percent in the program goes behind env", {"/h/100%/R", "--autostart"}, "env \"/h/100%%/R\" --autostart",
         "Exec=env \"/h/100%%/R\" --autostart"},
        {"percent and equals: no env", {"/h/a=100%/R"}, "\"/h/a=100%%/R\"", "Exec=\"/h/a=100%%/R\""},
        {"argument with a blank", {"/opt/R", "a b"}, "\"/opt/R\" \"a b\"", "Exec=\"/opt/R\" \"a b\""},
        {"empty argument", {"/opt/R", ""}, "\"/opt/R\" \"\"", "Exec=\"/opt/R\" \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exec = desktop_exec_line(c.argv);
        EXPECT_EQ(exec, c.exec);
        // Takes the quoted value as it came from the first layer; the string escapes are added
        // here, so a caller must not apply them beforehand.
        const auto file = format_desktop_entry(std::vector<DesktopEntryKey>{{"Exec", exec}});
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(*file, std::string("[Desktop Entry]\n") + c.line + "\n");
    }
}

TEST(DesktopEntryFile, StringEscapesAndRefusedValues) {
    // Only leading blanks become \s. The blank before the carriage return stays as it is, while
    // tab, line feed, carriage return and backslash are escaped wherever they stand.
    EXPECT_EQ(escape_desktop_string("  two\tlines\nand\\ \r"), "\\s\\stwo\\tlines\\nand\\\\ \\r");
    const auto ok = format_desktop_entry(std::vector<DesktopEntryKey>{{"Type", "Application"}, {"Name", "Reelvane"}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, "[Desktop Entry]\nType=Application\nName=Reelvane\n");
    // A lone 0xff byte is not valid UTF-8, and the control byte 0x01 in the next check is refused
    // too. In both cases the whole entry fails, not just the one key.
    EXPECT_FALSE(format_desktop_entry(std::vector<DesktopEntryKey>{{"Path", "/a/\xff/b"}}).has_value());
    EXPECT_FALSE(format_desktop_entry(std::vector<DesktopEntryKey>{{"Path", std::string("/a/\x01/b")}}).has_value());
}

// Runs the writer and the reader against each other: quoting, then string escapes, then
// parse_desktop_entry undoes the escapes and split_desktop_exec undoes the quoting and the doubled
// percent signs. A change to one side must be matched on the other.
TEST(DesktopEntryRead, WhatTheWriterWroteComesBack) {
    const std::vector<std::vector<std::string>> commands = {
        {"/opt/Reelvane", "--autostart"},
        {"/home/mia/my apps/Reelvane", "a b", ""},
        {"/a/$(x)`y`/R", "\"q\"", "back\\slash"},
        {"/h/100%/R", "50%"},
        {"/h/a=100%/R"},
        {"/opt/R", "tab\there", "  lead"},
    };
    for (const auto& argv : commands) {
        SCOPED_TRACE(argv[0]);
        // The leading blanks of Name survive only because they are written as \s, since the reader
        // drops plain blanks around the equals sign.
        const std::vector<DesktopEntryKey> keys{{"Name", "  Rée\tvane"}, {"Exec", desktop_exec_line(argv)}};
        const auto file = format_desktop_entry(keys);
        ASSERT_TRUE(file.has_value());
        const auto read = parse_desktop_entry(*file);
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_EQ(read->size(), 2u);
        EXPECT_EQ(desktop_entry_value(*read, "Name"), "  Rée\tvane");
        auto split = split_desktop_exec(*desktop_entry_value(*read, "Exec"));
        ASSERT_TRUE(split.has_value()) << split.error();
        // Of these commands only /h/100%/R gets env in front. The writer added that word, so it is
        // taken off before comparing with the original argv.
        if (split->front() == "env") split->erase(split->begin());
        EXPECT_EQ(*split, argv);
    }
}

TEST(DesktopEntryRead, OtherProgramsEntries) {
    // Covers what foreign files may contain: a comment before the group, a CRLF line end, blanks
    // around the equals sign and a repeated key, where the first one wins. Name[de] is a key of
    // its own and does not replace Name. The Exec of the action group must not leak into the
    // result.
    const auto keys = parse_desktop_entry(
        "# made by a launcher\n"
        "[Desktop Entry]\r\n"
        "Type = Application\n"
        "Name=Hades\n"
        "Name[de]=Hades DE\n"
        "Exec=steam steam://rungameid/1145360\n"
        "Categories=Game;\n"
        "Name=second Name is ignored\n"
        "\n"
        "[Desktop Action Play]\n"
        "Exec=not this one\n");
    ASSERT_TRUE(keys.has_value()) << keys.error();
    EXPECT_EQ(desktop_entry_value(*keys, "Type"), "Application");
    EXPECT_EQ(desktop_entry_value(*keys, "Name"), "Hades");
    EXPECT_EQ(desktop_entry_value(*keys, "Name[de]"), "Hades DE");
    EXPECT_EQ(desktop_entry_value(*keys, "Exec"), "steam steam://rungameid/1145360");
    EXPECT_FALSE(desktop_entry_value(*keys, "Icon"));

    const struct {
        const char* name;
        const char* text;
    } refused[] = {
        {"no entry group", "[Desktop Action X]\nName=x\n"},
        {"key before any group", "Name=x\n[Desktop Entry]\n"},
        {"line without =", "[Desktop Entry]\nName x\n"},
        {"unclosed group", "[Desktop Entry\nName=x\n"},
        {"not UTF-8", "[Desktop Entry]\nName=\xff\n"},
        {"empty", ""},
    };
    // Each text fails as a whole, without a partial list of keys, and must come with a non-empty
    // error text. An empty text counts as having no entry group, not as an entry without keys.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto r = parse_desktop_entry(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().empty());
    }
}

// Field codes are filled with nothing. An argument that is only %U disappears, while --file=%f
// keeps its other text and stays as "--file=". A doubled percent sign becomes one, so 100%% gives
// 100%. Runs of blanks separate once, but a quoted empty string is a real argument. Single quotes
// also group, and double quotes inside them stay literal. A line of blanks is no error and gives
// an empty list, so a caller must check before taking the first element.
TEST(DesktopEntryRead, ExecArgumentsAsTheDesktopStartsThem) {
    const struct {
        const char* exec;
        std::vector<std::string> want;
    } cases[] = {
        {"env LUTRIS_SKIP_INIT=1 lutris lutris:rungameid/12", {"env", "LUTRIS_SKIP_INIT=1", "lutris", "lutris:rungameid/12"}},
        {"/usr/games/foo %U", {"/usr/games/foo"}},
        {"foo --file=%f %% 100%%", {"foo", "--file=", "%", "100%"}},
        {"\"/opt/My Game/run\" \"\"   -x", {"/opt/My Game/run", "", "-x"}},
        {"sh -c 'cd \"/a b\" && ./go'", {"sh", "-c", "cd \"/a b\" && ./go"}},
        {"a\\ b \"q\\\"uote\"", {"a b", "q\"uote"}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto args = split_desktop_exec(c.exec);
        ASSERT_TRUE(args.has_value()) << args.error();
        EXPECT_EQ(*args, c.want);
    }
    EXPECT_FALSE(split_desktop_exec("\"/opt/unclosed").has_value());
    // The apostrophe opens a quoted part that never closes, so this fails like the unclosed double
    // quote above.
    EXPECT_FALSE(split_desktop_exec("it's").has_value());
}

}  // namespace
}  // namespace reelvane::platform
