// The tray icon on a private session bus, with a small StatusNotifierWatcher
// and a notification daemon from tests/tools standing in for the desktop;
// menu clicks come in as a tray host sends them (gdbus).

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/desktop_driver.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<json> json_lines(const std::filesystem::path& file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

class TrayOnBus : public test::XSessionTest {
protected:
    // Checks for gdbus up front, so that a machine without it fails with a clear message instead
    // of at the first click.
    void SetUp() override {
        start_session({.x = true, .pulse = false, .dbus = true});
        auto found = test::require_program("gdbus");
        ASSERT_TRUE(found.has_value()) << found.error();
    }

    // A desktop service from tests/tools, running once its ready file exists.
    platform::ChildProcess start_service(const std::string& tool, const std::filesystem::path& record,
                                         std::vector<std::string> extra = {}) {
        // Derived from the record's name, so a second watcher with its own record also gets its
        // own ready file: watcher-2.jsonl leads to watcher-2.jsonl.ready.
        const auto ready = session_->root() / (record.filename().string() + ".ready");
        // A file left from an earlier start would end the wait below at once.
        std::filesystem::remove(ready);
        std::vector<std::string> argv = {test::tool_path(tool).string(), "--record", record.string(), "--ready", ready.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto child = session_->spawn(argv);
        // ASSERT cannot be used in a function that returns a value, so a failure is noted here and
        // an empty process handed back.
        EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
        EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(ready); }, 10s)) << tool << " did not start";
        return child ? std::move(*child) : platform::ChildProcess{};
    }

    // The driver is built only here because it needs the running session, and tests may have to
    // start services first. --tray is put in front of the test's own arguments.
    void start_driver(std::vector<std::string> args) {
        driver_.emplace(*session_, "tray");
        args.insert(args.begin(), "--tray");
        auto started = driver_->start(std::move(args));
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    // nth counts from 1. A timeout is not a failure here: it returns an empty optional, which the
    // caller has to check before use.
    std::optional<json> wait_for_item(const std::filesystem::path& record, std::size_t nth = 1) {
        std::optional<json> item;
        test::wait_until(
            [&] {
                const auto all = json_lines(record);
                if (all.size() < nth) return false;
                item = all[nth - 1];
                return true;
            },
            10s);
        return item;
    }

    // Waits for the reply and demands exit status 0, so it suits only calls that the program
    // survives long enough to answer.
    void gdbus_call(const std::string& dest, const std::string& path, const std::string& method,
                    std::vector<std::string> args) {
        std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = session_->run(argv, 20s);
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->exit_code, 0) << method << ": " << r->err;
    }
    // The arguments follow the menu protocol: item id, event name, a variant holding 0 in gdbus's
    // text form, and a timestamp.
    void menu_event(const std::string& service, int id) {
        gdbus_call(service, "/MenuBar", "com.canonical.dbusmenu.Event", {std::to_string(id), "clicked", "<0>", "0"});
    }

    // Counts lines that contain the text anywhere, so prefixes such as a time do not matter. A log
    // that does not exist yet counts as 0.
    std::size_t log_count(const std::string& line) const {
        std::ifstream in(session_->data_dir() / "recorder.log");
        std::size_t n = 0;
        for (std::string l; std::getline(in, l);)
            if (l.find(line) != std::string::npos) ++n;
        return n;
    }

    std::optional<test::DesktopDriver> driver_;
};

TEST_F(TrayOnBus, ItemShowsItsTitleAndMenuAndItsCommandsReachTheProgram) {
    const auto record = session_->root() / "watcher.jsonl";
    auto watcher = start_service("sni_watcher", record);
    start_driver({});
    const auto item = wait_for_item(record);
    ASSERT_TRUE(item.has_value()) << "the item never registered";
    // The watcher can record an error in place of the item's properties; dumping it tells more
    // than the missing fields would.
    ASSERT_FALSE(item->contains("error")) << item->dump();
    EXPECT_EQ((*item)["title"], "Reelvane");
    EXPECT_EQ((*item)["tooltip"], "Reelvane");
    EXPECT_EQ((*item)["status"], "Active");
    // The ids are not in display order: the separator is 4 and comes before the quit entry, 3.
    // Clicks below go by id, not by position.
    EXPECT_EQ((*item)["menu"], json::parse(R"([{"id":1,"label":"Reelvane öffnen"},{"id":2,"label":"Clip speichern"},
                                               {"id":4,"type":"separator"},{"id":3,"label":"Beenden"}])"));
    // Width, height and byte count of each icon at four bytes per pixel: 32 * 32 * 4 = 4096 and 64
    // * 64 * 4 = 16384.
    EXPECT_EQ((*item)["icons"], json::parse("[[32,32,4096],[64,64,16384]]"));
    const std::string service = (*item)["service"];

    menu_event(service, 2);
    EXPECT_TRUE(driver_->wait_for("save 0"));
    gdbus_call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"});
    EXPECT_TRUE(driver_->wait_for("command show"));
    menu_event(service, 1);
    // The activation already produced one such line, so the menu click has to be matched by the
    // second.
    EXPECT_TRUE(driver_->wait_for("command show", 2));
    menu_event(service, 4);  // the separator is no command
    // The separator's event leaves nothing to wait for. Comparing the whole list shows that it
    // added no line and that the others came in order.
    const auto shown = driver_->lines();
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end()),
              (std::vector<std::string>{"save 0", "show window", "command show", "show window", "command show"}));

    // A restarted watcher knows nothing of the item: it registers again.
    watcher.stop();
    // A fresh record file, so the registration with the old watcher cannot satisfy the wait.
    const auto second = session_->root() / "watcher-2.jsonl";
    auto again = start_service("sni_watcher", second);
    const auto re = wait_for_item(second);
    ASSERT_TRUE(re.has_value()) << "no registration with the new watcher";
    // The program keeps its bus name across the watcher's restart, so the earlier service string
    // stays valid for the quit click.
    EXPECT_EQ((*re)["service"], service);
    EXPECT_EQ((*re)["title"], "Reelvane");

    // Quit with the window open: asked to close, forced 3 s later by the watchdog.
    menu_event(service, 3);
    EXPECT_TRUE(driver_->wait_for("watchdog"));
    EXPECT_TRUE(driver_->wait_for("command quit"));
    const auto code = driver_->process().wait_for(15s);
    ASSERT_TRUE(code.has_value()) << "the watchdog did not end the process";
    EXPECT_EQ(*code, 0);
    // Even when the watchdog ends the process, the shutdown line is still written, and nothing
    // follows it.
    EXPECT_EQ(driver_->lines().back(), "shutdown");
}

// With no window to close, quitting needs neither the close request nor the watchdog, so shutdown
// is the only line. The click bypasses menu_event(), which would fail on the missing reply.
TEST_F(TrayOnBus, QuitWithTheWindowHiddenEndsAtOnce) {
    const auto record = session_->root() / "watcher.jsonl";
    auto watcher = start_service("sni_watcher", record);
    start_driver({"--hidden"});
    const auto item = wait_for_item(record);
    ASSERT_TRUE(item.has_value());
    // The reply never comes: the process ends inside the call.
    (void)session_->run({"gdbus", "call", "--session", "--dest", (*item)["service"], "--object-path", "/MenuBar",
                         "--method", "com.canonical.dbusmenu.Event", "3", "clicked", "<0>", "0"},
                        20s);
    const auto code = driver_->process().wait_for(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(driver_->lines(), std::vector<std::string>{"shutdown"});
}

// Takes the program through four states: no watcher, a watcher with a host, a watcher without one,
// and a host again. Only a change in whether the icon can be seen is reported, and the missing
// tray is logged a single time.
TEST_F(TrayOnBus, WithoutATrayTheProgramSaysSoOnceAndRegistersWhenOneAppears) {
    start_driver({"--tray-state"});
    const std::string line = "Tray-Symbol nicht sichtbar: kein StatusNotifierWatcher auf dem Sitzungsbus";
    ASSERT_TRUE(test::wait_until([&] { return log_count(line) == 1; }, 10s)) << "no log line about the missing tray";

    const auto record = session_->root() / "watcher.jsonl";
    auto watcher = start_service("sni_watcher", record);
    const auto item = wait_for_item(record);
    ASSERT_TRUE(item.has_value()) << "the item did not register with the late watcher";
    EXPECT_EQ((*item)["title"], "Reelvane");
    EXPECT_TRUE(driver_->wait_for("tray shown")) << "a watcher with a host shows the icon";
    watcher.stop();
    // Waiting for this before the next watcher starts keeps the two changes apart, so that both
    // are reported.
    EXPECT_TRUE(driver_->wait_for("tray not shown")) << "the watcher took the icon with it";
    auto again = start_service("sni_watcher", session_->root() / "watcher-2.jsonl", {"--no-host"});
    ASSERT_TRUE(wait_for_item(session_->root() / "watcher-2.jsonl").has_value());
    // Gives a wrongly repeated log line time to appear. The count then uses only the start of the
    // message, so a repeat with another reason would be caught too.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log_count("Tray-Symbol nicht sichtbar"), 1u);
    again.stop();
    auto third = start_service("sni_watcher", session_->root() / "watcher-3.jsonl");
    ASSERT_TRUE(wait_for_item(session_->root() / "watcher-3.jsonl").has_value());
    // The second occurrence is needed, as the first came from the first watcher. The watcher
    // without a host must not have added one.
    EXPECT_TRUE(driver_->wait_for("tray shown", 2)) << "a watcher with a host again";
    EXPECT_EQ(driver_->lines(), (std::vector<std::string>{"tray shown", "tray not shown", "tray shown"}))
        << "a watcher without a host shows nothing";
}

TEST_F(TrayOnBus, BalloonsAreNotificationsWithADefaultActionThatOpensTheWindow) {
    // Another client holds F9, so the driver's own registration has to fail. The line "grabbed"
    // must be read before the driver starts, or the driver could get the key first.
    auto grabber = session_->spawn({test::tool_path("key_grabber").string(), "F9"}, {}, platform::Stdio::pipe);
    ASSERT_TRUE(grabber.has_value()) << grabber.error();
    ASSERT_EQ(test::read_line(grabber->stdout_fd(), 10s), "grabbed");
    const auto notes = session_->root() / "notifications.jsonl";
    // With --click the server triggers the default action of what it receives, which is how the
    // warning leads to "command show" below.
    auto daemon = start_service("notification_server", notes, {"--click"});
    auto watcher = start_service("sni_watcher", session_->root() / "watcher.jsonl");
    start_driver({"--hotkeys", "F9", "", "Shift+F8", "--warn"});
    ASSERT_TRUE(driver_->wait_for("register error: F9 ist schon von einem anderen Programm belegt."));

    // The start-up's warning, 2 s after the failed registration.
    std::optional<json> warning;
    // The emptiness check comes before the index. The assignment yields the filled optional, which
    // is true, so the wait ends with the first notification stored.
    ASSERT_TRUE(test::wait_until([&] { return !json_lines(notes).empty() && (warning = json_lines(notes)[0]); }, 10s));
    EXPECT_EQ((*warning)["app"], "Reelvane");
    EXPECT_EQ((*warning)["summary"], "Tastenkürzel nicht aktiv");
    EXPECT_EQ((*warning)["body"], "F9 ist schon von einem anderen Programm belegt. Ändere es in den Einstellungen.");
    EXPECT_EQ((*warning)["actions"], json::parse(R"(["default","Reelvane öffnen"])"));
    EXPECT_TRUE(driver_->wait_for("command show")) << "the balloon's default action did not open the window";

    // Both texts exceed their limits: 80 characters are cut to 63 for the title and 300 to 255 for
    // the body. They are plain ASCII, so no cut can fall inside a character.
    const std::string long_text(300, 'x');
    driver_->command({"balloon", std::string(80, 'T'), long_text});
    ASSERT_TRUE(test::wait_until([&] { return json_lines(notes).size() == 2; }, 10s));
    const auto cut = json_lines(notes)[1];
    EXPECT_EQ(cut["summary"], std::string(63, 'T'));
    EXPECT_EQ(cut["body"], std::string(255, 'x'));
}

}  // namespace
}  // namespace reelvane
