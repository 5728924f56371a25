#include "ui/state/intents_settings.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "desktop/overlay_notice.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

void edit_setting(UiApp& app, const EditSetting& e) {
    if (app.edit_settings(e.edit) && e.stored_toast)
        app.show_toast_detail(e.stored_toast->title, e.stored_toast->detail, false, "check");
}

void start_benchmark(UiApp& app) {
    auto progress = std::make_shared<BenchmarkProgress>();
    progress->state.lock()->status = "Startet …";
    app.benchmark = progress;
    app.workers().start("leistungstest", [progress, &services = app.services()](std::stop_token) {
        settings_benchmark_body(progress, services);
    });
}

void set_save_sound_volume(UiApp& app, std::uint32_t percent) {
    if (app.edit_settings([percent](Settings& x) { x.sound_volume = percent; }))
        app.settings_page.sound_volume_pressed_change = true;
}

void preview_save_feedback(UiApp& app, const PreviewSaveFeedback& f) {
    // The sound plays once at the end of the press or drag that changed the
    // volume, also when that end itself moved nothing.
    const bool volume_done = f.volume_released && std::exchange(app.settings_page.sound_volume_pressed_change, false);
    UiServices& services = app.services();
    if (f.notice) {
        const Settings now = app.core().settings.snapshot();
        services.play_save_sound(now);
        services.show_overlay_notice(f.notice->title, f.notice->text, static_cast<std::uint8_t>(NoticeKind::success),
                                     now.overlay_pos);
    } else if (f.sound || volume_done) {
        services.play_save_sound(app.core().settings.snapshot());
    }
}

void connect_cloud(UiApp& app, const ConnectCloud& c) {
    if (!app.edit_settings(c.store)) return;
    app.connecting = true;
    app.cloud_error.clear();
    app.start_account(false);
    // The button was drawn before its click: the next frame shows "Verbinde …".
    app.window().request_repaint_after(std::chrono::nanoseconds(0));
}

struct Apply {
    UiApp& app;
    void operator()(const SelectSettingsSection& s) const { app.settings_section = s.section; }
    void operator()(const EditSetting& e) const { edit_setting(app, e); }
    void operator()(const StartBenchmark&) const { start_benchmark(app); }
    void operator()(const ReloadAudioDevices&) const {
        app.services().audio_devices(app.workers(), app.ui_tx);
        app.show_toast("Geräteliste wird aktualisiert", "", false);
    }
    void operator()(const SetSaveSoundVolume& v) const { set_save_sound_volume(app, v.percent); }
    void operator()(const PreviewSaveFeedback& f) const { preview_save_feedback(app, f); }
    void operator()(const ChooseFile& f) const { app.open_file_dialog(f.kind); }
    void operator()(const OpenClipFolder& o) const { app.services().shell_open(o.path); }
    void operator()(const CheckForUpdates&) const {
        app.update_status = "Suche nach Updates …";
        app.services().update_check(app.workers(), app.ui_tx, true);
    }
    void operator()(const ShowPendingUpdate&) const {
        app.update_dialog = UpdateDialogState{.progress = std::make_shared<TransferProgress>()};
    }
    void operator()(const StartHotkeyCapture& h) const {
        app.hotkey_capture = h.row;
        app.hotkey_armed = false;
    }
    void operator()(const ListCameras&) const {
        // The camera list is asked for once per window; its answer fills the list.
        if (app.cameras) return;
        app.cameras.emplace();
        app.services().camera_list(app.workers(), app.ui_tx);
    }
    void operator()(const ConnectCloud& c) const { connect_cloud(app, c); }
};

}  // namespace

void apply_settings_intent(UiApp& app, const SettingsIntent& intent) { std::visit(Apply{app}, intent); }

void run_benchmark_marking_finished(const BenchmarkProgressRef& progress, const std::function<void()>& run) {
    struct MarkFinished {
        const BenchmarkProgressRef& progress;
        ~MarkFinished() { progress->state.lock()->finished = true; }
    } finished{progress};
    run();
}

void settings_benchmark_body(const BenchmarkProgressRef& progress, UiServices& services) {
    run_benchmark_marking_finished(progress, [&] { services.run_benchmark(progress); });
}

}  // namespace reelvane::ui
