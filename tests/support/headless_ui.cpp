/*
 * Runs Dear ImGui frame by frame for tests, with textures that are nothing but numbered entries in
 * a shared count. The constructor builds a context, and the frame and draw-data calls make it
 * current again first, because ImGui keeps its current context in a global. Mouse calls only
 * change the input state, which the next frame picks up. Draw data is there to read once a frame
 * has been rendered.
 */
#include "support/headless_ui.hpp"

#include <imgui_internal.h>

#include "ui/frame_passes.hpp"
#include "ui/kit/kit.hpp"

namespace reelvane::test {
namespace {

class FakeTexture final : public ui::OwnedTexture {
public:
    // Holding the owner keeps the counters valid for textures that outlive the HeadlessUi.
    FakeTexture(std::shared_ptr<FakeTextures> owner, int id, int w, int h) : owner_(std::move(owner)), id_(id), w_(w), h_(h) {
        ++owner_->alive;
    }
    ~FakeTexture() override { --owner_->alive; }
    ui::TextureRef ref() const override {
        return {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)), w_, h_};
    }

private:
    std::shared_ptr<FakeTextures> owner_;
    int id_, w_, h_;
};

}  // namespace

ui::TextureMaker FakeTextures::maker() {
    // shared_from_this needs the object to be owned by a shared_ptr already. Counting comes first,
    // so the first texture gets id 1001, clear of the font atlas's 1.
    return [self = shared_from_this()](const ui::TextureImage& image) -> std::unique_ptr<ui::OwnedTexture> {
        ++self->made;
        return std::make_unique<FakeTexture>(self, 1000 + self->made, image.width, image.height);
    };
}

HeadlessUi::HeadlessUi(ImVec2 display, float content_scale) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DisplayFramebufferScale = {content_scale, content_scale};
    // Time advances by this fixed step and not by the clock, so the four frames of a click span
    // about 67 ms.
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = {-1, -1};
    ui::install_kit({content_scale, textures_->maker()});
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
}

HeadlessUi::~HeadlessUi() {
    ImGui::SetCurrentContext(context_);
    ImGui::DestroyContext(context_);
    // The earlier context must still exist here, so nested instances have to end in reverse order.
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
}

void HeadlessUi::frame(const std::function<void()>& fn) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already read the padding; popping it now keeps it off windows that fn opens
    // itself.
    ImGui::PopStyleVar();
    fn();
    ImGui::End();
    ImGui::Render();
}

void HeadlessUi::bare_frame(const std::function<void()>& fn) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    fn();
    ImGui::Render();
}

void HeadlessUi::presented_frame(const std::function<void()>& fn) {
    ImGui::SetCurrentContext(context_);
    ui::run_presented_frame([] { ImGui::NewFrame(); }, fn);
}

void HeadlessUi::move_mouse(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
void HeadlessUi::mouse_down() { ImGui::GetIO().MouseDown[0] = true; }
void HeadlessUi::mouse_up() { ImGui::GetIO().MouseDown[0] = false; }

void HeadlessUi::click(ImVec2 pos, const std::function<void()>& fn) {
    // The first frame lets the item under the pointer become hovered before the press. fn runs
    // four times in all, so anything it counts or appends happens four times.
    move_mouse(pos);
    frame(fn);
    mouse_down();
    frame(fn);
    frame(fn);
    mouse_up();
    frame(fn);
}

ImDrawData* HeadlessUi::draw_data() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetDrawData();
}

ImDrawList* HeadlessUi::window_draw_list(const char* name) const {
    ImGui::SetCurrentContext(context_);
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? w->DrawList : nullptr;
}

}  // namespace reelvane::test
