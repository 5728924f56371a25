#pragma once
// What a build of the program brings for updates. The release values are
// the CMake settings REELVANE_UPDATE_PUBKEY and REELVANE_UPDATE_URL; the test
// build of the program (Reelvane-testkeys) links its own definition with a
// fixture key and reads its endpoint and CA from the environment.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/http.hpp"

namespace reelvane {

struct UpdateBuild {
    std::string public_key;  // base64 of a minisign public-key file; empty: none built in
    std::string endpoint;    // address of the update manifest; empty: none built in
    std::optional<std::filesystem::path> ca_bundle;  // extra CA file; only the test build has one
};

UpdateBuild update_build();

// The preset of every HTTP client of the program: user agent "Reelvane",
// 10-s connect time-out, the stall time-out, and the test build's CA.
platform::HttpClientOptions http_client_builder();

}  // namespace reelvane
