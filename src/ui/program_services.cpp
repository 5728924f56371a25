#include "ui/program_services.hpp"

#include "app/clip_folder.hpp"
#include "app/media_workers.hpp"
#include "app/update_workers.hpp"
#include "base/threads.hpp"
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
#include "ui/pages/clip_view.hpp"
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

}  // namespace

UiServices program_ui_services(AppLink& link) {
    UiServices s;
    s.apply_settings = [&link](Settings next) { return link.actions.apply_settings(std::move(next)); };
    s.rename_clip = [&link](const std::string& path, std::string_view title) {
        return set_clip_meta(link.settings, path, title, FavChoice::keep, media_duration);
    };
    bind_library_services(s, link);
    bind_clip_view_services(s, link);
    s.all_games = [] { return reelvane::all_games(); };
    s.installed_games = [] { return scan_installed_games(); };
    s.account = [](Sender<UiMsg> tx, bool quiet) {
        start_detached([tx = std::move(tx), quiet] {
            cloud_account_thread(
                [&tx](Result<Account> account, bool q) { (void)tx.try_send(AccountReceived{std::move(account), q}); },
                quiet);
        });
    };
    s.remote_list = [](Sender<UiMsg> tx) {
        start_detached([tx = std::move(tx)] {
            cloud_list_thread([&tx](Result<std::vector<RemoteClip>> clips) { (void)tx.try_send(RemoteClips{std::move(clips)}); });
        });
    };
    s.remote_delete = [](Sender<UiMsg> tx, std::string id) {
        start_detached([tx = std::move(tx), id = std::move(id)] {
            cloud_delete_thread([&tx](Status result) { (void)tx.try_send(RemoteDeleted{std::move(result)}); }, id);
        });
    };
    s.audio_devices = [](Sender<UiMsg> tx) {
        start_detached([tx = std::move(tx)] {
            audio_devices_thread([&tx](AudioDeviceLists lists) {
                (void)tx.try_send(AudioDevices{std::move(lists.outputs), std::move(lists.inputs),
                                               std::move(lists.default_output), std::move(lists.default_input)});
                request_repaint();
            });
        });
    };
    s.camera_list = [](Sender<UiMsg> tx) { start_detached([tx = std::move(tx)] { camera_list_worker(tx); }); };
    s.hotkey_keys = window_key_source();
    s.hotkeys_need_x11_focus = [&actions = link.actions] { return actions.hotkeys_need_x11_focus(); };
    s.tray_icon_shown = [&actions = link.actions] { return actions.tray_icon_shown(); };
    s.quit_program = [&actions = link.actions] { actions.quit_program(); };
    s.play_save_sound = [](const Settings& settings) { reelvane::play_save_sound(settings); };
    s.show_overlay_notice = [](std::string title, std::string text, std::uint8_t kind, std::string position) {
        reelvane::show_overlay_notice(std::move(title), std::move(text), static_cast<NoticeKind>(kind),
                                      std::move(position));
    };
    s.update_check = [](Sender<UiMsg> tx, bool requested) {
        start_detached([tx = std::move(tx), requested] {
            update_check_thread([&tx](UpdateCheck check, bool r) { (void)tx.try_send(UpdateChecked{std::move(check), r}); },
                                requested);
        });
    };
    s.upload = [](Sender<UiMsg> tx, UploadJob job) {
        start_detached([tx = std::move(tx), job = std::move(job)] {
            cloud_upload_thread([&tx](Result<UploadResult> result) { (void)tx.try_send(Uploaded{std::move(result)}); },
                                job.path, job.title, job.game, job.progress);
        });
    };
    s.update_install = [&link](Sender<UiMsg> tx, TransferProgressShare progress) {
        start_detached([&link, tx = std::move(tx), progress = std::move(progress)] {
            install_update_thread([&tx](std::string text) { (void)tx.try_send(UpdateInstallFailed{std::move(text)}); },
                                  progress, link.update, link.actions);
        });
    };
    s.sound_import = [&link](Sender<UiMsg> tx, std::string path) {
        start_sound_import(SoundImportJob{std::move(tx), std::move(path)}, link.settings,
                           [&link](Settings next) { return link.actions.apply_settings(std::move(next)); });
    };
    s.file_dialog = [](FileDialogKind kind, std::uint64_t owner) {
        DialogSpec spec = dialog_spec(kind);
        return start_file_dialog(std::string(spec.title), std::move(spec.filter), spec.folder, owner);
    };
    return s;
}

}  // namespace reelvane::ui
