#pragma once
// The main window as other threads may see it: its X11 id while it exists,
// and whether it is shown (mapped or minimised) rather than hidden to the
// tray. Only the main thread writes them.

#include <atomic>
#include <cstdint>

namespace reelvane::ui {

// 0 while no window exists; set by the window's first frame, cleared when it closes.
inline std::atomic<std::uint64_t> MAIN_WINDOW_HANDLE{0};
// Kept by the window shell's loop; false while there is no window.
inline std::atomic<bool> MAIN_WINDOW_VISIBLE{false};

}  // namespace reelvane::ui
