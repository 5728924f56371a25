#pragma once
// What a build of the program brings for updates. The release values are
// the CMake settings REELVANE_UPDATE_PUBKEY and REELVANE_UPDATE_URL; the test
// build of the program (Reelvane-testkeys) links its own definition with a
// fixture key and reads its endpoint and CA from the environment.

#include <filesystem>
#include <optional>
#include <string>

namespace reelvane {

struct UpdateBuild {
    std::string public_key;  // base64 of a minisign public-key file; empty: none built in
    std::string endpoint;    // address of the update manifest; empty: none built in
    std::optional<std::filesystem::path> ca_bundle;  // extra CA file; only the test build has one
};

UpdateBuild update_build();

}  // namespace reelvane
