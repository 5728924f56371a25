/*
 * Draws toolkit passes until one begins without input or the limit is reached, then renders that
 * last pass alone.
 */
#include "ui/frame_passes.hpp"

#include <iterator>

namespace reelvane::ui {

bool pass_takes_input(const ImGuiIO& io) {
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
        if (io.MouseClicked[b] || io.MouseReleased[b]) return true;
    if (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f) return true;
    if (!io.InputQueueCharacters.empty()) return true;
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
        const bool pressed = io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f;
        // A previous duration of 0 or more means the key was down in the pass before.
        const bool released = !io.KeysDown[k] && io.KeysDownDurationPrev[k] >= 0.0f;
        if (pressed || released) return true;
    }
    return false;
}

int run_presented_frame(const std::function<void()>& new_pass, const std::function<void()>& body) {
    int passes = 0;
    while (true) {
        new_pass();
        ++passes;
        // Read before body runs, so the answer describes the input this pass began with.
        const bool acted = pass_takes_input(ImGui::GetIO());
        body();
        if (!acted || passes >= kMaxFramePasses) break;
        ImGui::EndFrame();
    }
    ImGui::Render();
    return passes;
}

}  // namespace reelvane::ui
