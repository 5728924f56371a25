/*
 * Passes each service call on to the function a test supplied and otherwise produces a fixed or a
 * real answer. call_or makes that choice in one place; the methods only name the function, the
 * fallback and the arguments. refused and nothing build the two common fallbacks, an error with a
 * text and an empty action. The questions about monitors, quality levels, memory, mount points and
 * the update host fall back on real functions. Both ways run directly in the caller's thread.
 */
#include "support/fake_ui_services.hpp"

#include "app/auto_quality.hpp"
#include "platform/mountinfo.hpp"
#include "ui/pages/settings_page.hpp"

namespace reelvane::test {

namespace {

// The fake's function when the test gave one, else the answer without it.
template <typename Fn, typename Otherwise, typename... Args>
auto call_or(const Fn& fn, Otherwise otherwise, Args&&... args) {
    // An empty std::function tests false. Both returns must have exactly the same type, as the
    // auto return type is deduced from them; a fallback therefore has to spell out its Result or
    // optional instead of returning something convertible to it.
    if (fn) return fn(std::forward<Args>(args)...);
    // The arguments are not touched on this way. A std::move at the call is just a cast, so an
    // unused Sender or job stays in the method's parameter and ends with the call.
    return otherwise();
}

// Builds a fallback that fails with the given text. T is named by the caller, because the text
// alone cannot tell which Result is wanted. The lambda keeps the bare pointer, so text has to
// outlive it; the callers pass literals.
template <typename T>
auto refused(const char* text) {
    return [text] { return T(std::unexpected(std::string(text))); };
}

// A callable without a result, the counterpart to functions that return void.
auto nothing() {
    return [] {};
}

}  // namespace

Result<Settings> FakeUiServices::apply_settings(Settings next) {
    return call_or(f_.apply_settings, refused<Result<Settings>>("Einstellungen nicht verfügbar"), std::move(next));
}
Result<ClipInfo> FakeUiServices::rename_clip(const std::string& path, std::string_view title) {
    return call_or(f_.rename_clip, refused<Result<ClipInfo>>("Umbenennen nicht verfügbar"), path, title);
}
std::vector<GameInfo> FakeUiServices::all_games() {
    return call_or(f_.all_games, [] { return std::vector<GameInfo>{}; });
}
std::vector<InstalledGame> FakeUiServices::installed_games() {
    return call_or(f_.installed_games, [] { return std::vector<InstalledGame>{}; });
}
Status FakeUiServices::delete_clip(const std::string& path) {
    return call_or(f_.delete_clip, refused<Status>("Löschen nicht verfügbar"), path);
}
Result<ClipInfo> FakeUiServices::set_clip_favourite(const std::string& path, bool favourite) {
    return call_or(f_.set_clip_favourite, refused<Result<ClipInfo>>("Favorit nicht verfügbar"), path, favourite);
}
Result<ClipInfo> FakeUiServices::keep_clip(const std::string& path) {
    // This refusal reads as a missing clip, not as a missing module, so a test that matches the
    // text must expect other words here than from rename_clip.
    return call_or(f_.keep_clip, refused<Result<ClipInfo>>("Clip nicht gefunden"), path);
}
void FakeUiServices::show_in_folder(const std::string& path) { call_or(f_.show_in_folder, nothing(), path); }
void FakeUiServices::save_clip() { call_or(f_.save_clip, nothing()); }

void FakeUiServices::clip_scan(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan) {
    // Without a function no worker is started and no message is sent. A test that waits for the
    // result of such a call has to supply the function and send the message itself.
    call_or(f_.clip_scan, nothing(), workers, std::move(tx), scan);
}
void FakeUiServices::account(ThreadGroup& workers, Sender<UiMsg> tx, bool quiet) {
    call_or(f_.account, nothing(), workers, std::move(tx), quiet);
}
void FakeUiServices::remote_list(ThreadGroup& workers, Sender<UiMsg> tx) {
    call_or(f_.remote_list, nothing(), workers, std::move(tx));
}
void FakeUiServices::audio_devices(ThreadGroup& workers, Sender<UiMsg> tx) {
    call_or(f_.audio_devices, nothing(), workers, std::move(tx));
}
void FakeUiServices::camera_list(ThreadGroup& workers, Sender<UiMsg> tx) {
    call_or(f_.camera_list, nothing(), workers, std::move(tx));
}
void FakeUiServices::update_check(ThreadGroup& workers, Sender<UiMsg> tx, bool requested) {
    call_or(f_.update_check, nothing(), workers, std::move(tx), requested);
}
void FakeUiServices::upload(ThreadGroup& workers, Sender<UiMsg> tx, ui::UploadJob job) {
    call_or(f_.upload, nothing(), workers, std::move(tx), std::move(job));
}
void FakeUiServices::update_install(ThreadGroup& workers, Sender<UiMsg> tx, TransferProgressShare progress) {
    call_or(f_.update_install, nothing(), workers, std::move(tx), std::move(progress));
}
void FakeUiServices::remote_delete(ThreadGroup& workers, Sender<UiMsg> tx, std::string id) {
    call_or(f_.remote_delete, nothing(), workers, std::move(tx), std::move(id));
}
void FakeUiServices::start_waveform(ThreadGroup& workers, std::string path, std::uint64_t size) {
    call_or(f_.start_waveform, nothing(), workers, std::move(path), size);
}
void FakeUiServices::start_trim_export(TrimRequest request) {
    call_or(f_.start_trim_export, nothing(), std::move(request));
}
void FakeUiServices::sound_import(Sender<UiMsg> tx, std::string path) {
    call_or(f_.sound_import, nothing(), std::move(tx), std::move(path));
}

void FakeUiServices::play_save_sound(const Settings& settings) { call_or(f_.play_save_sound, nothing(), settings); }
void FakeUiServices::show_overlay_notice(std::string title, std::string text, std::uint8_t kind, std::string position) {
    call_or(f_.show_overlay_notice, nothing(), std::move(title), std::move(text), kind, std::move(position));
}
Receiver<FileDialogReply> FakeUiServices::file_dialog(ui::FileDialogKind kind, std::uint64_t owner_window) {
    // Without a dialog the reply end is dropped at once: no answer comes.
    return call_or(f_.file_dialog, [] { return make_channel<FileDialogReply>().second; }, kind, owner_window);
}
std::unique_ptr<ui::ClipPlayer> FakeUiServices::open_player(const std::string& path, double duration,
                                                            std::shared_ptr<ui::RepaintHandle> repaint) {
    // The fallback is a null pointer, which stands for no player; callers have to check it before
    // use.
    return call_or(f_.open_player, [] { return std::unique_ptr<ui::ClipPlayer>(); }, path, duration, std::move(repaint));
}
bool FakeUiServices::hotkeys_need_x11_focus() {
    return call_or(f_.hotkeys_need_x11_focus, [] { return false; });
}
bool FakeUiServices::tray_icon_shown() {
    // Without a function the tray icon counts as shown, while hotkeys_need_x11_focus answers no.
    return call_or(f_.tray_icon_shown, [] { return true; });
}
void FakeUiServices::quit_program() { call_or(f_.quit_program, nothing()); }

std::vector<video::MonitorInfo> FakeUiServices::monitors() {
    // Asks the machine the test runs on, so the result differs between hosts unless the test
    // supplies monitors.
    return call_or(f_.monitors, [] { return video::enumerate_monitors(); });
}
std::vector<QualityLevel> FakeUiServices::quality_levels(const Settings& settings) {
    // The qualified name is needed: inside this method a plain quality_levels would find the
    // member itself, not the free function. Capturing settings by reference is fine because
    // call_or runs the lambda before it returns.
    return call_or(f_.quality_levels, [&settings] { return reelvane::quality_levels(settings); }, settings);
}
std::uint64_t FakeUiServices::total_memory() {
    return call_or(f_.total_memory, [] { return ui::physical_memory_bytes(); });
}
void FakeUiServices::run_benchmark(const BenchmarkProgressRef& progress) {
    call_or(f_.run_benchmark, nothing(), progress);
}
PathResult FakeUiServices::clip_dir() {
    // The error is wrapped in PathResult explicitly, so that the lambda's type matches that of the
    // supplied function.
    return call_or(f_.clip_dir, [] { return PathResult(std::unexpected(std::string("Kein Clip-Ordner"))); });
}
std::optional<std::string> FakeUiServices::mount_point(const std::filesystem::path& folder) {
    return call_or(f_.mount_point, [&folder] { return platform::mount_point_of_folder(folder); }, folder);
}
void FakeUiServices::shell_open(std::string_view text) { call_or(f_.shell_open, nothing(), text); }
std::string FakeUiServices::update_host() {
    return call_or(f_.update_host, [] { return ui::update_server_host(); });
}

}  // namespace reelvane::test
