// Runs install_update_thread the way the window does, in a process of its
// own, with the test build's update values linked in (fixture key,
// TW_TEST_UPDATE_URL, TW_TEST_CA_BUNDLE). It records into DRIVER_OUT:
//   calls.txt   one line per call into another module
//   failed.txt  the failure reply and the installing flag afterwards
// The calls into other modules are recorded; no recording and no tray run here.
// Started as the splash copy ("--update-splash" pid version) it writes its
// arguments and its pid to splash.txt and then waits DRIVER_SPLASH_HOLD s,
// or with DRIVER_SPLASH_SHOW shows the program's card and writes "ended"
// once it has gone.
// DRIVER_PENDING_VERSION, _URL and _SIGFILE fill the pending update first;
// DRIVER_HOLD_LOCK makes the driver the running instance, as the program is
// when its window starts an update.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.hpp"
#include "app/update_workers.hpp"
#include "base/crash.hpp"
#include "base/env.hpp"
#include "base/threads.hpp"
#include "desktop/update_install.hpp"
#include "desktop/update_splash.hpp"

namespace fs = std::filesystem;
using namespace reelvane;

namespace {

void append(const fs::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
}

class RecordedCalls final : public UpdateInstallCalls {
public:
    RecordedCalls(fs::path out, const UpdateBoard& board) : out_(std::move(out)), board_(board) {}
    void stop_recorder() override {
        append(out_ / "calls.txt", std::string("stop_recorder installing=") + (board_.installing() ? "1" : "0"));
    }
    void tray_remove_icon() override { append(out_ / "calls.txt", "tray_remove_icon"); }

private:
    fs::path out_;
    const UpdateBoard& board_;
};

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    install_crash_hook();
    const std::vector<std::string> args(argv, argv + argc);
    const fs::path out = env_text("DRIVER_OUT").value_or(".");

    if (args.size() > 1 && args[1] == "--update-splash") {
        for (const auto& a : args) append(out / "splash.txt", a);
        append(out / "splash.txt", "pid=" + std::to_string(::getpid()));
        if (env_set("DRIVER_SPLASH_SHOW")) {
            run_update_splash_mode(args, 1);
            append(out / "splash.txt", "ended");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::seconds(env_u32("DRIVER_SPLASH_HOLD").value_or(0)));
        return 0;
    }

    if (env_set("DRIVER_HOLD_LOCK") && !single_instance()) {
        append(out / "failed.txt", "another instance holds the lock");
        return 4;
    }

    UpdateBoard board;
    if (auto version = env_text("DRIVER_PENDING_VERSION")) {
        board.set_pending(UpdateInfo{*version, "0.6.16", "", env_text("DRIVER_PENDING_URL").value_or(""),
                                     read_all(env_text("DRIVER_PENDING_SIGFILE").value_or(""))});
    }
    RecordedCalls calls(out, board);

    std::optional<std::string> failed;
    auto worker = start_thread("update-install", [&] {
        install_update_thread([&](std::string text) { failed = std::move(text); }, std::make_shared<TransferProgress>(),
                              board, calls);
    });
    worker.join();
    append(out / "failed.txt", failed.value_or("(no reply)"));
    append(out / "failed.txt", std::string("installing=") + (board.installing() ? "1" : "0"));
    return 3;
}
