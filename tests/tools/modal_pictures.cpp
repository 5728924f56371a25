// A test program: draws the share panel in each of its states and the
// update dialog in each of its phases with the window's own toolkit set-up
// (GLFW, OpenGL 3.3, the style kit, premultiplied blending) over the
// window's clear colour, and writes one PNG per picture.
//
//   modal_pictures OUT_DIR
//
// The clock stands still, so the rate texts and the sliding segment are
// the same in every run. Writes "share-0.png" … "share-3.png",
// "share-1-half.png", "update-0.png", "update-0-notes.png", "update-1.png",
// "update-2.png", "update-3.png"; exits 0 when all are written.

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/atomic_file.hpp"
#include "core/version.hpp"
#include "platform/glfw_window.hpp"
#include "ui/kit/kit.hpp"
#include "ui/pages/pages.hpp"
#include "ui/state/repaint.hpp"
#include "ui/shot_walk.hpp"
#include "ui/state/ui_app.hpp"
#include "../support/core_parts.hpp"
#include "../support/fake_ui_services.hpp"

namespace {

namespace fs = std::filesystem;
using namespace reelvane;
using namespace reelvane::ui;
using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 800;

// The window as the app may ask things of it; nothing here is needed for a picture.
class PictureShell final : public ShellFrame {
public:
    std::uint64_t native_window() const override { return 0; }
    bool close_requested() const override { return false; }
    void cancel_close() override {}
    void close() override {}
    bool is_visible() const override { return true; }
    bool is_minimized() const override { return false; }
    bool is_maximized() const override { return false; }
    void set_visible(bool) override {}
    void set_minimized(bool) override {}
    void set_maximized(bool) override {}
    void focus() override {}
    WindowRect window_rect() const override { return {0, 0, kWidth, kHeight}; }
    void place(const WindowRect&, bool) override {}
    std::vector<WindowRect> monitors() const override { return {{0, 0, kWidth, kHeight}}; }
    void request_repaint_after(std::chrono::nanoseconds) override {}
    void copy_text(std::string_view) override {}
};

void set_premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

Screenshot read_back() {
    Screenshot shot{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
    const std::size_t row = std::size_t(kWidth) * 4;
    std::vector<std::uint8_t> flipped(shot.rgba.size());
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(shot.rgba.begin() + std::ptrdiff_t(y * row), row, flipped.begin() + std::ptrdiff_t((kHeight - 1 - y) * row));
    shot.rgba = std::move(flipped);
    for (std::size_t i = 3; i < shot.rgba.size(); i += 4) shot.rgba[i] = 255;
    return shot;
}

// A few frames, so the toolkit has settled its windows; the last is kept.
bool draw(platform::GlfwWindow& window, UiApp& app, const fs::path& file) {
    Screenshot shot;
    for (int frame = 0; frame < 3; ++frame) {
        platform::glfw_poll_events();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {static_cast<float>(kWidth), static_cast<float>(kHeight)};
        io.DisplayFramebufferScale = {1, 1};
        io.MousePos = {-FLT_MAX, -FLT_MAX};
        ImGui::NewFrame();
        ImGui::GetBackgroundDrawList()->AddCallback(set_premultiplied_blend, nullptr);
        modal_layer(app);
        apply_intents(app, app.intents);
        ImGui::Render();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(UiApp::kClearColor[0], UiApp::kClearColor[1], UiApp::kClearColor[2], UiApp::kClearColor[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        if (frame == 2) shot = read_back();
        window.swap_buffers();
    }
    const auto png = encode_png_pixels(shot);
    if (!png) return false;
    return write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())).has_value();
}

ShareState share_in(ShareState::Stage stage, UiClock::time_point now) {
    ShareState s;
    s.title = "Sprung über die Schlucht";
    s.game = "Minecraft";
    s.game_id = "minecraft";
    s.path = "/clips/Sprung 2026-06-01 10-00-00.mp4";
    s.started = now - 4s;
    s.progress = std::make_shared<TransferProgress>();
    s.stage = stage;
    return s;
}

int run(const fs::path& out) {
    if (auto ok = platform::glfw_start(); !ok) {
        std::fprintf(stderr, "GLFW: %s\n", ok.error().c_str());
        return 1;
    }
    platform::GlfwWindowSpec spec;
    spec.title = "modal_pictures";
    spec.class_name = "modal_pictures";
    spec.width = kWidth;
    spec.height = kHeight;
    spec.resizable = false;
    spec.decorated = false;
    spec.focus_on_show = false;
    spec.vsync = false;
    auto window = platform::GlfwWindow::create(spec);
    if (!window) {
        std::fprintf(stderr, "window: %s\n", window.error().c_str());
        return 1;
    }
    (*window)->show();

    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL((*window)->handle(), false);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        std::fprintf(stderr, "OpenGL 3.3 does not load\n");
        return 1;
    }
    install_kit({1.0f, gl_texture_maker()});

    bool ok = true;
    {
        PictureShell shell;
        const UiClock::time_point now{std::chrono::hours(1000)};
        auto repaint = std::make_shared<RepaintHandle>([] {});
        test::CoreParts core;
        UiApp app(CreationContext{shell, repaint, {}, [now] { return now; }}, core.link(), std::make_unique<test::FakeUiServices>());
        app.account = Account{"mia", 5368709120, 10737418240};
        const auto picture = [&](const char* name) { ok = draw(**window, app, out / name) && ok; };

        using S = ShareState::Stage;
        app.share = share_in(S::Ready, now);
        picture("share-0.png");
        app.share = share_in(S::Uploading, now);
        picture("share-1.png");
        app.share->progress->store(std::uint64_t{24} << 20, std::uint64_t{48} << 20);
        picture("share-1-half.png");
        app.share = share_in(S::Done, now);
        app.share->link = "https://clips.example.org/v/7f3a9c2e5b1d4e6f8a0b2c4d6e8f0a1b3c5d7e9f";
        picture("share-2.png");
        app.share = share_in(S::Failed, now);
        app.share->error = "Server nicht erreichbar – Adresse prüfen.";
        picture("share-3.png");
        app.share.reset();

        using U = UpdateDialogState::Stage;
        const auto dialog = [&](U stage) {
            return UpdateDialogState{stage, {}, now - std::chrono::milliseconds(714), std::make_shared<TransferProgress>()};
        };
        core.update.set_pending(UpdateInfo{"9.9.9", PROGRAM_VERSION, "", "https://dl.example/r", "c2ln"});
        app.update_dialog = dialog(U::Notice);
        picture("update-0.png");
        core.update.set_pending(
            UpdateInfo{"9.9.9", PROGRAM_VERSION, "Schneller speichern\nMehr", "https://dl.example/r", "c2ln"});
        picture("update-0-notes.png");
        core.update.set_pending(UpdateInfo{"9.9.9", PROGRAM_VERSION, "", "https://dl.example/r", "c2ln"});
        app.update_dialog = dialog(U::Downloading);
        app.update_dialog->progress->store(std::uint64_t{12} << 20, std::uint64_t{30} << 20);
        picture("update-1.png");
        app.update_dialog = dialog(U::Installing);
        picture("update-2.png");
        app.update_dialog = dialog(U::Failed);
        app.update_dialog->error = "Die Update-Datei ist nicht korrekt signiert – wird nicht installiert.";
        picture("update-3.png");
        app.update_dialog.reset();
        repaint->close();
    }
    release_kit_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    window->reset();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: modal_pictures OUT_DIR\n");
        return 2;
    }
    return run(argv[1]);
}
