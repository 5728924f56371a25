#pragma once
// The window's application object: one per opening of the window, built on
// the main thread when the window is created and dropped when it closes.
// It owns what the pages show and edit between frames (copies of the core's
// state, the dialogs, the toast, the player, the reply channel of the
// workers) and the small operations the pages call.
//
// Pages read the copies here, never the core's locks. Slow work goes to a
// worker of the app's own thread group that answers with one UiMsg on
// `ui_tx`; the app stops and joins its workers before it goes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_link.hpp"
#include "base/folders.hpp"
#include "base/thread_group.hpp"
#include "video/monitors.hpp"
#include "app/media_workers.hpp"
#include "core/benchmark_progress.hpp"
#include "base/channel.hpp"
#include "core/clip_info.hpp"
#include "base/errors.hpp"
#include "core/game_info.hpp"
#include "core/recorder_status.hpp"
#include "ui/state/screenshot_request.hpp"
#include "core/settings.hpp"
#include "app/ui_msg.hpp"
#include "desktop/shell.hpp"
#include "desktop/transfer_progress.hpp"
#include "games/installed.hpp"
#include "ui/state/close_rules.hpp"
#include "ui/state/intents.hpp"
#include "ui/state/repaint.hpp"
#include "ui/state/settings_page_state.hpp"
#include "ui/state/shell_frame.hpp"
#include "ui/kit/texture.hpp"
#include "ui/kit/thumbnail_cache.hpp"

namespace reelvane::ui {

using UiClock = std::chrono::steady_clock;

enum class Page : std::uint8_t { Clips = 0, Clip = 1, Record = 2, Shared = 3, Profiles = 4, Settings = 5 };

enum class SettingsSection : std::uint8_t {
    Recording = 0,  // "Aufnahme"
    Sound = 1,      // "Ton"
    Feedback = 2,   // "Rückmeldung"
    Hotkeys = 3,    // "Tastenkürzel"
    InClip = 4,     // "Im Clip"
    Cloud = 5,      // "Cloud"
    General = 6,    // "Allgemein"
};

// The window's single notice, drawn for 3.1 s; a new one replaces it.
struct Toast {
    std::string title;
    std::string detail;
    UiClock::time_point shown_at;
    std::string icon;  // "check", "alert", "bolt" or "link"
    bool is_error = false;
};

enum class FileDialogKind : std::uint8_t { Video = 0, Sound = 1, Folder = 2 };

// The clip player as the window drives it; the player module implements it.
class ClipPlayer {
public:
    virtual ~ClipPlayer() = default;
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    virtual double position() const = 0;  // seconds
    virtual double duration() const = 0;  // seconds, as the player knows it
    virtual void set_volume(std::uint32_t percent) = 0;
    // Takes the newest decoded picture into the window's texture.
    virtual void update_texture() = 0;
    // Playing rather than paused or at its end.
    virtual bool playing() const { return false; }
    virtual void play() = 0;
    virtual void pause() = 0;
    // The clip has played to its end since the last seek.
    virtual bool ended() const = 0;
    virtual bool muted() const = 0;
    virtual void set_muted(bool muted) = 0;
    // The newest picture's texture; none before the first picture.
    virtual std::optional<TextureRef> picture() const = 0;
};

// The share panel of one clip or file.
struct ShareState {
    enum class Stage : std::uint8_t { Ready = 0, Uploading = 1, Done = 2, Failed = 3 };
    std::string title;
    std::string game;
    std::string game_id;
    std::string path;
    std::string link;
    std::string error;
    std::optional<std::string> thumbnail;
    UiClock::time_point started;
    TransferProgressShare progress;
    Stage stage = Stage::Ready;
};

struct UpdateDialogState {
    enum class Stage : std::uint8_t { Notice = 0, Downloading = 1, Installing = 2, Failed = 3 };
    Stage stage = Stage::Notice;
    std::string error;
    UiClock::time_point started;  // of the running attempt
    TransferProgressShare progress;
};

// What the share panel hands its upload worker.
struct UploadJob {
    std::string path;
    std::string title;  // as sent: trimmed, never empty
    std::string game;
    TransferProgressShare progress;  // the worker is its only writer
};

struct ClipContextMenu {
    std::string path;
    float x = 0;  // points
    float y = 0;
};

struct RenameDialog {
    std::string path;
    std::string title;
};

// The clip library between frames: its search, sort, game chip and
// selection, the open clip menu, and whether the search field is to take
// the focus.
struct LibraryPageState {
    std::string search;
    std::uint32_t sort = 0;
    std::optional<std::string> game_filter;  // none: all; "fav": favourites; else a game id
    std::set<std::string> selected;
    bool select_mode = false;
    std::optional<ClipContextMenu> context_menu;
    bool search_focus = false;  // the library focuses its search field once
};

// The clip view between frames: the chosen part of the clip, its title as
// being edited, the player's volume and whether the cut is being written.
struct ClipPageState {
    double trim_start = 0;
    double trim_end = 0;
    std::string title_edit;
    std::uint32_t volume = 100;
    bool trimming = false;
};

// The game-profiles page between frames: its search text and the profile
// being edited (none: Standard).
struct ProfilesPageState {
    std::string search;
    std::optional<std::string> selected;
};

// Full screen remembers the window as it was.
struct SavedWindow {
    WindowRect rect;
    std::optional<bool> zoomed;  // none: nothing remembered
};

class HotkeyKeySource;

// Everything the window reaches outside itself. The program's modules
// implement it (ui/program_services.hpp); tests give a fake. The app holds
// one for its whole life and is its only caller.
class UiServices {
public:
    virtual ~UiServices() = default;

    virtual Result<Settings> apply_settings(Settings next) = 0;
    // set_clip_meta with a new title, the favourite kept.
    virtual Result<ClipInfo> rename_clip(const std::string& path, std::string_view title) = 0;
    virtual std::vector<GameInfo> all_games() = 0;
    virtual std::vector<InstalledGame> installed_games() = 0;

    // The clip library's operations on clip files (core and shell).
    virtual Status delete_clip(const std::string& path) = 0;
    // set_clip_meta with the favourite flag, the title kept.
    virtual Result<ClipInfo> set_clip_favourite(const std::string& path, bool favourite) = 0;
    // The temporary clip made permanent (its expiry cleared).
    virtual Result<ClipInfo> keep_clip(const std::string& path) = 0;
    virtual void show_in_folder(const std::string& path) = 0;
    virtual void save_clip() = 0;  // a normal (not temporary) clip of the buffer

    // Each starts one worker in the app's group (which the app stops and
    // joins before anything else of it goes) and answers on the sender;
    // a clip scan's answer carries the number it was started with.
    virtual void clip_scan(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan) = 0;
    virtual void account(ThreadGroup& workers, Sender<UiMsg> tx, bool quiet) = 0;
    virtual void remote_list(ThreadGroup& workers, Sender<UiMsg> tx) = 0;
    virtual void audio_devices(ThreadGroup& workers, Sender<UiMsg> tx) = 0;
    virtual void camera_list(ThreadGroup& workers, Sender<UiMsg> tx) = 0;  // answers Cameras
    virtual void update_check(ThreadGroup& workers, Sender<UiMsg> tx, bool requested) = 0;
    // The share panel's upload (answers Uploaded) and the update
    // installation (answers UpdateInstallFailed, or the program ends).
    virtual void upload(ThreadGroup& workers, Sender<UiMsg> tx, UploadJob job) = 0;
    virtual void update_install(ThreadGroup& workers, Sender<UiMsg> tx, TransferProgressShare progress) = 0;
    // Deletes one shared clip on the server (the answer is RemoteDeleted).
    virtual void remote_delete(ThreadGroup& workers, Sender<UiMsg> tx, std::string id) = 0;
    // The clip view's sound outline of a clip for its file size (stored in
    // WAVEFORMS, then a repaint).
    virtual void start_waveform(ThreadGroup& workers, std::string path, std::uint64_t size) = 0;
    // The clip view's lossless export of the chosen part (answers TrimDone
    // on the request's sender).
    virtual void start_trim_export(TrimRequest request) = 0;
    virtual void sound_import(Sender<UiMsg> tx, std::string path) = 0;

    // The feedback section's preview: the save sound at these settings, and
    // the sample notice.
    virtual void play_save_sound(const Settings& settings) = 0;
    virtual void show_overlay_notice(std::string title, std::string text, std::uint8_t kind,
                                     std::string position) = 0;  // kind: a NoticeKind
    virtual Receiver<FileDialogReply> file_dialog(FileDialogKind kind, std::uint64_t owner_window) = 0;
    // The player asks the window for its next frame through the handle.
    virtual std::unique_ptr<ClipPlayer> open_player(const std::string& path, double duration,
                                                    std::shared_ptr<RepaintHandle> repaint) = 0;
    // The keys held now, read while a hotkey is being captured; null: none
    // can be read.
    virtual HotkeyKeySource* hotkey_keys() = 0;
    // True when the hotkeys act only while an X11 program has the focus (a
    // Wayland desktop without the portal's global shortcuts).
    virtual bool hotkeys_need_x11_focus() = 0;
    // Whether the desktop shows the tray icon now.
    virtual bool tray_icon_shown() = 0;
    // The tray's "Beenden": the program ends.
    virtual void quit_program() = 0;

    // What the settings sections "Aufnahme" and "Allgemein" ask of the core
    // and the desktop.
    virtual std::vector<video::MonitorInfo> monitors() = 0;
    virtual std::vector<QualityLevel> quality_levels(const Settings& settings) = 0;
    virtual std::uint64_t total_memory() = 0;  // bytes of physical memory
    // One benchmark run on the calling thread, writing the given record.
    virtual void run_benchmark(const BenchmarkProgressRef& progress) = 0;
    // The clip folder the settings page shows.
    virtual PathResult clip_dir() = 0;
    // The mount point of the file system a folder lies on.
    virtual std::optional<std::string> mount_point(const std::filesystem::path& folder) = 0;
    virtual void shell_open(std::string_view text) = 0;
    virtual std::string update_host() = 0;
};

// What the shell hands the app creator.
struct CreationContext {
    ShellFrame& window;
    std::shared_ptr<RepaintHandle> repaint;
    TextureMaker make_texture;  // premultiplied pixels; empty: textures of the kit
    std::function<UiClock::time_point()> now = [] { return UiClock::now(); };
    // The hidden window's throttle sleeps the main thread.
    std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
};

struct ShotState {
    std::optional<std::filesystem::path> folder;  // none: the screenshot mode is off
    bool with_update = false;
    UiClock::time_point step_started;
    std::size_t step = 0;
    bool screenshot_requested = false;
    bool step_set_up = false;  // the step's set-up ran at least once
    bool demo_profile = false;  // the walk added the demonstration profile
};

class UiApp {
public:
    // Fonts, style, textures, the thumbnail loader, the copies of the
    // core's state, the reply channel; then the start-up workers (clip
    // scan, quiet account, audio devices, update check).
    UiApp(const CreationContext& context, AppLink core, std::unique_ptr<UiServices> services);
    ~UiApp();
    UiApp(const UiApp&) = delete;
    UiApp& operator=(const UiApp&) = delete;

    // One frame (the shell calls it once per frame, on the main thread).
    void update();
    void on_exit();
    static constexpr float kClearColor[4] = {0.0275f, 0.0275f, 0.0471f, 1.0f};  // #07070c

    // ---- operations of the pages ----
    void show_toast(std::string_view title, std::string_view detail, bool is_error);
    void show_toast_title(std::string title, std::string_view detail, bool is_error, std::string_view icon);
    void show_toast_detail(std::string_view title, std::string detail, bool is_error, std::string_view icon);
    // Copy, edit, apply; the toast "Nicht gespeichert" on failure. True when applied.
    bool edit_settings(const std::function<void(Settings&)>& edit);
    void navigate(Page page);
    void open_clip(const ClipInfo& clip);
    void save_title_edit();
    void begin_share(std::string title, std::string game, std::string game_id, std::optional<std::string> path,
                     std::optional<std::string> thumbnail);
    void open_file_dialog(FileDialogKind kind);
    void refresh_games();
    void set_fullscreen(bool on);
    void hide_window();
    // A close request carried out by close_action: hidden to the tray,
    // minimised, or the program quits.
    void close_window(CloseRequest request);

    // Worker starts, each with a clone of ui_tx.
    void start_clip_scan();
    void start_account(bool quiet);
    void start_remote_list();

    UiClock::time_point now() const { return now_(); }
    UiServices& services() const { return *services_; }
    // The app's worker threads: none outlives the app.
    ThreadGroup& workers() { return workers_; }
    // The running program's boards, queues and actions.
    const AppLink& core() const { return core_; }
    ShellFrame& window() { return window_; }
    RepaintHandle& repaint() { return *repaint_; }
    TextureRef grad_texture() const;
    std::optional<TextureRef> logo_texture() const;

    // What the pages asked for while this frame drew; carried out after the
    // frame has drawn, in the order they came.
    Intents intents;

    // ---- state (fields as the pages use them) ----
    std::unique_ptr<ThumbnailCache> thumbnails;
    UiClock::time_point started_at;
    std::optional<Result<std::vector<RemoteClip>>> remote_clips;
    std::optional<ConfirmDialog> pending_confirm;
    Sender<UiMsg> ui_tx;
    Receiver<UiMsg> ui_rx;
    std::unique_ptr<ClipPlayer> player;
    std::optional<FileDialogKind> file_dialog_kind;
    std::optional<Receiver<FileDialogReply>> file_dialog_rx;
    std::vector<ClipInfo> clips;
    Settings settings;
    RecorderStatus status;
    std::vector<GameInfo> games;
    std::vector<std::string> installed_game_ids;
    std::string cloud_error;
    std::string update_status;
    std::optional<Account> account;
    std::optional<ClipInfo> open_clip_info;  // the clip shown in the clip view
    std::optional<ShareState> share;
    std::optional<UpdateDialogState> update_dialog;
    std::optional<RenameDialog> rename;
    std::optional<Toast> toast;
    std::optional<AudioDevices> audio_devices;
    LibraryPageState library_page;
    ClipPageState clip_page;
    ProfilesPageState profiles_page;
    std::optional<std::vector<std::string>> cameras;
    ShotState shot;
    SettingsPageState settings_page;
    std::optional<GameInfo> current_game;
    std::optional<std::uint32_t> hotkey_capture;
    std::uint64_t hwnd = 0;  // the X11 window, set by the first frame
    BenchmarkProgressRef benchmark;
    SavedWindow saved_window;
    bool connecting = false;
    bool hotkey_armed = false;
    bool first_frame = true;
    bool fullscreen = false;
    Page page = Page::Clips;
    SettingsSection settings_section = SettingsSection::Recording;
    std::uint64_t clip_scans_started = 0;
    std::uint64_t clip_scan_shown = 0;  // number of the scan whose list is shown

private:
    ShellFrame& window_;
    std::shared_ptr<RepaintHandle> repaint_;
    std::function<UiClock::time_point()> now_;
    std::function<void(std::chrono::nanoseconds)> sleep_;
    AppLink core_;
    // Before the services, whose workers it holds; stopped and joined first
    // thing in the destructor.
    ThreadGroup workers_;
    std::unique_ptr<UiServices> services_;
    std::unique_ptr<OwnedTexture> grad_texture_;
    std::unique_ptr<OwnedTexture> logo_texture_;
};

// The entry of the games list with that id; else the built-in game; else
// the installed game; else the desktop entry.
GameInfo find_game(const std::vector<GameInfo>& games, std::string_view id,
                   const std::function<std::vector<InstalledGame>()>& installed);
// The same with the installed games of the services.
GameInfo find_game(const std::vector<GameInfo>& games, std::string_view id, UiServices& services);
// The id of the first game with that display name; empty when none.
std::string game_id_by_name(const std::vector<GameInfo>& games, std::string_view name);

// The nearest monitor to a window: the one it overlaps most, else the one
// closest to it; none without monitors.
std::optional<WindowRect> nearest_monitor(const WindowRect& window, const std::vector<WindowRect>& monitors);

}  // namespace reelvane::ui
