#pragma once
// Installing an update: the installer is downloaded into memory, its
// signature checked against the key of this build, written into our private
// update folder and started in silent update mode next to a splash copy of
// this program; then this process ends.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/folders.hpp"
#include "core/update_info.hpp"
#include "desktop/transfer_progress.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"

namespace reelvane {

// The installer's bytes. Per piece, progress gets (received, stated length
// or 0) and `changed` is called. At most kMaxUpdateBytes are accepted.
Result<std::string> download_update(const UpdateInfo& info, TransferProgress& progress,
                                    const platform::HttpClientOptions& http, const std::function<void()>& changed);

// A manifest's version text as part of a file name: every character but
// A-Z, a-z, 0-9, ".", "_", "+" and "-" becomes "_".
std::string sanitize_version_for_file_name(std::string_view version);

// $XDG_CACHE_HOME/Reelvane/update, mode 0700; an existing entry of that name
// counts only when it is our own folder and no symbolic link.
PathResult update_folder();

// Copies the running program file (/proc/self/exe, so also after it was
// replaced on disk) to target with mode 0700, through a temporary name.
Status copy_running_program(const std::filesystem::path& target);

// A child in a session of its own with no tie to our terminal or pipes, so
// it lives on after this process ends.
std::expected<platform::ChildProcess, std::string> start_detached_program(std::vector<std::string> argv);

// Calls into other modules that the installation makes.
class UpdateInstallCalls {
public:
    virtual ~UpdateInstallCalls() = default;
    // Stops the running recording and returns once it has stopped; before the download.
    virtual void stop_recorder() = 0;
    // Right before the process ends.
    virtual void tray_remove_icon() = 0;
};

}  // namespace reelvane
