/*
 * Performs HTTP requests with libcurl, streaming bodies both ways, and offers helpers for status
 * texts, URLs and loopback hosts. HttpClient::stream configures the client's one handle, then
 * blocks in curl_easy_perform while on_read pulls the request body from its source and on_write
 * pushes the response to the sinks. Both callbacks share a Transfer on stream's stack, which also
 * records why they stopped, so that stream can tell a receiver's stop or a failed source from a
 * network error. HttpClient::fetch is stream with sinks that collect the body up to a limit.
 */
#include "platform/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace reelvane::platform {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings from curl_url_get belong to libcurl's allocator and must go back through curl_free.
struct CurlText {
    void operator()(char* p) const { curl_free(p); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// libcurl's global set-up is not thread-safe; it runs once and is never
// undone (threads may still be transferring while the process ends).
void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII only and so does not depend on the locale, unlike std::tolower.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// Allows visible ASCII except the colon, which would end the name early. Spaces, control
// characters and bytes above 0x7e are refused.
bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != ':';
    });
}

// CR, LF or NUL in a value would let it start a header of its own.
bool valid_header_value(std::string_view value) {
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// What the libcurl callbacks know of one request. It holds plain pointers to the caller's sinks
// and body, so these must outlive curl_easy_perform.
struct Transfer {
    const HeadSink* on_head = nullptr;
    const DataSink* on_data = nullptr;
    const HttpBody* body = nullptr;
    CURL* curl = nullptr;
    bool head_sent = false;
    bool aborted = false;
    std::uint64_t sent = 0;
    std::optional<std::string> source_error;

    bool send_head() {
        // Set before the sink runs, so the head is delivered at most once, even when the sink
        // refuses it.
        head_sent = true;
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        HttpHead head{static_cast<int>(code), std::nullopt};
        // libcurl reports -1 for an unknown length, which leaves content_length empty; 0 is a real
        // length and is passed on.
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
        if (*on_head && !(*on_head)(head)) {
            aborted = true;
            return false;
        }
        return true;
    }
};

// Returning a number other than the bytes offered makes libcurl end the transfer with a write
// error. The head goes out before the first data, and without a data sink the body is read and
// dropped.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!t.head_sent && !t.send_head()) return 0;
    if (bytes == 0 || !*t.on_data) return bytes;
    if (!(*t.on_data)(std::span<const char>(data, bytes))) {
        t.aborted = true;
        return 0;
    }
    return bytes;
}

// Supplies the next piece of the request body. Returning 0 tells libcurl that the body is
// complete, so it is returned only once all announced bytes are sent; a failing source aborts the
// transfer instead.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::uint64_t left = t.body->length - t.sent;
    if (left == 0) return 0;
    // The smallest of libcurl's buffer, the caller's piece size and the rest of the body. With 90
    // of 100 bytes sent, a piece size of 64 and a 16384-byte buffer, the source is asked for 10.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({size * count, t.body->piece_bytes, left}));
    auto got = t.body->source(std::span<char>(buffer, want));
    if (!got) {
        t.source_error = got.error();
        return CURL_READFUNC_ABORT;
    }
    if (*got == 0) {
        // A short body would leave the server waiting for the rest.
        t.source_error = fmt::format("request body ended after {} of {} bytes", t.sent, t.body->length);
        return CURL_READFUNC_ABORT;
    }
    // Guards the count against a source that claims more than it was asked for, which would push
    // `sent` past the length.
    const std::size_t n = std::min(*got, want);
    t.sent += n;
    return n;
}

// Maps only what libcurl itself can tell. The kinds body_source and aborted are set in stream and
// too_large in fetch, since libcurl sees those merely as a callback that stopped.
HttpFailureKind kind_of(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpFailureKind::connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpFailureKind::timed_out;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpFailureKind::invalid;
        default: return HttpFailureKind::other;
    }
}

}  // namespace

// A libcurl handle must not be used by two threads at once, so neither may a client. After a move
// the old client has no Impl and must not send requests.
struct HttpClient::Impl {
    HttpClientOptions options;
    CurlPtr curl;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here, after Impl is defined, because unique_ptr needs
// the complete type to delete it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    curl_global_once();
    // The user agent is sent as a header, so the rule for header values applies to it too.
    if (!valid_header_value(options.user_agent)) return std::unexpected(std::string("invalid user agent"));
    CurlPtr curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("libcurl could not create a handle"));
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->curl = std::move(curl);
    return HttpClient(std::move(impl));
}

// Returns the status of any completed response, so 404 or 500 is a result and not a failure;
// HttpFailure means that the request was invalid or the transfer did not finish. The sinks run on
// the calling thread before this returns.
std::expected<int, HttpFailure> HttpClient::stream(const HttpRequest& request, const HeadSink& on_head,
                                                   const DataSink& on_data) {
    auto invalid = [](std::string text) {
        return std::unexpected(HttpFailure{HttpFailureKind::invalid, std::move(text), 0});
    };
    const auto& o = impl_->options;
    CURL* c = impl_->curl.get();
    // A reset keeps the connection cache, so one client reuses its connections.
    curl_easy_reset(c);

    // libcurl keeps a pointer to this list without copying it, so it must live until
    // curl_easy_perform is done.
    SlistPtr headers;
    auto add_header = [&](const std::string& line) {
        // For a non-empty list, append returns the same head. The owner therefore has to release
        // it before reset, which would otherwise free the very list it is given. On failure the
        // old list is still owned and gets freed.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) return false;
        (void)headers.release();
        headers.reset(next);
        return true;
    };
    bool has_content_type = false;
    for (const auto& h : request.headers) {
        // Checked before anything is sent. The error text contains the name only when that is
        // valid, and never the value.
        if (!valid_header_name(h.name) || !valid_header_value(h.value))
            return invalid(fmt::format("invalid HTTP header {}", valid_header_name(h.name) ? h.name : "name"));
        if (equals_ignoring_case(h.name, "content-type")) has_content_type = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!add_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
            return invalid("out of memory");
    }
    if (request.body) {
        if (!request.body->source) return invalid("request body without a source");
        // A header line without a value removes the one libcurl would add. Without this, libcurl
        // may send "Expect: 100-continue" for a larger body and pause for the server's answer.
        if (!add_header("Expect:")) return invalid("out of memory");
        // Otherwise libcurl would label a POST body as a URL-encoded form. A type given by the
        // caller stays.
        if (!has_content_type && !add_header("Content-Type:")) return invalid("out of memory");
    }

    Transfer t;
    t.on_head = &on_head;
    t.on_data = &on_data;
    t.body = request.body ? &*request.body : nullptr;
    t.curl = c;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for timeouts, which do not go together with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
    // The same list limits redirects, so an https_only client is not led on to plain http.
    const char* protocols = o.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Together these require a valid certificate chain and a certificate that names the requested
    // host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (o.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_bundle->c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.limits.connect_timeout.count()));
    // A transfer that stays below stall_bytes per second for stall_time seconds ends as timed_out.
    // This catches a dead connection without limiting how long a large but steady transfer may
    // take.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, o.limits.stall_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.limits.stall_time.count()));
    // Zero leaves the whole transfer without a time limit.
    if (o.limits.total_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.limits.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // Method names are compared exactly, so "post" would be sent as a custom method.
    const bool post = request.method == "POST";
    if (request.body) {
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, &t);
        // Only libcurl's buffer is clamped, to between 16 KiB and 2 MiB. A piece_bytes of 4096
        // gives a 16384-byte buffer, while on_read still asks the source for at most 4096 at a
        // time.
        const std::size_t piece = std::clamp<std::size_t>(request.body->piece_bytes, 16384, 2 * 1024 * 1024);
        curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(piece));
        const auto length = static_cast<curl_off_t>(request.body->length);
        if (post) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
        } else {
            // UPLOAD alone would send a PUT; the custom request replaces just the method name and
            // keeps the upload of the body.
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, length);
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    } else if (post) {
        // An explicit empty body. Without it libcurl would try to read the POST data through its
        // default read callback, which is stdin.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    } else if (request.method == "HEAD") {
        // NOBODY tells libcurl that no body follows. With "HEAD" as a mere custom method it would
        // wait for the announced bytes.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Without a final response the code is 0 or an interim 1xx such as 100; both become status 0.
    const int status = code >= 200 ? static_cast<int>(code) : 0;
    if (rc == CURLE_OK) {
        // A response without a body, such as a 204 or the answer to HEAD, never calls on_write, so
        // its head is delivered here.
        if (!t.head_sent && !t.send_head())
            return std::unexpected(HttpFailure{HttpFailureKind::aborted, "transfer stopped by the receiver", status});
        return status;
    }

    HttpFailure failure{kind_of(rc), {}, status};
    // The error buffer has the more specific text, but libcurl does not fill it for each error.
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    const char* stage = status != 0 ? "error reading response body" : "error sending request";
    // The recorded causes come before libcurl's code, which for a stopped callback would only give
    // the kind `other`.
    if (t.source_error) {
        failure.kind = HttpFailureKind::body_source;
        failure.text = fmt::format("error sending request: {}", *t.source_error);
    } else if (t.aborted) {
        failure.kind = HttpFailureKind::aborted;
        failure.text = "transfer stopped by the receiver";
    } else {
        failure.text = fmt::format("{}: {}", stage, detail);
    }
    return std::unexpected(std::move(failure));
}

// Collects the whole body in memory, at most max_body bytes. On failure the part received so far
// is discarded.
std::expected<HttpResponse, HttpFailure> HttpClient::fetch(const HttpRequest& request, std::size_t max_body) {
    HttpResponse response;
    bool too_large = false;
    auto got = stream(
        request, [&](const HttpHead& head) {
            response.status = head.status;
            return true;
        },
        [&](std::span<const char> piece) {
            // Only pieces that fit are appended, so the subtraction cannot wrap below zero. With a
            // limit of 10 and 8 bytes held, a piece of 2 still fits and one of 3 stops the
            // transfer.
            if (piece.size() > max_body - response.body.size()) {
                too_large = true;
                return false;
            }
            response.body.append(piece.data(), piece.size());
            return true;
        });
    if (!got) {
        auto failure = got.error();
        // stream reports the refused piece as aborted; the flag turns that into the real reason.
        if (too_large) {
            failure.kind = HttpFailureKind::too_large;
            failure.text = fmt::format("response body larger than {} bytes", max_body);
        }
        return std::unexpected(std::move(failure));
    }
    response.status = *got;
    return response;
}

// The returned view points at a string literal, so it stays valid for the whole run of the
// program.
std::optional<std::string_view> http_reason_phrase(int status) {
    struct Entry {
        int code;
        std::string_view phrase;
    };
    static constexpr Entry kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& e : kPhrases)
        if (e.code == status) return e.phrase;
    return std::nullopt;
}

// 404 gives "404 Not Found"; a code outside the table, such as 299, gives "299 <unknown status
// code>".
std::string http_status_text(int status) {
    const auto phrase = http_reason_phrase(status);
    return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

// Returns scheme and host in lower case, or nothing when libcurl cannot parse the URL. With flags
// 0 it does not guess a scheme, so "example.com/a" is refused.
std::optional<UrlParts> parse_url(const std::string& url) {
    curl_global_once();
    std::unique_ptr<CURLU, UrlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, CurlText> scheme_owner(scheme);
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, CurlText> host_owner(host);
    UrlParts parts{scheme, host};
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(), ascii_lower);
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(), ascii_lower);
    // Takes the brackets off an IPv6 host: "[::1]" becomes "::1", the form that inet_pton in
    // is_loopback_host accepts.
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    return parts;
}

// Decides from the text alone, without a name lookup, so a name other than localhost is false even
// if it resolves to this machine. IPv6 addresses must come without brackets, as parse_url returns
// them.
bool is_loopback_host(std::string_view host) {
    if (equals_ignoring_case(host, "localhost")) return true;
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace reelvane::platform
