#pragma once
// A test suite base with one test CA for all its loopback HTTPS servers, and
// client presets that trust it.

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {

class LoopbackTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("reelvane-ca");
        auto ca = TestCa::create(dir_->path());
        ASSERT_TRUE(ca) << ca.error();
        ca_ = new TestCa(*ca);
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete dir_;
        ca_ = nullptr;
        dir_ = nullptr;
    }

    static std::unique_ptr<LoopbackServer> serve(const nlohmann::json& routes) {
        auto s = LoopbackServer::start(routes, ca_);
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    // Trusts the test CA. The client's own time limits stay: a server that a
    // busy machine slows down must still get its answer through.
    static platform::HttpClientOptions trusting(platform::HttpClientOptions options) {
        options.ca_bundle = ca_->ca_cert;
        return options;
    }
    // The same with 1-s connect and 2-s stall limits, for a peer that never
    // answers: there the time-out is the event the test waits for.
    static platform::HttpClientOptions trusting_impatient(platform::HttpClientOptions options) {
        options = trusting(std::move(options));
        options.limits.connect_timeout = std::chrono::milliseconds(1000);
        options.limits.stall_time = std::chrono::seconds(2);
        return options;
    }

    static inline TempDir* dir_ = nullptr;
    static inline TestCa* ca_ = nullptr;
};

}  // namespace reelvane::test
