#pragma once
// A test fixture with its own X server and the graphics device of its
// monitor (Mesa's llvmpipe on these machines).

#include <gtest/gtest.h>

#include "support/x_session_test.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane::test {

class XvfbGpuTest : public XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        auto gpu = video::detect_gpu(video::find_monitor("")->handle, log_);
        ASSERT_TRUE(gpu.has_value()) << gpu.error();
        gpu_ = std::move(*gpu);
    }

    video::GpuDevice gpu_;
};

}  // namespace reelvane::test
