#include "ui/program_services.hpp"

#include "app/clip_folder.hpp"
#include "app/media_workers.hpp"
#include "app/update_workers.hpp"
#include "core/clip_files.hpp"
#include "desktop/cloud.hpp"
#include "desktop/cloud_upload.hpp"
#include "desktop/hotkeys.hpp"
#include "desktop/overlay_notice.hpp"
#include "desktop/sounds.hpp"
#include "desktop/tray.hpp"
#include "desktop/update_check.hpp"
#include "desktop/update_install.hpp"
#include "games/catalogue.hpp"
#include "media/media_probe.hpp"
#include "recorder/audio_source.hpp"
#include "ui/library_services.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clip_view.hpp"
#include "ui/pages/settings_page.hpp"
#include "app/auto_quality.hpp"
#include "platform/mountinfo.hpp"
#include "video/monitors.hpp"
#include "ui/pages/hotkey_capture.hpp"
#include "video/facecam.hpp"

namespace reelvane::ui {

namespace {

struct DialogSpec {
    std::string_view title;
    std::optional<FileFilter> filter;
    bool folder;
};

DialogSpec dialog_spec(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::Video:
            return {"Video teilen", FileFilter{"Video", {"mp4", "mkv", "webm", "mov"}}, false};
        case FileDialogKind::Sound:
            return {"Clip-Sound wählen",
                    FileFilter{"Sound", {"mp3", "wav", "ogg", "m4a", "aac", "flac", "opus", "wma", "mp4", "webm"}}, false};
        case FileDialogKind::Folder:
            break;
    }
    return {"Speicherort für Clips", std::nullopt, true};
}

// Every call goes to the program's modules; the workers run in the app's group.
class ProgramUiServices final : public UiServices {
public:
    explicit ProgramUiServices(AppLink& link) : link_(link), keys_(window_key_source()) {}

    Result<Settings> apply_settings(Settings next) override { return link_.actions.apply_settings(std::move(next)); }
    Result<ClipInfo> rename_clip(const std::string& path, std::string_view title) override {
        return set_clip_meta(link_.settings, path, title, FavChoice::keep, media_duration);
    }
    std::vector<GameInfo> all_games() override { return reelvane::all_games(); }
    std::vector<InstalledGame> installed_games() override { return scan_installed_games(); }

    Status delete_clip(const std::string& path) override { return reelvane::delete_clip(link_.settings, path); }
    Result<ClipInfo> set_clip_favourite(const std::string& path, bool favourite) override {
        return set_clip_meta(link_.settings, path, std::nullopt, favourite ? FavChoice::on : FavChoice::off,
                             media_duration);
    }
    Result<ClipInfo> keep_clip(const std::string& path) override {
        return reelvane::keep_clip(link_.settings, path, media_duration);
    }
    void show_in_folder(const std::string& path) override { reelvane::show_in_folder(path); }
    void save_clip() override { link_.actions.save_clip(); }

    void clip_scan(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan) override {
        start_clip_scan_worker(workers, std::move(tx), scan, current_clip_dir(link_.settings));
    }
    void account(ThreadGroup& workers, Sender<UiMsg> tx, bool quiet) override {
        workers.start("konto", [tx = std::move(tx), quiet](std::stop_token) {
            cloud_account_thread(
                [&tx](Result<Account> account, bool q) { (void)tx.try_send(AccountReceived{std::move(account), q}); },
                quiet);
        });
    }
    void remote_list(ThreadGroup& workers, Sender<UiMsg> tx) override {
        workers.start("cloud-liste", [tx = std::move(tx)](std::stop_token) {
            cloud_list_thread([&tx](Result<std::vector<RemoteClip>> clips) { (void)tx.try_send(RemoteClips{std::move(clips)}); });
        });
    }
    void remote_delete(ThreadGroup& workers, Sender<UiMsg> tx, std::string id) override {
        workers.start("cloud-loeschen", [tx = std::move(tx), id = std::move(id)](std::stop_token) {
            cloud_delete_thread([&tx](Status result) { (void)tx.try_send(RemoteDeleted{std::move(result)}); }, id);
        });
    }
    void audio_devices(ThreadGroup& workers, Sender<UiMsg> tx) override {
        workers.start("tongeraete", [tx = std::move(tx)](std::stop_token) {
            audio_devices_thread([&tx](AudioDeviceLists lists) {
                (void)tx.try_send(AudioDevices{std::move(lists.outputs), std::move(lists.inputs),
                                               std::move(lists.default_output), std::move(lists.default_input)});
                request_repaint();
            });
        });
    }
    void camera_list(ThreadGroup& workers, Sender<UiMsg> tx) override {
        workers.start("kameras", [tx = std::move(tx)](std::stop_token) { camera_list_worker(tx); });
    }
    void update_check(ThreadGroup& workers, Sender<UiMsg> tx, bool requested) override {
        workers.start("update-suche", [tx = std::move(tx), requested](std::stop_token) {
            update_check_thread([&tx](UpdateCheck check, bool r) { (void)tx.try_send(UpdateChecked{std::move(check), r}); },
                                requested);
        });
    }
    void upload(ThreadGroup& workers, Sender<UiMsg> tx, UploadJob job) override {
        workers.start("hochladen", [tx = std::move(tx), job = std::move(job)](std::stop_token) {
            cloud_upload_thread([&tx](Result<UploadResult> result) { (void)tx.try_send(Uploaded{std::move(result)}); },
                                job.path, job.title, job.game, job.progress);
        });
    }
    void update_install(ThreadGroup& workers, Sender<UiMsg> tx, TransferProgressShare progress) override {
        workers.start("update-install", [&link = link_, tx = std::move(tx), progress = std::move(progress)](std::stop_token) {
            install_update_thread([&tx](std::string text) { (void)tx.try_send(UpdateInstallFailed{std::move(text)}); },
                                  progress, link.update, link.actions);
        });
    }
    void start_waveform(ThreadGroup& workers, std::string path, std::uint64_t size) override {
        start_waveform_worker(workers, std::move(path), size);
    }
    void start_trim_export(TrimRequest request) override {
        reelvane::start_trim_export(link_.settings, std::move(request));
    }
    void sound_import(Sender<UiMsg> tx, std::string path) override {
        start_sound_import(SoundImportJob{std::move(tx), std::move(path)}, link_.settings,
                           [&link = link_](Settings next) { return link.actions.apply_settings(std::move(next)); });
    }

    void play_save_sound(const Settings& settings) override { reelvane::play_save_sound(settings); }
    void show_overlay_notice(std::string title, std::string text, std::uint8_t kind, std::string position) override {
        reelvane::show_overlay_notice(std::move(title), std::move(text), static_cast<NoticeKind>(kind),
                                      std::move(position));
    }
    Receiver<FileDialogReply> file_dialog(FileDialogKind kind, std::uint64_t owner_window) override {
        DialogSpec spec = dialog_spec(kind);
        return start_file_dialog(std::string(spec.title), std::move(spec.filter), spec.folder, owner_window);
    }
    std::unique_ptr<ClipPlayer> open_player(const std::string& path, double duration,
                                            std::shared_ptr<RepaintHandle> repaint) override {
        return open_program_player(path, duration, std::move(repaint));
    }
    HotkeyKeySource* hotkey_keys() override { return keys_.get(); }
    bool hotkeys_need_x11_focus() override { return link_.actions.hotkeys_need_x11_focus(); }
    bool tray_icon_shown() override { return link_.actions.tray_icon_shown(); }
    void quit_program() override { link_.actions.quit_program(); }

    std::vector<video::MonitorInfo> monitors() override { return video::enumerate_monitors(); }
    std::vector<QualityLevel> quality_levels(const Settings& settings) override {
        return reelvane::quality_levels(settings);
    }
    std::uint64_t total_memory() override { return physical_memory_bytes(); }
    void run_benchmark(const BenchmarkProgressRef& progress) override { link_.actions.run_benchmark(progress); }
    PathResult clip_dir() override { return current_clip_dir(link_.settings); }
    std::optional<std::string> mount_point(const std::filesystem::path& folder) override {
        return platform::mount_point_of_folder(folder);
    }
    void shell_open(std::string_view text) override { reelvane::shell_open(text); }
    std::string update_host() override { return update_server_host(); }

private:
    AppLink& link_;
    std::shared_ptr<HotkeyKeySource> keys_;
};

}  // namespace

std::unique_ptr<UiServices> program_ui_services(AppLink& link) { return std::make_unique<ProgramUiServices>(link); }

}  // namespace reelvane::ui
