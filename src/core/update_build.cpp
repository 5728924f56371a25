#include "core/update_build.hpp"

#include "core/update_build_values.hpp"

namespace reelvane {

// Weak: the test build links a definition of its own in place of this one.
__attribute__((weak)) UpdateBuild update_build() {
    return UpdateBuild{std::string(kReleaseUpdatePublicKey), std::string(kReleaseUpdateEndpoint), std::nullopt};
}

platform::HttpClientOptions http_client_builder() {
    platform::HttpClientOptions options;
    options.user_agent = "Reelvane";
    options.ca_bundle = update_build().ca_bundle;
    return options;
}

}  // namespace reelvane
