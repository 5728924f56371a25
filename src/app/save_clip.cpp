/*
 * Turns a save request into a finished clip in two stages. act refuses at once when no recording
 * runs; otherwise it fixes what may change later (game, place name, recorder handle, length) in a
 * SaveJob and posts that to the worker. There work holds save_mutex_ while write_clip cuts the
 * clip and adds its side files; sound, notice and event follow once the lock is free. At quit,
 * finish_or_drop waits on the same mutex and learns from target_ which clip was being written.
 */
#include "app/save_clip.hpp"

#include <unistd.h>

#include <ctime>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/supervisor.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/clip_files.hpp"
#include "core/clip_length.hpp"
#include "desktop/sounds.hpp"
#include "games/detection.hpp"
#include "games/roblox.hpp"
#include "media/media_probe.hpp"
#include "media/thumbnails.hpp"
#include "platform/x_foreground.hpp"
#include "recorder/mixer.hpp"
#include "recorder/native_recorder.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The slash and the colon matter twice: a slash in a game's name would otherwise split the path in
// free_clip_path into a folder and a file.
constexpr std::string_view kForbiddenNameChars = "<>:\"/\\|?*";

}  // namespace

std::string not_running_text(const std::optional<std::string>& cause) {
    // An empty cause counts as none, so the text never ends in a bare colon.
    if (!cause || cause->empty()) return std::string(kNoRecordingText);
    return fmt::format("Der Replay-Puffer läuft gerade nicht: {}", *cause);
}

std::uint64_t ProgramSaveDesk::system_time() { return static_cast<std::uint64_t>(system_time_filetime()); }

std::string ProgramSaveDesk::local_date() {
    // The time is written with hyphens because free_clip_path puts the date into the file name as
    // it is, and a colon is among the characters the stem may not hold. The result has 19
    // characters, so 32 bytes leave room; the fallback has the same shape.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "1970-01-01 00-00-00";
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text, n);
}

std::uint64_t ProgramSaveDesk::unix_now() { return reelvane::unix_now(); }
std::uint32_t ProgramSaveDesk::foreground_pid() { return platform::foreground_window_pid(); }
std::uint32_t ProgramSaveDesk::own_pid() { return static_cast<std::uint32_t>(::getpid()); }
std::optional<GameInfo> ProgramSaveDesk::game_for_pid(std::uint32_t pid) { return reelvane::game_for_pid(pid); }

std::optional<std::string> ProgramSaveDesk::roblox_place_name() {
    SharedRobloxPlace& place = roblox_place_state();
    // Held over both the log reading and the look-up, so the id and the names come from the same
    // state; the name is copied out before the lock goes. Without a log folder the state stays as
    // it was, and a place already known is still found.
    std::lock_guard lock(place.mutex);
    if (const auto dir = roblox_log_dir()) roblox_place_from_logs(place.state, *dir);
    const auto name = place.state.place_names.find(place.state.place_id);
    if (name == place.state.place_names.end()) return std::nullopt;
    return name->second;
}

void ProgramSaveDesk::play_save_sound(const Settings& s) { reelvane::play_save_sound(s); }
void ProgramSaveDesk::play_error_sound(std::uint32_t volume) { reelvane::play_error_sound(volume); }

void ProgramSaveDesk::show_notice(const OverlayNotice& notice) {
    show_overlay_notice(notice.title, notice.text, notice.kind, notice.position);
}

Status ProgramSaveDesk::snapshot_jpg(const fs::path& clip, const fs::path& jpg) { return reelvane::snapshot_jpg(clip, jpg); }
std::optional<double> ProgramSaveDesk::media_duration(const fs::path& path) { return reelvane::media_duration(path); }
void ProgramSaveDesk::log(std::string_view line) { log_line(line); }

std::string clip_file_stem(std::string_view source) {
    if (source.empty()) return "Clip";
    std::string stem(source);
    for (char& ch : stem) {
        // Compared as unsigned: where char is signed, the bytes of an umlaut would be negative and
        // pass for control characters. Example: "A/B: C" becomes "A_B_ C", while bytes from 0x80
        // up stay as they are.
        const auto b = static_cast<unsigned char>(ch);
        if (kForbiddenNameChars.find(ch) != std::string_view::npos || b < 0x20 || b == 0x7F) ch = '_';
    }
    // A file name holds at most 255 bytes here; the date, a counter, ".part.mp4"
    // and the side files' ".json" must still fit behind the stem.
    return std::string(cut_to_bytes(stem, kClipStemMaxBytes));
}

fs::path free_clip_path(const fs::path& dir, std::string_view stem, std::string_view date) {
    fs::path path = dir / fmt::format("{} {}.mp4", stem, date);
    std::error_code ec;
    // symlink_status doesn't follow links, so even a link to nowhere counts as a taken name. With
    // "Clip D.mp4" and "Clip D (2).mp4" present, the loop ends at "Clip D (3).mp4". The error_code
    // form keeps a failed look-up from throwing.
    for (unsigned n = 2; fs::exists(fs::symlink_status(path, ec)); ++n)
        path = dir / fmt::format("{} {} ({}).mp4", stem, date, n);
    return path;
}

ClipSaver::ClipSaver(SaveDesk& desk, SettingsStore& settings, AppEvents& events)
    : desk_(desk), settings_(settings), events_(events), worker_("speichern") {}

void ClipSaver::report_failure(const std::string& text) {
    desk_.log(fmt::format("Clip NICHT gespeichert: {}", text));
    const Settings s = settings_.snapshot();
    // A volume of 0 skips the call altogether, just like sound switched off.
    if (s.sound && s.sound_volume != 0) desk_.play_error_sound(s.sound_volume);
    if (s.overlay)
        desk_.show_notice({.title = "Clip nicht gespeichert", .text = text, .position = s.overlay_pos,
                           .kind = NoticeKind::failure});
}

void ClipSaver::fail(const std::string& text) {
    report_failure(text);
    events_.push(AppEvent::SaveFailed{text});
}

// The game the clip is filed under. A clip of a captured game window always
// stays with the game; otherwise the window in front must belong to the game
// (or to another process of the same game), or there must be none.
std::optional<GameInfo> ClipSaver::filed_game(std::optional<GameInfo> game, std::uint32_t game_pid,
                                              const RunningRecorder& running) {
    if (!game || running.config.window_pid != 0) return game;
    const std::uint32_t front = desk_.foreground_pid();
    bool keep = true;
    if (front == 0 || front == game_pid) {
        keep = true;
    } else if (front == desk_.own_pid()) {
        keep = false;
    } else {
        // Example: the game has pid 100 and pid 200 is in front. If pid 200 is detected as the
        // same game id, the clip stays with the game; with another id or no game at all it goes to
        // the desktop.
        const auto owner = desk_.game_for_pid(front);
        keep = owner && owner->id == game->id;
    }
    if (keep) return game;
    desk_.log(fmt::format("Clip als Desktop: Vordergrund-Prozess Some({}) gehört nicht zu {} (pid {})", front,
                          game->name, game_pid));
    return std::nullopt;
}

void ClipSaver::act(bool temp, std::uint64_t requested_at, const std::optional<GameInfo>& current,
                    std::uint32_t game_pid, const RunningRecorder* running,
                    const std::optional<std::string>& stop_cause) {
    // `running` is used only during this call; the job takes its own handle and length, so nothing
    // on the worker refers back to it.
    if (!running) {
        fail(not_running_text(stop_cause));
        return;
    }
    SaveJob job;
    job.requested_at = requested_at;
    job.temp = temp;
    // Decided here and not on the worker, because another window may be in front by the time the
    // job's turn comes.
    job.game = filed_game(current, game_pid, *running);
    // Asked after filed_game, so a clip that went to the desktop doesn't carry the place's name.
    if (job.game && job.game->id == "roblox") job.special_name = desk_.roblox_place_name();
    job.recorder = running->handle;
    job.clip_seconds = running->config.clip_seconds;
    // The lambda is mutable so that the job can be moved on into work; a const capture would be
    // copied instead.
    worker_.post([this, job = std::move(job)]() mutable { work(std::move(job)); });
}

// Only a clip under its final name is confirmed: a sound or notice before
// that would have to be taken back when the cut fails (a full disk).
void ClipSaver::confirm(const SaveJob& job, const WrittenClip& clip) {
    const Settings s = settings_.snapshot();
    if (s.sound) desk_.play_save_sound(s);
    if (!s.overlay) return;
    // The same order as the name in write_clip: place, then game, then desktop. Keep the two
    // alike, or the notice names something other than the file does.
    const std::string shown = job.special_name ? *job.special_name : job.game ? job.game->name : "Desktop";
    OverlayNotice notice{.position = s.overlay_pos, .kind = NoticeKind::success};
    if (job.temp) {
        notice.title = "Temp-Clip gespeichert";
        // The 24 h are fixed text and match kTempClipLifetime (86400 s); change both together.
        notice.text = fmt::format("{} · letzte {} s · wird in 24 h gelöscht", shown, job.clip_seconds);
    } else {
        notice.title = "Clip gespeichert";
        notice.text = fmt::format("{} · letzte {}", shown, clip_length_label(job.clip_seconds));
    }
    // The case with both parts missing must come first, or the next branch would catch it and name
    // only the thumbnail.
    if (clip.without_thumbnail && clip.without_meta)
        notice.text += " · ohne Vorschaubild und Clip-Daten";
    else if (clip.without_thumbnail)
        notice.text += " · ohne Vorschaubild";
    else if (clip.without_meta)
        notice.text += " · ohne Clip-Daten";
    desk_.show_notice(notice);
}

// Runs with save_mutex_ held by work. An error up to the cut ends the save; after it, only a clip
// that can't be found again does.
Result<ClipSaver::WrittenClip> ClipSaver::write_clip(const SaveJob& job) {
    const std::string game_id = job.game ? job.game->id : "desktop";
    const std::string game_name = job.game ? job.game->name : "Desktop";
    const std::string source = job.special_name ? *job.special_name : game_name;

    const Settings s = settings_.snapshot();
    const auto dir = clip_dir(s.save_dir);
    if (!dir) return std::unexpected(dir.error());
    const fs::path path = free_clip_path(*dir, clip_file_stem(source), desk_.local_date());
    // Set before the cut starts, so that finish_or_drop can find the part file while the recorder
    // is still writing it.
    target_.replace(path);

    if (!job.recorder) return std::unexpected(std::string(kNoRecordingText));
    // Passes the moment of the request, not the present one: the job may have waited behind other
    // saves.
    const auto duration = job.recorder->save_clip(job.clip_seconds, job.requested_at, path);
    if (!duration) return std::unexpected(duration.error());

    // From here the clip is complete under its final name: a side part that
    // cannot be written (no inodes left) costs only that part.
    WrittenClip written;
    if (auto thumb = desk_.snapshot_jpg(path, clip_thumb_path(path)); !thumb) {
        desk_.log(fmt::format("Warnung: Clip ohne Vorschaubild gespeichert: {}", thumb.error()));
        written.without_thumbnail = true;
    }

    const std::uint64_t now = desk_.unix_now();
    // `created` and `expires` come from one reading of the clock, so a temp clip's two times lie
    // exactly 86400 s apart: 1000000 gives 1086400. An `expires` of 0 marks a clip that isn't
    // temporary.
    const Meta meta{
        .title = fmt::format("{} {}", source, job.temp ? "Temp-Clip" : "Clip"),
        .game_id = game_id,
        .game = game_name,
        .duration = *duration,
        .created = now,
        .fav = false,
        .expires = job.temp ? now + kTempClipLifetime : 0,
    };
    if (auto meta_written = write_clip_meta(path, meta); !meta_written) {
        desk_.log(fmt::format("Warnung: Clip ohne Clip-Daten gespeichert: {}", meta_written.error()));
        written.without_meta = true;
    }

    // Comes after the side file has been written, so that the file is there when the clip's
    // details are gathered.
    auto info = build_clip_info(path, [this](const fs::path& p) { return desk_.media_duration(p); });
    if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
    if (written.without_meta) info->duration = *duration;  // no side file holds it
    written.info = std::move(*info);
    return written;
}

void ClipSaver::work(SaveJob job) {
    Result<WrittenClip> outcome = std::unexpected(std::string());
    {
        // Covers the check of quitting_ as well as the writing: finish_or_drop sets the flag
        // before it tries this lock, so a save that gets the lock after it sees the flag.
        std::lock_guard lock(save_mutex_);
        // The quit may end the process at any moment now: a save begun
        // here could be cut off half-written.
        outcome = quitting_.load() ? std::unexpected(std::string(kQuittingText)) : write_clip(job);
        // Cleared before the lock is released, on failure too, so that no later quit takes this
        // clip for one still being written.
        target_.replace(std::nullopt);
    }
    // The recording may end with the save's reference; not under the save lock.
    job.recorder.reset();
    if (outcome) {
        // Must precede the push, which moves the clip's info out of the outcome.
        confirm(job, *outcome);
        events_.push(AppEvent::ClipSaved{std::move(outcome->info)});
    } else {
        report_failure(outcome.error());
        events_.push(AppEvent::SaveFailed{outcome.error()});
    }
}

void ClipSaver::finish_or_drop(std::chrono::milliseconds grace) {
    quitting_.store(true);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::unique_lock lock(save_mutex_, std::defer_lock);
    // A plain mutex has no wait with a time limit, so it is tried every 20 ms, about 150 times for
    // a grace of 3000 ms. Even a grace of zero gets one try. Once taken, the lock is let go on
    // return; quitting_ then turns later saves away.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Empty when the running save has not chosen its file name yet or has just ended; then
            // there is nothing to remove.
            if (const auto target = target_.copy()) {
                std::error_code ec;
                // The error is dropped on purpose: the part file may not exist yet or may already
                // have its final name.
                fs::remove(part_path_for(*target), ec);
            }
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace reelvane
