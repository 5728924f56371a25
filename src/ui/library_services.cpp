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
    read.meta.expires = 0;
    if (auto written = write_clip_meta(path, read.meta); !written) return std::unexpected(written.error());
    auto info = build_clip_info(clip, probe);
    if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
    return std::move(*info);
}

void bind_library_services(ui::UiServices& s, AppLink& link) {
    s.clip_scan = [&link](Sender<UiMsg> tx, std::uint64_t scan) {
        start_clip_scan_worker(std::move(tx), scan, current_clip_dir(link.settings));
    };
    s.delete_clip = [&link](const std::string& path) { return reelvane::delete_clip(link.settings, path); };
    s.set_clip_favourite = [&link](const std::string& path, bool fav) {
        return set_clip_meta(link.settings, path, std::nullopt, fav ? FavChoice::on : FavChoice::off, media_duration);
    };
    s.keep_clip = [&link](const std::string& path) { return keep_clip(link.settings, path, media_duration); };
    s.show_in_folder = [](const std::string& path) { reelvane::show_in_folder(path); };
    s.save_clip = [&link] { link.actions.save_clip(); };
}

}  // namespace reelvane
