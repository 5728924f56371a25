/*
 * Fetches one HTTPS resource into memory with a curl handle created and freed within the call.
 * libcurl hands the body piece by piece to a write callback, which collects it in a local struct
 * and stops the transfer at the size cap. The collected bytes or an error text are returned; calls
 * share only libcurl's global set-up.
 */
#include "platform/https_get.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace reelvane::platform {
namespace {

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Body {
    std::string bytes;
    std::size_t cap = 0;
    bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    // The held bytes never exceed cap, so the subtraction cannot wrap. With a cap of 1000 and 900
    // held, a piece of 100 still fits, while one of 101 is refused whole.
    if (n > body->cap - body->bytes.size()) {
        body->too_big = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    body->bytes.append(data, n);
    return n;
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    global_init_once();
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("HTTP-Client konnte nicht erstellt werden"));
    CURL* c = curl.get();
    Body body{{}, options.max_body};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Reelvane");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    // Tested before rc: the callback's stop also makes rc an error, and its generic text would
    // hide the size cap as the cause.
    if (body.too_big) return std::unexpected(fmt::format("Antwort größer als {} Bytes", options.max_body));
    // The buffer stays empty when libcurl has no detail to add; the code's standard text then
    // stands in.
    if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : curl_easy_strerror(rc)));
    return std::move(body.bytes);
}

}  // namespace reelvane::platform
