#include "base/ui_context.hpp"

#include "base/guarded.hpp"

namespace reelvane {
namespace {

Guarded<std::shared_ptr<UiContext>>& ui_context_slot() {
    // Never destroyed: detached threads ask for frames until the process ends.
    static auto* slot = new Guarded<std::shared_ptr<UiContext>>();
    return *slot;
}

}  // namespace

bool ui_present() { return static_cast<bool>(*ui_context_slot().lock()); }

void request_repaint() {
    auto context = ui_context_slot().lock();
    if (*context) (*context)->request_repaint();
}

void set_ui_context(std::shared_ptr<UiContext> context) { ui_context_slot().replace(std::move(context)); }

}  // namespace reelvane
