#pragma once
// Client of the user's own cloud server: connection settings, the status
// and error rules shared by all requests, the clip list, the account and
// the deletion of a shared clip, and the window's worker bodies for them.
//
// The access token travels only to https addresses or to this machine,
// follows no redirect and is never written to a log or an error text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "platform/http.hpp"

namespace reelvane {

inline constexpr std::string_view kNoServerText = "Kein Server verbunden – trag ihn in den Einstellungen ein.";
inline constexpr std::string_view kServerUnreachableText = "Server nicht erreichbar – Adresse prüfen.";
inline constexpr std::string_view kDecodeText = "error decoding response body";

struct CloudConnection {
    std::string server_url;  // as stored: trimmed, no trailing "/"
    std::string token;
};

// Both must be set; the address must be https, or http to this machine.
Result<CloudConnection> make_cloud_connection(std::string server_url, std::string token);
// Read afresh from the settings file, so a change applies to the next request.
Result<CloudConnection> cloud_connection();

struct RemoteClip {
    std::string id;
    std::string title;
    std::string game;
    std::uint64_t size = 0;     // bytes
    std::uint64_t created = 0;  // Unix seconds
    std::string url;            // share link
    friend bool operator==(const RemoteClip&, const RemoteClip&) = default;
};

struct Account {
    std::string name;
    std::uint64_t used = 0;   // bytes stored
    std::uint64_t quota = 0;  // bytes allowed
    friend bool operator==(const Account&, const Account&) = default;
};

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%XX" (upper-case hex).
std::string percent_encode_header(std::string_view text);

// 2xx passes; otherwise the reply's JSON "error" text, or "Server antwortet mit {}".
Status cloud_check_status(int status, std::string_view body);
// A send that failed: "Server nicht erreichbar – Adresse prüfen." for a
// connection that could not be made or a time-out, else the client's text.
std::string transport_error_text(const platform::HttpFailure& failure);

// Replies as the server sends them; failures give "error decoding response body".
Result<std::vector<RemoteClip>> parse_remote_clips(std::string_view body);
Result<Account> parse_account(std::string_view body);

// A new client per request, built from http_client_builder(); no redirects.
platform::HttpClientOptions cloud_http_client();
// Common headers: the user agent comes from the client, this is the rest.
std::vector<platform::HttpHeader> cloud_auth_headers(const CloudConnection& connection);

Result<std::vector<RemoteClip>> cloud_list_clips(const CloudConnection& connection,
                                                 const platform::HttpClientOptions& http = cloud_http_client());
Result<Account> cloud_account(const CloudConnection& connection,
                              const platform::HttpClientOptions& http = cloud_http_client());
Status cloud_delete_clip(const CloudConnection& connection, std::string_view id,
                         const platform::HttpClientOptions& http = cloud_http_client());

// Worker bodies: one request with the connection from the settings file,
// one reply (the window's RemoteClips, Account and RemoteDeleted messages
// wrap these), then a repaint request.
using RemoteClipsReply = std::function<void(Result<std::vector<RemoteClip>>)>;
using AccountReply = std::function<void(Result<Account>, bool quiet)>;
using RemoteDeletedReply = std::function<void(Status)>;
void cloud_list_thread(const RemoteClipsReply& reply);
void cloud_account_thread(const AccountReply& reply, bool quiet);
void cloud_delete_thread(const RemoteDeletedReply& reply, const std::string& id);

}  // namespace reelvane
