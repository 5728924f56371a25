#pragma once
// Clip files and their side files. A clip X.mp4 keeps its side files in the
// hidden folder ".tarnwick" beside it, named by its whole file name:
// ".tarnwick/X.mp4.json" (Meta), ".tarnwick/X.mp4.jpg" (thumbnail) and
// ".tarnwick/X.mp4.wave" (waveform). Every module names them through
// clip_side_path.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clip_info.hpp"
#include "base/errors.hpp"
#include "base/folders.hpp"

namespace reelvane {

enum class SideFile { meta, thumbnail, waveform };

// folder / ".tarnwick", created with its parents (a failure is left for the
// writer to meet). A clip without a parent folder uses ".".
std::filesystem::path clip_meta_dir(const std::filesystem::path& folder);

// The side file of a clip: ".tarnwick/<file name>.json|.jpg|.wave" beside it.
std::filesystem::path clip_side_path(const std::filesystem::path& clip, SideFile kind);
std::filesystem::path clip_meta_path(const std::filesystem::path& clip);
std::filesystem::path clip_thumb_path(const std::filesystem::path& clip);

// How a side file read went; only a clean read or a missing file may be
// written back without losing what the file holds.
enum class MetaReadState { clean, missing, invalid, unreadable };
struct MetaRead {
    Meta meta;  // all defaults unless clean
    MetaReadState state = MetaReadState::missing;
    std::string error;  // the system's text when unreadable
};
MetaRead read_clip_meta_checked(const std::filesystem::path& clip);
// Never fails: defaults for a missing, unreadable or malformed side file.
Meta read_clip_meta(const std::filesystem::path& clip);
// Replaces the side file atomically.
Status write_clip_meta(const std::filesystem::path& clip, const Meta& meta);

// Whole Unix seconds; 0 before 1970.
std::uint64_t unix_now();

// The media module's length probe (seconds; none when unknown).
using DurationProbe = std::function<std::optional<double>(const std::filesystem::path&)>;

// None when the file cannot be read. A missing duration is measured with
// probe and stored; a trimmed copy whose creation time lies after the date in
// its name gets that date.
std::optional<ClipInfo> build_clip_info(const std::filesystem::path& clip, const DurationProbe& probe);

// The leftmost "%Y-%m-%d %H-%M-%S" in a name that exists in the local time
// zone, as Unix seconds (the earlier instant of a doubled hour; 0 before 1970).
std::optional<std::uint64_t> parse_clip_name_date(std::string_view file_name);

// Display form of a path: its text with invalid UTF-8 replaced, a leading
// verbatim prefix "\\?\UNC\" turned into "\\" and a leading "\\?\" dropped.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// The clip, then its side files (their absence is no error). When the clip
// cannot be deleted, no side file is touched.
Status delete_clip_files(const std::filesystem::path& clip);

}  // namespace reelvane
