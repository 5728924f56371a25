#pragma once
// Dear ImGui without a window: a context of its own with the kit installed
// (real fonts through fontconfig, fake textures), frames driven by hand and
// a mouse the test moves. Nothing is rendered; the draw data is there to
// inspect after each frame.

#include <functional>
#include <memory>

#include <imgui.h>

#include "ui/kit/texture.hpp"

namespace reelvane::test {

// Textures that only count themselves.
struct FakeTextures : std::enable_shared_from_this<FakeTextures> {
    int made = 0;
    int alive = 0;
    ui::TextureMaker maker();
};

class HeadlessUi {
public:
    explicit HeadlessUi(ImVec2 display = {1280, 800}, float content_scale = 1.0f);
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame: a borderless full-size window "page" (padding 8) around fn.
    void frame(const std::function<void()>& fn);
    // One frame without that window: fn submits its own windows (the whole
    // window's update does).
    void bare_frame(const std::function<void()>& fn);
    // The same as the window presents it: passes of fn until one takes no
    // input (ui/frame_passes.hpp).
    void presented_frame(const std::function<void()>& fn);

    void move_mouse(ImVec2 pos);
    void mouse_down();
    void mouse_up();
    // Four frames: pointer there, button down, still down (a hand's click
    // lasts longer than a frame), button up.
    void click(ImVec2 pos, const std::function<void()>& fn);

    ImGuiContext* context() const { return context_; }
    ImDrawData* draw_data() const;
    // The draw list of the window of that name after the last frame, or null.
    ImDrawList* window_draw_list(const char* name) const;
    std::shared_ptr<FakeTextures> textures() const { return textures_; }

private:
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    std::shared_ptr<FakeTextures> textures_ = std::make_shared<FakeTextures>();
};

}  // namespace reelvane::test
