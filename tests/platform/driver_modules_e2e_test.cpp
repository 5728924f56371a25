// Mesa's driver stays loaded after the last EGL display of our own X
// connection is terminated: the recorder rebuilds its device on every
// restart, and an unloaded driver leaves its one-time state behind as a leak
// that the leak check can no longer attribute.

#include <gtest/gtest.h>

#include <link.h>

#include <string>
#include <vector>

#include "platform/driver_modules.hpp"
#include "platform/egl.hpp"
#include "support/x_session_test.hpp"

namespace reelvane::platform {
namespace {

std::vector<std::string> loaded_driver_modules() {
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos) static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &found);
    return found;
}

using DriverModules = test::XSessionTest;

TEST_F(DriverModules, TheDriverOutlivesTheLastDisplayOfOurXConnection) {
    for (int round = 0; round < 2; ++round) {
        auto ctx = EglContext::open(EglSource::x11);
        ASSERT_TRUE(ctx.has_value()) << ctx.error();
        ASSERT_FALSE(loaded_driver_modules().empty());
    }  // each context terminated its display
    const auto kept = loaded_driver_modules();
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(kept.front().find("_dri.so"), std::string::npos) << kept.front();
    keep_driver_modules_loaded();  // again: nothing changes
    EXPECT_EQ(loaded_driver_modules(), kept);
}

}  // namespace
}  // namespace reelvane::platform
