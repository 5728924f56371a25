#include "platform/detached_process.hpp"

#include <chrono>
#include <memory>

#include "base/process_threads.hpp"
#include "base/threads.hpp"

namespace reelvane::platform {

Result<pid_t> start_detached_process(const SpawnOptions& options) {
    auto child = spawn_process(options);
    if (!child) return std::unexpected(child.error());
    const pid_t pid = child->pid();
    // The handle lives on the reaping thread; it is never destroyed while the
    // child runs, so the child is never killed on our account. Asked to stop
    // (the process ends), the thread gives the child up and ends: it lives on.
    auto owned = std::make_shared<ChildProcess>(std::move(*child));
    start_process_thread("kind-warten", [owned](std::stop_token stop) {
        while (!owned->wait_for(std::chrono::milliseconds(0))) {
            if (!sleep_unless_stopped(stop, std::chrono::milliseconds(200))) {
                (void)owned->release();
                return;
            }
        }
    });
    return pid;
}

}  // namespace reelvane::platform
