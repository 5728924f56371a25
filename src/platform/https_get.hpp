#pragma once
// One HTTPS GET with libcurl: https only (redirects too), certificates and
// host names checked, bounded in time and in size. The user agent is the
// product name.

#include <chrono>
#include <cstddef>
#include <string>

#include "core/errors.hpp"

namespace reelvane::platform {

struct HttpsGetOptions {
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds total_timeout{20};
    std::size_t max_body = 1u << 20;
    // An extra trust anchor in PEM form, used instead of the system's store
    // (a test server's own certificate); empty = the system's store.
    std::string ca_file;
};

// The whole body, whatever the HTTP status; an error text when the transfer
// failed, was refused or the body grew past max_body.
Result<std::string> https_get(const std::string& url, const HttpsGetOptions& options = {});

}  // namespace reelvane::platform
