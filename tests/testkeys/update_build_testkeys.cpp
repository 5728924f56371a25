// The test build's update values: the fixture key made at build time, the
// endpoint from TW_TEST_UPDATE_URL and an extra CA file from
// TW_TEST_CA_BUNDLE. Only the test build links this file.

#include "core/update_build.hpp"

#include "base/env.hpp"
#include "fixture_key.hpp"

namespace reelvane {

UpdateBuild update_build() {
    UpdateBuild build{kFixtureUpdatePublicKey, {}, std::nullopt};
    if (auto url = env_text("TW_TEST_UPDATE_URL")) build.endpoint = *url;
    if (auto ca = env_text("TW_TEST_CA_BUNDLE"); ca && !ca->empty()) build.ca_bundle = *ca;
    return build;
}

}  // namespace reelvane
