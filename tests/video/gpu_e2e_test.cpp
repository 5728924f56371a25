// The GPU device on the harness's Xvfb: Mesa's llvmpipe through the X
// server's EGL display, its log line, and its use from another thread.

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>

#include <sstream>
#include <thread>

#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session_test.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

// Gives the GL_RENDERER text as the calling thread sees it. glGetString yields null while no
// context is current on the thread, so the empty string means "no context here"; the guard test
// relies on that.
std::string renderer_on_this_thread() {
    using GetString = const GLubyte* (*)(GLenum);
    auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const GLubyte* text = get ? get(GL_RENDERER) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

using XvfbGpu = test::XSessionTest;

TEST_F(XvfbGpu, TheScreensDeviceIsLlvmpipeAndLoggedAsSoftware) {
    const auto monitor = find_monitor("");
    ASSERT_TRUE(monitor.has_value());
    auto gpu = detect_gpu(monitor->handle, log_);
    ASSERT_TRUE(gpu.has_value()) << gpu.error();
    // Searching backwards from position 0 can match only at 0, so rfind(text, 0) == 0 is a prefix
    // test.
    EXPECT_EQ(gpu->description.rfind("llvmpipe", 0), 0u) << gpu->description;
    EXPECT_EQ(gpu->vendor, GpuVendor::software);
    EXPECT_EQ(gpu->vendor_id, 0u);
    EXPECT_TRUE(gpu->render_node.empty()) << gpu->render_node;
    EXPECT_FALSE(gpu->gles);  // Mesa offers OpenGL 4.5 core

    // "HH:MM:SS [eigen] GPU-Gerät auf: llvmpipe (LLVM …) (Mesa (Software), Treiber 22.3.6)", no suffix.
    std::istringstream lines(test::read_text(log_));
    std::string first;
    std::getline(lines, first);
    // The nine characters of "HH:MM:SS " change with each run and are cut off. The length check
    // keeps substr from going past the end of a short or missing line.
    ASSERT_GT(first.size(), 9u);
    const std::string entry = first.substr(9);
    const std::string head = "[eigen] GPU-Gerät auf: llvmpipe (LLVM ";
    const std::string vendor = ") (Mesa (Software), Treiber ";
    EXPECT_EQ(entry.rfind(head, 0), 0u) << first;
    const auto at = entry.find(vendor);
    ASSERT_NE(at, std::string::npos) << first;
    const std::string version = entry.substr(at + vendor.size());
    // The LLVM version between head and vendor is left open, but all after the vendor text must be
    // the driver version and one ")". A default-GPU suffix would therefore fail here.
    EXPECT_EQ(version, gpu->driver_version + ")") << first;
    EXPECT_TRUE(!gpu->driver_version.empty() && std::isdigit(static_cast<unsigned char>(gpu->driver_version[0])))
        << gpu->driver_version;

    const auto name = gpu_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->rfind("llvmpipe", 0), 0u) << *name;
    EXPECT_EQ(gpu_name(), name);  // kept for the process
}

TEST_F(XvfbGpu, AnUnknownMonitorTakesTheDefaultDeviceAndSaysSo) {
    auto gpu = detect_gpu(0x7fffffff, log_);
    ASSERT_TRUE(gpu.has_value()) << gpu.error();
    EXPECT_EQ(gpu->vendor, GpuVendor::software);
    const auto log = test::read_text(log_);
    EXPECT_NE(log.find(") – Monitor-GPU nicht gefunden, Standard-GPU genommen\n"), std::string::npos) << log;
}

TEST_F(XvfbGpu, TheContextServesOneThreadAtATimeThroughTheGuard) {
    auto gpu = detect_gpu(find_monitor("")->handle, log_);
    ASSERT_TRUE(gpu.has_value()) << gpu.error();
    auto copy = *gpu;  // the converter's copy shares the context and its mutex

    std::string seen_by_worker;
    // The flag also publishes seen_by_worker's hand-over point: the worker sets it only after its
    // guard is held and the renderer is read.
    std::atomic<bool> worker_holds{false};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        auto guard = enter_gpu_multithread(copy);
        // An ASSERT would leave the lambda at once, worker_holds would stay false and the main
        // thread would spin forever.
        EXPECT_TRUE(guard.has_value());
        seen_by_worker = renderer_on_this_thread();
        worker_holds = true;
        while (!release) std::this_thread::yield();
    });
    while (!worker_holds) std::this_thread::yield();
    // Held elsewhere: this thread has no context and waits for the mutex.
    EXPECT_EQ(renderer_on_this_thread(), "");
    // Set by the second thread, not by the main one.
    std::atomic<bool> main_got_it{false};
    std::thread second([&] {
        auto guard = enter_gpu_multithread(*gpu);
        main_got_it = guard.has_value() && renderer_on_this_thread() == gpu->description;
    });
    // Long enough for the second thread to reach the guard, so a guard that did not block would
    // have set main_got_it by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(main_got_it);
    // Must come before the joins: the worker spins until it is set, and the second thread waits
    // for the worker's guard.
    release = true;
    worker.join();
    second.join();
    EXPECT_TRUE(main_got_it);
    EXPECT_EQ(seen_by_worker, gpu->description);
}

}  // namespace
}  // namespace reelvane::video
