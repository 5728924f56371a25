// The mode dispatch: order of the switches, exact matches only, and the
// uninstaller before the installer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatch.hpp"

namespace reelvane {
namespace {

// Every mode present; each records its switch and where it was found.
struct RecordingModes {
    std::vector<std::string> ran;
    ModeTable table;
    bool installer_wanted = false;

    // The lambdas capture this, so an instance must not be copied or moved: the copied table would
    // still record into the first object's ran. Each entry joins switch and index, such as
    // "--tone@2".
    RecordingModes() {
        for (const auto& row : kDiagnosticSwitches)
            table.*row.mode = [this, name = std::string(row.name)](const Arguments&, std::size_t at) {
                ran.push_back(name + "@" + std::to_string(at));
                // One mode returns a code other than 0, so a dispatcher that dropped the mode's
                // result would be noticed.
                return name == "--tone" ? 3 : 0;
            };
        table.run_uninstaller = [this](const Arguments&) { ran.push_back("uninstall"); };
        // Reads the flag when called, which lets a test set installer_wanted after construction.
        table.wants_installer = [this](const Arguments&) { return installer_wanted; };
        table.run_installer = [this](const Arguments&) {
            ran.push_back("install");
            return 7;
        };
    }
};

TEST(Dispatch, EachSwitchRunsItsOwnMode) {
    for (const auto& row : kDiagnosticSwitches) {
        SCOPED_TRACE(row.name);
        RecordingModes m;
        // The switch sits at index 2, behind the program name and a plain argument, so the
        // expected entry ends in "@2".
        EXPECT_EQ(dispatch_mode({"Reelvane", "x", std::string(row.name), "p"}, m.table), row.name == "--tone" ? 3 : 0);
        EXPECT_EQ(m.ran, std::vector<std::string>{std::string(row.name) + "@2"});
    }
}

TEST(Dispatch, Order) {
    // A code of nullopt means that no mode ran and the normal start follows. In the first case
    // --rec-test at index 2 beats --verify-sig at index 1: the order of the switches decides, not
    // their place on the command line.
    const struct {
        const char* name;
        Arguments args;
        bool installer;
        std::optional<int> code;
        std::vector<std::string> ran;
    } cases[] = {
        {"earlier switch wins, wherever it stands", {"R", "--verify-sig", "--rec-test"}, false, 0, {"--rec-test@2"}},
        {"bench before ui-shot", {"R", "--ui-shot", "--bench"}, false, 0, {"--bench@2"}},
        {"diagnostic before uninstall, its code", {"R", "--uninstall", "--tone"}, false, 3, {"--tone@2"}},
        {"uninstall before the installer", {"R", "--uninstall", "/S"}, true, 0, {"uninstall"}},
        {"installer gives its own code", {"R", "/S"}, true, 7, {"install"}},
        {"letter case counts", {"R", "--REC-TEST", "--Uninstall"}, false, std::nullopt, {}},
        {"more text after a switch", {"R", "--rec-test=5", "--bench5"}, false, std::nullopt, {}},
        {"the program path takes part", {"--bench"}, false, 0, {"--bench@0"}},
        {"nothing: a normal start", {"R", "--autostart"}, false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so ran holds only what this command line started.
        RecordingModes m;
        m.installer_wanted = c.installer;
        EXPECT_EQ(dispatch_mode(c.args, m.table), c.code);
        EXPECT_EQ(m.ran, c.ran);
    }
}

TEST(Dispatch, AMissingModeIsNotMatched) {
    RecordingModes m;
    // Assigning nullptr empties the entry, which stands for a mode that is not there.
    m.table.rec_test = nullptr;
    m.table.wants_installer = nullptr;
    // --rec-test at index 1 has no mode and is passed over; the search goes on to --verify-sig at
    // index 2, whose mode returns 0.
    EXPECT_EQ(dispatch_mode({"R", "--rec-test", "--verify-sig"}, m.table), 0);
    EXPECT_EQ(m.ran, std::vector<std::string>{"--verify-sig@2"});
    m.ran.clear();
    EXPECT_EQ(dispatch_mode({"R", "--rec-test", "/S"}, m.table), std::nullopt) << "no installer: a normal start";
    EXPECT_TRUE(m.ran.empty());
}

}  // namespace
}  // namespace reelvane
