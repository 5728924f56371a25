#pragma once
// The update workers: the background check loop, the window's check
// workers and the installation thread.

#include <functional>
#include <stop_token>
#include <string>

#include "app/app_events.hpp"
#include "app/update_board.hpp"

#include "desktop/transfer_progress.hpp"
#include "desktop/update_check.hpp"
#include "desktop/update_install.hpp"

namespace reelvane {

// The tray's balloon (the tray module provides it).
using TrayBalloonCall = std::function<void(const std::string& title, const std::string& text)>;

// First check 20 s after the start, then every 6 hours, until a stop is
// requested. A found update goes on the board and, while the window is
// open, to its event queue; the balloon tells the user once per version.
void update_check_loop(std::stop_token stop, UpdateBoard& board, AppEvents& events, const TrayBalloonCall& tray_balloon);

// Body of the window's check workers: the start-up check (requested false,
// after 3 s) and the check on request. The window's UpdateChecked reply
// wraps `reply`; a repaint request follows it.
using UpdateCheckedReply = std::function<void(UpdateCheck check, bool requested)>;
void update_check_thread(const UpdateCheckedReply& reply, bool requested);

// The window's UpdateInstallFailed reply wraps this; a repaint request follows.
using UpdateInstallFailedReply = std::function<void(std::string text)>;

// Worker body. On success the installer runs and this process has ended
// with exit code 0; on failure `reply` gets the text and the thread ends.
void install_update_thread(const UpdateInstallFailedReply& reply, TransferProgressShare progress, UpdateBoard& board,
                           UpdateInstallCalls& calls);

}  // namespace reelvane
