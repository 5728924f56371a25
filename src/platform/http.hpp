#pragma once
// A small blocking HTTP(S) client over libcurl. One request at a time per
// client; the client keeps its connections between requests. No shell, no
// async runtime: callers run it on their own worker thread.
//
// Every request has a connect time-out (TCP and TLS handshake) and a stall
// time-out (less than `stall_bytes` per second for `stall_time`), so a server
// that accepts and then goes silent ends the request instead of blocking the
// caller for ever. Certificates are always verified; only http and https are
// spoken, also after a redirect.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::platform {

struct HttpLimits {
    std::chrono::milliseconds connect_timeout{10'000};
    long stall_bytes = 1;                   // per second
    std::chrono::seconds stall_time{30};
    std::chrono::milliseconds total_timeout{0};  // the whole request; 0 = no limit
};

struct HttpClientOptions {
    std::string user_agent;
    HttpLimits limits;
    std::optional<std::filesystem::path> ca_bundle;  // none = the system's CA store
    bool follow_redirects = false;                   // at most 10 hops when on
    bool https_only = false;                         // refuse plain http, also after a redirect
};

struct HttpHeader {
    std::string name;
    std::string value;
};

// Hands out a request body piece by piece: fills at most `buffer.size()`
// bytes and returns how many it wrote, or a failure text that fails the
// request (HttpFailureKind::body_source).
using BodySource = std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;

struct HttpBody {
    std::uint64_t length = 0;          // sent as Content-Length
    BodySource source;
    std::size_t piece_bytes = 65536;   // largest piece asked of the source
};

// A body is sent with exactly the headers given: libcurl's default
// "Content-Type" and "Expect: 100-continue" are not added.
struct HttpRequest {
    std::string method = "GET";   // GET, POST, PUT, DELETE, ...
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<HttpBody> body;
};

struct HttpHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;  // none when the server states none
};

// Called once, before the first body piece (or at the end for an empty
// body); returning false aborts the transfer (HttpFailureKind::aborted).
using HeadSink = std::function<bool(const HttpHead&)>;
// Called for every piece of the body; returning false aborts the transfer.
using DataSink = std::function<bool(std::span<const char>)>;

enum class HttpFailureKind {
    connect,      // host not resolved, connection refused or unreachable
    timed_out,    // connect time-out or stall time-out
    too_large,    // body above the cap of fetch()
    body_source,  // the request body's source failed
    aborted,      // a sink returned false
    invalid,      // the request itself cannot be sent (bad URL, header, protocol)
    other,        // TLS, protocol and every other transport failure
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::other;
    std::string text;   // the client's own description, ready to insert into a message
    int status = 0;     // the final status when the response head had arrived, else 0
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

class HttpClient {
public:
    static std::expected<HttpClient, std::string> create(HttpClientOptions options);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Streams the response body into the sinks; the final status on success.
    std::expected<int, HttpFailure> stream(const HttpRequest& request, const HeadSink& on_head, const DataSink& on_data);

    // The whole response; a body above max_body bytes fails with too_large
    // (the status is kept in the failure).
    std::expected<HttpResponse, HttpFailure> fetch(const HttpRequest& request, std::size_t max_body);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl_;
};

// 200-299.
inline bool http_success(int status) { return status >= 200 && status <= 299; }

// Standard reason phrase of a status code, none for a code without one.
std::optional<std::string_view> http_reason_phrase(int status);
// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string http_status_text(int status);

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without the brackets of an IPv6 address
};
// The URL as libcurl itself reads it; none when it cannot be parsed.
std::optional<UrlParts> parse_url(const std::string& url);
// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace reelvane::platform
