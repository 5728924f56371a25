// Test helper: the normal start with a main window that never closes, as a
// hung window would. Only the quit watchdog can end this process.

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/native_engine.hpp"
#include "app/single_instance.hpp"
#include "base/crash.hpp"

namespace {

class HungWindow final : public reelvane::MainWindow {
public:
    void run(reelvane::AppLink&) override {
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    void show() override {}
    bool hidden() override { return false; }
    void pump_messages(std::chrono::milliseconds) override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace reelvane;
    install_crash_hook();
    const Arguments args(argv, argv + argc);
    install_quit_signal_handlers();
    if (!single_instance()) return 0;
    NativeRecorderEngine engine;
    ProgramStartupDesk startup;
    ProgramSaveDesk save;
    ProgramApplyDesk apply;
    ProgramAutoQualityDesk auto_quality(engine);
    ProgramSupervisorEnv supervisor;
    HungWindow window;
    App app(args, AppDesks{.startup = startup,
                           .save = save,
                           .apply = apply,
                           .auto_quality = auto_quality,
                           .supervisor = supervisor,
                           .engine = engine,
                           .window = window});
    return app.run();
}
