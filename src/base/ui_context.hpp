#pragma once
// The window's side of the link between worker threads and the window. The
// window stores its context here while it exists (set_ui_context); any
// thread may then ask it for a new frame.

#include <memory>

namespace reelvane {

class UiContext {
public:
    virtual ~UiContext() = default;
    // Makes the window draw a new frame at once. Called from any thread,
    // possibly under the ui_context lock: it must be thread-safe, must not
    // block and must not ask for a frame again itself.
    virtual void request_repaint() = 0;
};

// Nothing while no window exists.
void request_repaint();
bool ui_present();
// The window stores its context when it is created and none when it closes.
void set_ui_context(std::shared_ptr<UiContext> context);

}  // namespace reelvane
