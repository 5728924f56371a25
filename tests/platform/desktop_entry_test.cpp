// The two escaping layers of Exec values, and what the file refuses to hold.

#include <gtest/gtest.h>

#include "platform/desktop_entry.hpp"

namespace reelvane::platform {
namespace {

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
        const auto file = format_desktop_entry(std::vector<DesktopEntryKey>{{"Exec", exec}});
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(*file, std::string("[Desktop Entry]\n") + c.line + "\n");
    }
}

TEST(DesktopEntryFile, StringEscapesAndRefusedValues) {
    EXPECT_EQ(escape_desktop_string("  two\tlines\nand\\ \r"), "\\s\\stwo\\tlines\\nand\\\\ \\r");
    const auto ok = format_desktop_entry(std::vector<DesktopEntryKey>{{"Type", "Application"}, {"Name", "Reelvane"}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, "[Desktop Entry]\nType=Application\nName=Reelvane\n");
    EXPECT_FALSE(format_desktop_entry(std::vector<DesktopEntryKey>{{"Path", "/a/\xff/b"}}).has_value());
    EXPECT_FALSE(format_desktop_entry(std::vector<DesktopEntryKey>{{"Path", std::string("/a/\x01/b")}}).has_value());
}

}  // namespace
}  // namespace reelvane::platform
