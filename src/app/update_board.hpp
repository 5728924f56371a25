#pragma once
// A found update and whether it is being installed. The update check and the
// installation write it; the window shows it, and no recording starts while
// an update installs.

#include <atomic>
#include <mutex>
#include <optional>

#include "core/update_info.hpp"

namespace reelvane {

class UpdateBoard {
public:
    std::optional<UpdateInfo> pending() const;
    void set_pending(std::optional<UpdateInfo> update);
    bool installing() const { return installing_.load(); }
    void set_installing(bool on) { installing_.store(on); }

private:
    mutable std::mutex mutex_;
    std::optional<UpdateInfo> pending_;
    std::atomic<bool> installing_{false};
};

}  // namespace reelvane
