/*
 * Lets a test replace single services of the window without writing a class of its own. The test
 * fills in the members of UiServiceFakes it cares about and passes the struct to FakeUiServices,
 * which implements the window's service interface and keeps the struct. A call then looks for its
 * function in that struct at the moment it is made. Members left empty need no attention, as an
 * empty function selects the fallback.
 */
#pragma once
// The window's services for tests: each call goes to the function of the
// same name when the test gave one, else it answers as a program without
// that module would (nothing started, a refusal, an empty list). The
// settings page's questions about the machine are answered by the
// program's own functions unless the test gives its own.

#include <functional>
#include <memory>

#include "ui/state/ui_app.hpp"

namespace reelvane::test {

// A plain aggregate, so a test can name just the members it needs with designated initialisers, in
// the order declared here. The functions often capture objects of the test by reference; those
// must live as long as the fake that calls them.
struct UiServiceFakes {
    std::function<Result<Settings>(Settings)> apply_settings;
    std::function<Result<ClipInfo>(const std::string& path, std::string_view title)> rename_clip;
    std::function<std::vector<GameInfo>()> all_games;
    std::function<std::vector<InstalledGame>()> installed_games;
    std::function<Status(const std::string& path)> delete_clip;
    std::function<Result<ClipInfo>(const std::string& path, bool favourite)> set_clip_favourite;
    std::function<Result<ClipInfo>(const std::string& path)> keep_clip;
    std::function<void(const std::string& path)> show_in_folder;
    std::function<void()> save_clip;

    // These functions get the thread group and the sending end of the window's channel. They run
    // in the caller's thread: a fake can send its answer at once, or start a worker in the group
    // to answer later.
    std::function<void(ThreadGroup&, Sender<UiMsg>, std::uint64_t scan)> clip_scan;
    std::function<void(ThreadGroup&, Sender<UiMsg>, bool quiet)> account;
    std::function<void(ThreadGroup&, Sender<UiMsg>)> remote_list;
    std::function<void(ThreadGroup&, Sender<UiMsg>)> audio_devices;
    std::function<void(ThreadGroup&, Sender<UiMsg>)> camera_list;
    std::function<void(ThreadGroup&, Sender<UiMsg>, bool requested)> update_check;
    std::function<void(ThreadGroup&, Sender<UiMsg>, ui::UploadJob)> upload;
    std::function<void(ThreadGroup&, Sender<UiMsg>, TransferProgressShare)> update_install;
    std::function<void(ThreadGroup&, Sender<UiMsg>, std::string id)> remote_delete;
    // The next two get no Sender, so a fake that wants to report something has to reach its target
    // through its own captures.
    std::function<void(ThreadGroup&, std::string path, std::uint64_t size)> start_waveform;
    std::function<void(TrimRequest)> start_trim_export;
    std::function<void(Sender<UiMsg>, std::string path)> sound_import;

    std::function<void(const Settings&)> play_save_sound;
    std::function<void(std::string title, std::string text, std::uint8_t kind, std::string position)> show_overlay_notice;
    // The function returns the receiving end. A test can keep the sending end and so decide when,
    // and whether, the dialog answers.
    std::function<Receiver<FileDialogReply>(ui::FileDialogKind, std::uint64_t owner_window)> file_dialog;
    std::function<std::unique_ptr<ui::ClipPlayer>(const std::string& path, double duration,
                                                  std::shared_ptr<ui::RepaintHandle> repaint)>
        open_player;
    // An object instead of a function, and shared: the test can hold on to its own reference and
    // steer the key source while the window uses it.
    std::shared_ptr<ui::HotkeyKeySource> hotkey_keys;
    std::function<bool()> hotkeys_need_x11_focus;
    std::function<bool()> tray_icon_shown;
    std::function<void()> quit_program;

    // Supply these where a test must see the same values on every machine, since several of the
    // fallbacks ask the real one.
    std::function<std::vector<video::MonitorInfo>()> monitors;
    std::function<std::vector<QualityLevel>(const Settings&)> quality_levels;
    std::function<std::uint64_t()> total_memory;
    // Runs inside the call, so a function that blocks here also blocks the caller of the service.
    std::function<void(const BenchmarkProgressRef&)> run_benchmark;
    std::function<PathResult()> clip_dir;
    std::function<std::optional<std::string>(const std::filesystem::path&)> mount_point;
    std::function<void(std::string_view)> shell_open;
    std::function<std::string()> update_host;
};

// Holds no state besides the functions. It neither records calls nor locks anything; a test that
// counts calls does so in its own function, and one called from several threads has to guard its
// captures.
class FakeUiServices final : public ui::UiServices {
public:
    // The struct is moved in, so changing the test's own copy afterwards has no effect on the
    // fake.
    explicit FakeUiServices(UiServiceFakes fakes = {}) : f_(std::move(fakes)) {}

    Result<Settings> apply_settings(Settings next) override;
    Result<ClipInfo> rename_clip(const std::string& path, std::string_view title) override;
    std::vector<GameInfo> all_games() override;
    std::vector<InstalledGame> installed_games() override;
    Status delete_clip(const std::string& path) override;
    Result<ClipInfo> set_clip_favourite(const std::string& path, bool favourite) override;
    Result<ClipInfo> keep_clip(const std::string& path) override;
    void show_in_folder(const std::string& path) override;
    void save_clip() override;

    void clip_scan(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan) override;
    void account(ThreadGroup& workers, Sender<UiMsg> tx, bool quiet) override;
    void remote_list(ThreadGroup& workers, Sender<UiMsg> tx) override;
    void audio_devices(ThreadGroup& workers, Sender<UiMsg> tx) override;
    void camera_list(ThreadGroup& workers, Sender<UiMsg> tx) override;
    void update_check(ThreadGroup& workers, Sender<UiMsg> tx, bool requested) override;
    void upload(ThreadGroup& workers, Sender<UiMsg> tx, ui::UploadJob job) override;
    void update_install(ThreadGroup& workers, Sender<UiMsg> tx, TransferProgressShare progress) override;
    void remote_delete(ThreadGroup& workers, Sender<UiMsg> tx, std::string id) override;
    void start_waveform(ThreadGroup& workers, std::string path, std::uint64_t size) override;
    void start_trim_export(TrimRequest request) override;
    void sound_import(Sender<UiMsg> tx, std::string path) override;

    void play_save_sound(const Settings& settings) override;
    void show_overlay_notice(std::string title, std::string text, std::uint8_t kind, std::string position) override;
    Receiver<FileDialogReply> file_dialog(ui::FileDialogKind kind, std::uint64_t owner_window) override;
    std::unique_ptr<ui::ClipPlayer> open_player(const std::string& path, double duration,
                                                std::shared_ptr<ui::RepaintHandle> repaint) override;
    // Null when the test gave no key source. The pointer is borrowed from f_ and must not be used
    // after the fake is gone.
    ui::HotkeyKeySource* hotkey_keys() override { return f_.hotkey_keys.get(); }
    bool hotkeys_need_x11_focus() override;
    bool tray_icon_shown() override;
    void quit_program() override;

    std::vector<video::MonitorInfo> monitors() override;
    std::vector<QualityLevel> quality_levels(const Settings& settings) override;
    std::uint64_t total_memory() override;
    void run_benchmark(const BenchmarkProgressRef& progress) override;
    PathResult clip_dir() override;
    std::optional<std::string> mount_point(const std::filesystem::path& folder) override;
    void shell_open(std::string_view text) override;
    std::string update_host() override;

private:
    UiServiceFakes f_;
};

}  // namespace reelvane::test
