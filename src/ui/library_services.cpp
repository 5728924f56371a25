/*
 * Makes a temporary clip permanent by rewriting its side file: the path is resolved, the meta read
 * along with its state, the expiry zeroed and written back, and the clip's info built last.
 */
#include "ui/library_services.hpp"

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "desktop/shell.hpp"
#include "ui/pages/clip_list.hpp"
#include "media/media_probe.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane {

Result<ClipInfo> keep_clip(const SettingsStore& settings, const std::filesystem::path& clip, const DurationProbe& probe) {
    auto resolved = resolve_clip_path(settings, clip);
    if (!resolved) return std::unexpected(resolved.error());
    const std::filesystem::path path(*resolved);
    MetaRead read = read_clip_meta_checked(path);
    switch (read.state) {
        case MetaReadState::clean:
        case MetaReadState::missing:
            break;
        case MetaReadState::invalid:
            return std::unexpected(std::string("Die Infodatei des Clips ist beschädigt"));
        case MetaReadState::unreadable:
            return std::unexpected(fmt::format("Infodatei des Clips nicht lesbar: {}", read.error));
    }
    // A clip without a side file gets here too; the write then creates one.
    read.meta.expires = 0;
    if (auto written = write_clip_meta(path, read.meta); !written) return std::unexpected(written.error());
    // Built after the write, so that the result carries the new expiry; a failure here comes when
    // the side file has already changed.
    auto info = build_clip_info(clip, probe);
    if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
    return std::move(*info);
}

}  // namespace reelvane
