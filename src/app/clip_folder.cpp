#include "app/clip_folder.hpp"

#include <system_error>

#include "base/text.hpp"

namespace reelvane {

namespace fs = std::filesystem;

PathResult current_clip_dir(const SettingsStore& settings) { return clip_dir(settings.snapshot().save_dir); }

Result<std::string> resolve_clip_path(const SettingsStore& settings, const fs::path& path) {
    auto dir = current_clip_dir(settings);
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    const fs::path folder = fs::canonical(*dir, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::unexpected(std::string("Clip nicht gefunden"));
    // Components, not text: "/v/Reelvane2/x.mp4" does not lie in "/v/Reelvane".
    if (resolved.parent_path() != folder) return std::unexpected(std::string("Clip liegt nicht im Clip-Ordner"));
    // The bytes of the name stay as they are: a name that is not UTF-8 must
    // still name the same file.
    return resolved.string();
}

Status delete_clip(const SettingsStore& settings, const fs::path& path) {
    auto resolved = resolve_clip_path(settings, path);
    if (!resolved) return std::unexpected(resolved.error());
    return delete_clip_files(fs::path(*resolved));
}

Result<ClipInfo> set_clip_meta(const SettingsStore& settings, const fs::path& clip, std::optional<std::string_view> title,
                               FavChoice fav, const DurationProbe& probe) {
    auto resolved = resolve_clip_path(settings, clip);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path p(*resolved);
    MetaRead read = read_clip_meta_checked(p);
    // A side file that exists but cannot be read now still holds the title
    // and the favourite flag: writing over it would lose them.
    if (read.state == MetaReadState::unreadable) return std::unexpected(read.error);
    Meta& m = read.meta;
    if (title) m.title = trim_white_space(*title);
    if (fav != FavChoice::keep) {
        m.fav = fav == FavChoice::on;
        if (m.fav) m.expires = 0;  // the clean-up never deletes a favourite
    }
    if (auto written = write_clip_meta(p, m); !written) return std::unexpected(written.error());
    auto info = build_clip_info(clip, probe);
    if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
    return std::move(*info);
}

}  // namespace reelvane
