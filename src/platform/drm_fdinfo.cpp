/*
 * Collects GPU engine times from a process's fdinfo folder. read_drm_clients follows each
 * descriptor's link, reads the text of those that lead to DRM devices and passes it to
 * parse_drm_fdinfo, then drops clients it already holds. Whatever cannot be read or parsed is left
 * out without an error, so an empty list may also mean that the folder could not be opened.
 */
#include "platform/drm_fdinfo.hpp"

#include <algorithm>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/procfs.hpp"

namespace reelvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFdinfoCap = 64 * 1024;

// Finds the engine or appends it with time 0 and capacity 1. The reference holds only until the
// next append, which may move the vector's elements.
DrmEngineTime& engine_entry(DrmClient& client, std::string_view name) {
    for (auto& e : client.engines)
        if (e.engine == name) return e;
    client.engines.push_back({std::string(name), 0, 1});
    return client.engines.back();
}

}  // namespace

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text) {
    DrmClient client;
    bool is_drm = false;
    // Capacities may come before or after their engine's time.
    std::vector<std::pair<std::string, std::uint32_t>> capacities;
    std::vector<std::string> timed;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(line.substr(0, colon));
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (key == "drm-driver") {
            is_drm = !value.empty();
            client.driver = std::string(value);
        } else if (key == "drm-pdev") {
            client.pdev = std::string(value);
        } else if (key == "drm-client-id") {
            client.client_id = parse_decimal_u64(value);
        } else if (key.starts_with("drm-engine-capacity-")) {
            // This branch must stay ahead of the plain engine prefix, which these keys match too;
            // there the missing "ns" would discard them.
            const auto cap = parse_decimal_u64(value);
            if (cap && *cap > 0 && *cap <= 1024)
                capacities.emplace_back(std::string(key.substr(20)), static_cast<std::uint32_t>(*cap));
        } else if (key.starts_with("drm-engine-")) {
            // "<number> ns"; other units are not engine times.
            if (!value.ends_with("ns")) continue;
            const auto ns = parse_decimal_u64(trim_blanks(value.substr(0, value.size() - 2)));
            const std::string_view name = key.substr(11);
            if (!ns || name.empty()) continue;
            // An engine named twice keeps one entry, with the later time.
            engine_entry(client, name).busy_ns = *ns;
            timed.emplace_back(name);
        }
    }
    if (!is_drm) return std::nullopt;
    // Applied after the last line, so the order in the file does not matter. A capacity whose
    // engine gave no time is dropped here; engine_entry would otherwise add an engine with 0 ns.
    for (const auto& [name, cap] : capacities)
        if (std::find(timed.begin(), timed.end(), name) != timed.end()) engine_entry(client, name).capacity = cap;
    return client;
}

std::vector<DrmClient> read_drm_clients(const fs::path& proc_pid_dir) {
    std::vector<DrmClient> out;
    std::error_code ec;
    fs::directory_iterator it(proc_pid_dir / "fdinfo", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string fd = it->path().filename().string();
        // Only descriptors of DRM device files: every other fdinfo is skipped unread.
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(proc_pid_dir / "fd" / fd, link_ec);
        if (link_ec || !target.native().starts_with("/dev/dri/")) continue;
        auto text = read_file_capped(it->path(), kFdinfoCap);
        if (!text) continue;
        auto client = parse_drm_fdinfo(*text);
        if (!client) continue;
        // Equal ids alone do not make a duplicate: driver and PCI address must match as well. A
        // client without an id cannot be compared and is always kept.
        const bool seen = client->client_id && std::any_of(out.begin(), out.end(), [&](const DrmClient& c) {
            return c.client_id == client->client_id && c.driver == client->driver && c.pdev == client->pdev;
        });
        if (!seen) out.push_back(std::move(*client));
    }
    return out;
}

}  // namespace reelvane::platform
