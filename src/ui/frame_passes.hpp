#pragma once
// One presented frame of the window. The toolkit reports a click while it
// draws the widget that was clicked, so whatever the click changes (the
// page, a highlight, a dialog) is drawn only by the toolkit's next pass.
// A frame whose input acted on the widgets is therefore drawn again before
// it is shown: the picture after an input already shows its effect.

#include <functional>

#include <imgui.h>

namespace reelvane::ui {

// The toolkit pass just begun (after ImGui::NewFrame) takes input that
// widgets act on: a button pressed or released, a wheel turn, a key pressed
// or released, a typed character.
bool pass_takes_input(const ImGuiIO& io);

// Passes at most per presented frame: a press and its release that arrived
// together are seen by two passes, the third draws their effect.
inline constexpr int kMaxFramePasses = 4;

// new_pass begins a toolkit pass (the backends' frame calls, then
// ImGui::NewFrame); body draws it. Passes follow each other until one takes
// no input; the last one ends with ImGui::Render(), the ones before with
// ImGui::EndFrame(). Returns the number of passes.
int run_presented_frame(const std::function<void()>& new_pass, const std::function<void()>& body);

}  // namespace reelvane::ui
