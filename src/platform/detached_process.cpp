#include "platform/detached_process.hpp"

#include <memory>

#include "base/threads.hpp"

namespace reelvane::platform {

Result<pid_t> start_detached_process(const SpawnOptions& options) {
    auto child = spawn_process(options);
    if (!child) return std::unexpected(child.error());
    const pid_t pid = child->pid();
    // The handle lives on the reaping thread; it is never destroyed while the
    // child runs, so the child is never killed on our account.
    auto owned = std::make_shared<ChildProcess>(std::move(*child));
    start_detached([owned] { owned->wait(); });
    return pid;
}

}  // namespace reelvane::platform
