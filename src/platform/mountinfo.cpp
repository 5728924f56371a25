/*
 * Finds the mount point a folder lies on from the kernel's mount table. The folder is made
 * canonical, the table is read as text and split into lines and fields, and the mount points have
 * their escapes decoded. Among those that contain the folder, the deepest wins. The parsing steps
 * work on text passed in, so they run without the real table.
 */
#include "platform/mountinfo.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"

namespace reelvane::platform {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Runs of spaces count as one separator, so no field is empty. The views point into the caller's
// text and must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Whole components of `inner` begin with those of `outer`.
bool contains_path(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// The root counts as one component, so "/" gives 1 and "/srv/media" gives 3; the empty component
// after a trailing separator is left out.
std::size_t component_count(const std::filesystem::path& p) {
    std::size_t n = 0;
    for (const auto& c : p)
        if (!c.empty()) ++n;
    return n;
}

}  // namespace

std::string decode_mount_escapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            const int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space. Values from "\400" (256) up do not fit a
            // byte, so the backslash is kept as plain text.
            if (v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string> parse_mount_points(std::string_view mountinfo) {
    std::vector<std::string> out;
    while (!mountinfo.empty()) {
        const std::size_t nl = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, nl);
        mountinfo = nl == std::string_view::npos ? std::string_view{} : mountinfo.substr(nl + 1);
        const auto f = fields_of(line);
        // The mount point is the fifth field: "25 1 8:2 / /home rw" gives "/home". Decoding comes
        // after the split, since a decoded space would otherwise cut the path in two.
        if (f.size() >= 5) out.push_back(decode_mount_escapes(f[4]));
    }
    return out;
}

std::optional<std::string> mount_point_of(std::string_view mountinfo, const std::filesystem::path& canonical) {
    std::optional<std::string> best;
    std::size_t best_depth = 0;
    for (std::string& m : parse_mount_points(mountinfo)) {
        const std::filesystem::path mp(m);
        if (!mp.is_absolute() || !contains_path(mp, canonical)) continue;
        const std::size_t depth = component_count(mp);
        // For /srv/media/a, "/srv" (2) beats "/" (1) in either order, and a second "/srv" replaces
        // the first.
        if (!best || depth >= best_depth) {  // a later mount over the same place hides the earlier one
            best = std::move(m);
            best_depth = depth;
        }
    }
    return best;
}

std::optional<std::string> mount_point_of_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // Symbolic links must be resolved first, as the match compares path components only; parts
    // that do not exist yet are allowed.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec || !canonical.is_absolute()) return std::nullopt;
    const auto text = read_file_capped("/proc/self/mountinfo", 4 << 20);
    if (!text) return std::nullopt;
    return mount_point_of(*text, canonical);
}

}  // namespace reelvane::platform
