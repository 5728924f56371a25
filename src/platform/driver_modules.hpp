#pragma once
// Graphics and video drivers that EGL and VA-API load at run time (the
// modules in a "dri" folder) stay loaded for the rest of the process.
// Without this the last eglTerminate or vaTerminate unloads them, and the
// recorder, which builds its device anew on every restart, would load the
// whole driver again each time. Mesa also keeps state of its one-time set-up
// that it cannot free when it is unloaded; a driver that stays mapped keeps
// that state attributable to it (the leak check's suppressions name it).

namespace reelvane::platform {

// Pins every driver module loaded so far; cheap to call again.
void keep_driver_modules_loaded() noexcept;

}  // namespace reelvane::platform
