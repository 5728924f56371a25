/*
 * Sends single authorised requests to the cloud server and turns the replies into clips, an
 * account or a German error text. A connection from make_cloud_connection goes into cloud_request,
 * which fetches and checks the status; the body then goes to a strict parser. The status check,
 * header and transport-error helpers are shared with the chunked upload. No state is kept between
 * calls, as each request builds its own client.
 */
#include "desktop/cloud.hpp"

#include <fmt/format.h>

#include "desktop/server_json.hpp"
#include "desktop/update_check.hpp"

namespace reelvane {
namespace {

// Clip lists of thousands of clips stay far below this.
constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;

Result<std::string> decode_failure() { return std::unexpected(std::string(kDecodeText)); }

// All six fields must be present and readable; one failure rejects the clip with the common decode
// text, whichever field it was.
Result<RemoteClip> read_remote_clip(const nlohmann::json& j) {
    RemoteClip clip;
    auto id = json_text_field(j, "id");
    auto title = json_text_field(j, "title");
    auto game = json_text_field(j, "game");
    auto size = json_u64_field(j, "size");
    auto created = json_u64_field(j, "created");
    auto url = json_text_field(j, "url");
    if (!id || !title || !game || !size || !created || !url) return std::unexpected(std::string(kDecodeText));
    return RemoteClip{*id, *title, *game, *size, *created, *url};
}

// GET or DELETE with the bearer token; the body of a 2xx reply.
Result<std::string> cloud_request(const CloudConnection& connection, const char* method, const std::string& path,
                                  const platform::HttpClientOptions& http, bool needs_body) {
    auto client = platform::HttpClient::create(http);
    if (!client) return std::unexpected(fmt::format("HTTP-Client: {}", client.error()));
    auto reply = client->fetch({method, connection.server_url + path, cloud_auth_headers(connection), {}}, kMaxReplyBytes);
    if (!reply) {
        const auto& failure = reply.error();
        // Status 0 means that no answer arrived, so the transport error is the only thing to
        // report.
        if (failure.status == 0) return std::unexpected(transport_error_text(failure));
        if (!platform::http_success(failure.status))
            return std::unexpected(fmt::format("Server antwortet mit {}", platform::http_status_text(failure.status)));
        // The status was good; only the body failed.
        if (!needs_body) return std::string();
        return decode_failure();
    }
    if (auto ok = cloud_check_status(reply->status, reply->body); !ok) return std::unexpected(ok.error());
    return std::move(reply->body);
}

}  // namespace

Result<CloudConnection> make_cloud_connection(std::string server_url, std::string token) {
    if (server_url.empty() || token.empty()) return std::unexpected(std::string(kNoServerText));
    const auto parts = platform::parse_url(server_url);
    // Plain http would send the token in clear text over the network, so it is accepted only for a
    // loopback host. An address that does not parse is refused with the same text.
    const bool allowed =
        parts && (parts->scheme == "https" || (parts->scheme == "http" && platform::is_loopback_host(parts->host)));
    if (!allowed) return std::unexpected(std::string("Die Server-Adresse muss mit https:// beginnen."));
    return CloudConnection{std::move(server_url), std::move(token)};
}

// Works byte by byte, so "ä" in UTF-8 becomes "%C3%A4" and a space "%20". The result is plain
// ASCII, fit for a header value and, as "/" becomes "%2F", for a single path segment.
std::string percent_encode_header(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep)
            out.push_back(c);
        else
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

Status cloud_check_status(int status, std::string_view body) {
    if (platform::http_success(status)) return {};
    // The server's own words win if the body is an object with a string under "error"; any other
    // body, such as a proxy's HTML page, falls back to the status text.
    if (const auto json = parse_server_json(body); json && json->is_object()) {
        const auto error = json->find("error");
        if (error != json->end() && error->is_string()) return std::unexpected(error->get<std::string>());
    }
    return std::unexpected(fmt::format("Server antwortet mit {}", platform::http_status_text(status)));
}

std::string transport_error_text(const platform::HttpFailure& failure) {
    using platform::HttpFailureKind;
    // Both kinds usually point to a wrong address or a server that is down, so they share one
    // hint.
    if (failure.kind == HttpFailureKind::connect || failure.kind == HttpFailureKind::timed_out)
        return std::string(kServerUnreachableText);
    return failure.text;
}

// All or nothing: one unreadable element fails the whole list, while an empty array is a valid
// empty list.
Result<std::vector<RemoteClip>> parse_remote_clips(std::string_view body) {
    const auto json = parse_server_json(body);
    if (!json || !json->is_array()) return std::unexpected(std::string(kDecodeText));
    std::vector<RemoteClip> clips;
    clips.reserve(json->size());
    for (const auto& element : *json) {
        auto clip = read_remote_clip(element);
        if (!clip) return std::unexpected(clip.error());
        clips.push_back(std::move(*clip));
    }
    return clips;
}

Result<Account> parse_account(std::string_view body) {
    const auto json = parse_server_json(body);
    if (!json) return std::unexpected(std::string(kDecodeText));
    auto name = json_text_field(*json, "name");
    auto used = json_u64_field(*json, "used");
    auto quota = json_u64_field(*json, "quota");
    if (!name || !used || !quota) return std::unexpected(std::string(kDecodeText));
    return Account{*name, *used, *quota};
}

// Callers with their own options must switch redirects off themselves; the cloud functions use
// what they are given.
platform::HttpClientOptions cloud_http_client() {
    auto options = http_client_builder();
    // A redirect would carry the token to whatever address the reply names.
    options.follow_redirects = false;
    return options;
}

std::vector<platform::HttpHeader> cloud_auth_headers(const CloudConnection& connection) {
    return {{"Authorization", "Bearer " + connection.token}};
}

Result<std::vector<RemoteClip>> cloud_list_clips(const CloudConnection& connection,
                                                 const platform::HttpClientOptions& http) {
    // The path is appended as it is, which relies on server_url having no trailing "/".
    auto body = cloud_request(connection, "GET", "/api/clips", http, true);
    if (!body) return std::unexpected(body.error());
    return parse_remote_clips(*body);
}

Result<Account> cloud_account(const CloudConnection& connection, const platform::HttpClientOptions& http) {
    auto body = cloud_request(connection, "GET", "/api/me", http, true);
    if (!body) return std::unexpected(body.error());
    return parse_account(*body);
}

Status cloud_delete_clip(const CloudConnection& connection, std::string_view id, const platform::HttpClientOptions& http) {
    // The id is encoded so that a "/" or "?" in it cannot change which address is deleted.
    auto body = cloud_request(connection, "DELETE", "/api/clips/" + percent_encode_header(id), http, false);
    if (!body) return std::unexpected(body.error());
    return {};
}

}  // namespace reelvane
