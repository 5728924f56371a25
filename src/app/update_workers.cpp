/*
 * Does the update work on background threads: a repeating check, a single check and the
 * installation. The checks pass their result on through the board, the event queue or a reply. An
 * installation takes its update from the board, or checks for one itself when the board is empty,
 * then downloads, verifies, stores and starts the installer. The installing flag goes up before
 * the download and comes down again only after a failure, because success ends the process.
 */
#include "app/update_workers.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/thread_group.hpp"
#include "base/ui_context.hpp"
#include "platform/atomic_file.hpp"
#include "base/log.hpp"
#include "desktop/update_check.hpp"
#include "desktop/install_paths.hpp"
#include "desktop/update_install.hpp"
#include "desktop/update_signature.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything up to the running installer; the caller ends the process.
Status install_update(TransferProgress& progress, UpdateBoard& board, UpdateInstallCalls& calls, bool& began) {
    // This is a copy, so the run stays with one update even if the check loop puts another on the
    // board meanwhile.
    auto pending = board.pending();
    if (!pending) {
        const auto check = check_for_update_blocking();
        if (std::holds_alternative<UpdateCheck::NoUpdate>(check.result))
            return std::unexpected(std::string("Kein Update verfügbar."));
        if (const auto* failed = std::get_if<UpdateCheck::Failed>(&check.result)) return std::unexpected(failed->text);
        pending = std::get<UpdateCheck::Available>(check.result).info;
    }
    const UpdateInfo& info = *pending;

    // From here on the supervisor starts no recording.
    board.set_installing(true);
    // Tells the caller that the flag is now its to clear; the returns above leave this false, so
    // they don't clear a flag this run never set.
    began = true;
    calls.stop_recorder();

    auto bytes = download_update(info, progress, update_http_client(), request_repaint);
    if (!bytes) return std::unexpected(bytes.error());
    // The check runs on the bytes in memory, before the write, so a download that fails it never
    // becomes an executable file.
    if (auto ok = verify_update_signature(*bytes, info.signature); !ok) return ok;

    auto folder = update_folder();
    if (!folder) return std::unexpected(fmt::format("Update nicht speicherbar: {}", folder.error()));
    const fs::path installer = *folder / fmt::format("Reelvane-{}-setup", sanitize_version_for_file_name(info.version));
    // Mode 0700 gives the owner alone access and includes the execute bit, which starting the file
    // directly needs.
    if (auto ok = write_file_atomic(installer, *bytes, 0700); !ok)
        return std::unexpected(fmt::format("Update nicht speicherbar: {}", ok.error()));
    bytes->clear();
    bytes->shrink_to_fit();

    log_line(fmt::format("Update auf {} wird installiert", info.version));

    // The splash is a nicety: without it the update still runs.
    std::optional<platform::ChildProcess> splash;
    const fs::path splash_copy = *folder / splash_copy_file_name(::getpid());
    if (copy_running_program(splash_copy)) {
        if (auto child = start_detached_program({splash_copy.string(), "--update-splash", std::to_string(::getpid()),
                                                 info.version}))
            splash = std::move(*child);
    }

    auto child = start_detached_program({installer.string(), "/S", "/UPDATE"});
    if (!child) {
        // The splash would wait for our end and then announce a finished
        // update that never started.
        if (splash) splash->stop(1000ms);
        return std::unexpected(fmt::format("Installer startet nicht: {}", child.error()));
    }
    child->release();
    // The splash is let go last: until the installer has started, the failure path above must
    // still be able to stop it.
    if (splash) splash->release();
    return {};
}

}  // namespace

void update_check_loop(std::stop_token stop, UpdateBoard& board, AppEvents& events, const TrayBalloonCall& tray_balloon) {
    // Lives across the rounds but only in memory, so a restarted program begins with no version
    // seen.
    std::optional<std::string> last_seen;
    if (!sleep_unless_stopped(stop, 20s)) return;
    do {
        const auto check = check_for_update_blocking();
        auto step = update_loop_step(last_seen, check, ui_present());
        if (step.pending) {
            // The board comes before the event, so whoever handles the event at once already finds
            // the update there.
            board.set_pending(std::move(step.pending));
            events.push(AppEvent::UpdateAvailable{});
        }
        if (step.balloon) tray_balloon(step.balloon->title, step.balloon->text);
    } while (sleep_unless_stopped(stop, 21600s));
}

void update_check_thread(const UpdateCheckedReply& reply, bool requested) {
    if (!requested) std::this_thread::sleep_for(3s);
    auto check = check_for_update_blocking();
    if (reply) reply(std::move(check), requested);
    request_repaint();
}

void install_update_thread(const UpdateInstallFailedReply& reply, TransferProgressShare progress, UpdateBoard& board,
                           UpdateInstallCalls& calls) {
    if (!progress) progress = std::make_shared<TransferProgress>();
    bool began = false;
    auto done = install_update(*progress, board, calls, began);
    if (done) {
        // _exit runs no destructors and no exit handlers, so the icon has to be removed by hand
        // first.
        calls.tray_remove_icon();
        // The installer waits for this process to end before it replaces the program.
        ::_exit(0);
    }
    // Without this, a failed installation would leave recording blocked until the program
    // restarts.
    if (began) board.set_installing(false);
    if (reply) reply(done.error());
    request_repaint();
}

}  // namespace reelvane
