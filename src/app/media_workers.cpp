/*
 * Does the window's longer media work: cutting a clip into a new one, importing a custom save
 * sound and listing the cameras. For the first two, a start function hands the job to the settings
 * store, a worker function does the work, and the result or its error text goes back as a UiMsg.
 * The jobs hold the settings store by reference, so it must outlive them. A repaint is requested
 * after each send, so that the message is already waiting when the window draws.
 */
#include "app/media_workers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "base/ui_context.hpp"
#include "core/clip_files.hpp"
#include "base/folders.hpp"
#include "desktop/sounds.hpp"
#include "media/lossless_cut.hpp"
#include "media/media_probe.hpp"
#include "media/sound_import.hpp"
#include "media/thumbnails.hpp"
#include "video/facecam.hpp"

namespace reelvane {

namespace fs = std::filesystem;

// The first name carries no number and counting starts at 2: if "a (gekürzt).mp4" is taken, "a
// (gekürzt 2).mp4" is next. `taken` has to turn false at some point, or the search does not end.
fs::path trimmed_clip_target(const fs::path& folder, std::string_view stem, const std::function<bool(const fs::path&)>& taken) {
    fs::path dest = folder / fmt::format("{} (gekürzt).mp4", stem);
    for (unsigned n = 2; taken(dest); ++n) dest = folder / fmt::format("{} (gekürzt {}).mp4", stem, n);
    return dest;
}

namespace {

// The link itself is checked, not its target, so a dangling symbolic link also counts as a taken
// name.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Falls back to the current time when the file cannot be read or its time lies before 1970, where
// the unsigned cast would give a huge number.
std::uint64_t modified_unix_seconds(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return unix_now();
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

}  // namespace

Result<ClipInfo> export_trimmed(const SettingsStore& settings, const std::string& path, double start, double end) {
    auto resolved = resolve_clip_path(settings, path);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path src = *resolved;
    // Infinite or NaN bounds come from a broken editor state, never from a
    // section the user chose.
    if (!std::isfinite(start) || !std::isfinite(end) || end - start < 1.0)
        return std::unexpected(std::string("Der Ausschnitt ist zu kurz."));

    const Meta m = read_clip_meta(src);
    const std::string stem = src.stem().string();
    // A part file left by an interrupted cut holds its name too: the cut
    // creates it exclusively and would fail on it.
    std::vector<fs::path> tried;
    // `tried` is held by reference, so names added during the cut count in later searches.
    const auto taken = [&tried](const fs::path& p) {
        return std::find(tried.begin(), tried.end(), p) != tried.end() || entry_exists(p) || entry_exists(cut_part_path(p));
    };
    // A clip that took the chosen name while the cut ran stays: the cut
    // moves on to the next free name.
    auto cut = cut_clip_remux(src, start, end, trimmed_clip_target(src.parent_path(), stem, taken),
                              [&](const fs::path& p) -> std::optional<fs::path> {
                                  // Recording the refused name makes the search move on even if
                                  // that name looks free again by now.
                                  tried.push_back(p);
                                  return trimmed_clip_target(src.parent_path(), stem, taken);
                              });
    if (!cut) return std::unexpected(cut.error());
    // This may differ from the first target, so the thumbnail and the side file must use this
    // path.
    const fs::path dest = cut->path;
    (void)snapshot_jpg(dest, clip_thumb_path(dest));  // the library draws a placeholder without it

    // Zero means unknown. The source's own record comes first, then the date in its name, then its
    // modification time, so the trim keeps the age of its source.
    std::uint64_t created = m.created;
    if (created == 0) created = parse_clip_name_date(stem).value_or(0);
    if (created == 0) created = modified_unix_seconds(src);

    const Meta meta{
        .title = fmt::format("{} (gekürzt)", m.title.empty() ? stem : m.title),
        .game_id = m.game_id,
        .game = m.game,
        .duration = cut->duration_s,
        .created = created,
        .fav = false,
        .expires = m.expires,  // a trimmed temporary clip goes with its source
    };
    if (auto ok = write_clip_meta(dest, meta); !ok) return std::unexpected(ok.error());
    auto info = build_clip_info(dest, media_duration);
    if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
    return *info;
}

void export_trimmed_clip(const SettingsStore& settings, TrimRequest job) {
    auto result = export_trimmed(settings, job.path, job.start, job.end);
    job.reply.try_send(UiMsg{TrimDone{std::move(result)}});
    request_repaint();
}

void start_trim_export(const SettingsStore& settings, TrimRequest job) {
    // `mutable` allows the captured request to be moved out, so this closure is good for one run.
    settings.start_job("zuschnitt", [&settings, job = std::move(job)](std::stop_token) mutable {
        export_trimmed_clip(settings, std::move(job));
    });
}

// The sound is converted before the settings are touched: a file that cannot be converted leaves
// them as they were.
Result<Settings> import_sound(const fs::path& source, const SettingsStore& settings, const ApplySettingsFn& apply,
                              const PreviewFn& preview) {
    auto dest = custom_sound_path();
    if (!dest) return std::unexpected(dest.error());
    if (auto ok = sound_file_to_wav(source, *dest); !ok) return std::unexpected(ok.error());
    // Taken after the conversion, so changes stored while it ran are not overwritten with older
    // values.
    Settings s = settings.snapshot();
    s.sound_name = "custom";
    s.sound = true;
    // Only the file name of the source is kept; the converted sound lies at custom_sound_path().
    s.sound_file = source.filename().string();
    auto stored = apply(std::move(s));
    if (!stored) return std::unexpected(stored.error());
    // Plays only after a successful apply, with the settings it returned.
    if (preview) preview(*stored);
    return stored;
}

void import_custom_sound(SoundImportJob job, const SettingsStore& settings, const ApplySettingsFn& apply) {
    auto result = import_sound(job.source, settings, apply, [](const Settings& s) { play_save_sound(s); });
    job.reply.try_send(UiMsg{SoundImported{std::move(result)}});
    request_repaint();
}

void start_sound_import(SoundImportJob job, const SettingsStore& settings, ApplySettingsFn apply) {
    settings.start_job("sound-import", [job = std::move(job), &settings, apply = std::move(apply)](std::stop_token) mutable {
        import_custom_sound(std::move(job), settings, apply);
    });
}

// The reply is sent even when no camera was found, with an empty list of names.
void camera_list_worker(const Sender<UiMsg>& sender) {
    Cameras reply;
    for (auto& camera : video::list_cameras()) reply.names.push_back(std::move(camera.name));
    sender.try_send(UiMsg{std::move(reply)});
    request_repaint();
}

}  // namespace reelvane
