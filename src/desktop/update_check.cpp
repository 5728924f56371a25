/*
 * Decides whether a newer version is on offer and what the background loop does about it.
 * check_for_update fetches the manifest, parse_manifest turns it into a Manifest or rejects it
 * whole, and evaluate_manifest compares its version with the running one and picks this platform's
 * entry. Each failure comes back as an UpdateCheck with a text for the user. update_loop_step then
 * turns that result into a pending update and perhaps a balloon; its memory belongs to the caller,
 * so nothing here keeps state between checks.
 */
#include "desktop/update_check.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/text.hpp"
#include "core/version.hpp"
#include "desktop/server_json.hpp"
#include "core/update_build.hpp"

namespace reelvane {
namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

}  // namespace

Version parse_version(std::string_view text) {
    const std::string trimmed = trim_white_space(text);
    // rest is a view into trimmed, which therefore has to outlive the loop.
    std::string_view rest(trimmed);
    while (rest.starts_with('v')) rest.remove_prefix(1);
    Version out;
    while (true) {
        const auto end = rest.find_first_of(".-");
        // A text without separators still gives one part, so the result is not empty even for
        // empty input, which gives [0]. "1.2-beta" gives [1, 2, 0] and so compares equal to "1.2".
        out.push_back(parse_u64(rest.substr(0, end)).value_or(0));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

int compare_versions(const Version& a, const Version& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // [0, 7] against [0, 6, 16] is decided at the second part, 7 over 6; [1, 2] against [1, 2,
        // 0] runs to the end and is equal.
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<Manifest> parse_manifest(std::string_view body) {
    const auto json = parse_server_json(body);
    if (!json || !json->is_object()) return std::nullopt;
    Manifest m;
    auto version = json_text_field(*json, "version");
    if (!version) return std::nullopt;
    m.version = std::move(*version);
    // A null "notes" counts as absent; another non-string type rejects the manifest.
    if (const auto notes = json->find("notes"); notes != json->end() && !notes->is_null()) {
        if (!notes->is_string()) return std::nullopt;
        m.notes = notes->get<std::string>();
    }
    const auto platforms = json->find("platforms");
    if (platforms == json->end() || !platforms->is_object()) return std::nullopt;
    for (const auto& [key, value] : platforms->items()) {
        auto url = json_text_field(value, "url");
        auto signature = json_text_field(value, "signature");
        // One incomplete entry rejects the whole manifest, even when it belongs to another
        // platform. An empty "platforms" object passes here and shows up in evaluate_manifest.
        if (!url || !signature) return std::nullopt;
        m.platforms.emplace(key, Platform{std::move(*url), std::move(*signature)});
    }
    return m;
}

UpdateCheck evaluate_manifest(const Manifest& manifest, std::string_view local_version) {
    // The version is judged first, so a manifest without a Linux entry is reported as a failure
    // only when it announces something newer.
    if (compare_versions(parse_version(manifest.version), parse_version(local_version)) <= 0)
        return {UpdateCheck::NoUpdate{}};
    const auto platform = manifest.platforms.find(std::string(kUpdatePlatformKey));
    if (platform == manifest.platforms.end())
        return {UpdateCheck::Failed{"Kein Linux-Update in der Update-Datei"}};
    return {UpdateCheck::Available{UpdateInfo{manifest.version, std::string(local_version), manifest.notes,
                                              platform->second.url, platform->second.signature}}};
}

platform::HttpClientOptions update_http_client() {
    auto options = http_client_builder();
    options.follow_redirects = true;
    return options;
}

UpdateSource update_source() { return UpdateSource{update_build().endpoint, update_http_client()}; }

UpdateCheck check_for_update(const UpdateSource& source) {
    auto failed = [](std::string text) { return UpdateCheck{UpdateCheck::Failed{std::move(text)}}; };
    if (source.endpoint.empty()) return failed("Update-Prüfung fehlgeschlagen: Keine Update-Adresse eingebaut");
    auto client = platform::HttpClient::create(source.http);
    if (!client) return failed(fmt::format("Update-Prüfung fehlgeschlagen: HTTP-Client: {}", client.error()));
    auto reply = client->fetch({"GET", source.endpoint, {{"Cache-Control", "no-cache"}}, {}}, kMaxManifestBytes);
    // The status is taken from either outcome, because a fetch can fail after the head has
    // arrived. Status 0 means no answer at all, 404 is reported as the server's answer, and 200
    // with an error means the body could not be read.
    const int status = reply ? reply->status : reply.error().status;
    if (!reply && status == 0) return failed(fmt::format("Update-Prüfung fehlgeschlagen: {}", reply.error().text));
    if (!platform::http_success(status))
        return failed(fmt::format("Update-Prüfung fehlgeschlagen: Server antwortet mit {}", platform::http_status_text(status)));
    if (!reply) return failed(fmt::format("Update-Datei unlesbar: {}", reply.error().text));
    const auto manifest = parse_manifest(reply->body);
    if (!manifest) return failed("Update-Datei unlesbar: error decoding response body");
    return evaluate_manifest(*manifest, PROGRAM_VERSION);
}

UpdateCheck check_for_update_blocking() { return check_for_update(update_source()); }

UpdateLoopStep update_loop_step(std::optional<std::string>& last_seen, const UpdateCheck& check, bool window_present) {
    UpdateLoopStep step;
    const auto* found = std::get_if<UpdateCheck::Available>(&check.result);
    if (found == nullptr) return step;
    step.pending = found->info;
    // An empty last_seen differs from any version, so the first find counts as new.
    if (last_seen != found->info.version && !window_present)
        step.balloon = TrayBalloon{"Reelvane-Update verfügbar",
                                   fmt::format("Version {} – öffne Reelvane zum Installieren.", found->info.version)};
    // Remembered even when a window suppressed the balloon, so closing the window later does not
    // announce the same version. Failed checks return earlier and leave the memory as it was.
    last_seen = found->info.version;
    return step;
}

}  // namespace reelvane
