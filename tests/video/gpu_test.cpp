// Adapter identification: the vendor table, software rasterisers, the driver
// version taken from GL_VERSION and the log line.

#include <gtest/gtest.h>

#include "video/gpu.hpp"

namespace reelvane::video {
namespace {

// Two ids lead to amd, and an id outside the table gives unknown with a printable name instead of
// an error.
TEST(GpuVendorTable, IdsAndNames) {
    const struct {
        std::uint32_t id;
        GpuVendor vendor;
        const char* name;
    } cases[] = {
        {0x10DE, GpuVendor::nvidia, "NVIDIA"},
        {0x1002, GpuVendor::amd, "AMD"},
        {0x1022, GpuVendor::amd, "AMD"},
        {0x8086, GpuVendor::intel, "Intel"},
        {0x1414, GpuVendor::microsoft_software, "Microsoft (Software)"},
        {0x1AF4, GpuVendor::unknown, "unbekannt"},  // virtio
        {0x0000, GpuVendor::unknown, "unbekannt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(gpu_vendor_from_id(c.id), c.vendor);
        // Asked with the expected vendor, not with the result above, so a wrong id mapping does
        // not also show up as a wrong name.
        EXPECT_EQ(gpu_vendor_name(c.vendor), c.name);
    }
    // Checked apart from the table because no PCI id there leads to this vendor; classify_adapter
    // chooses it without one.
    EXPECT_EQ(gpu_vendor_name(GpuVendor::software), "Mesa (Software)");
}

// A PCI id decides the vendor and is passed on unchanged: 0x1022 gives amd, yet vendor_id stays
// 0x1022. Without an id, either the software flag or a renderer name such as "llvmpipe (LLVM …" is
// enough for software, and vendor_id is 0. If neither applies the vendor is unknown, as for
// "virgl".
TEST(GpuAdapterClass, PciIdWinsThenSoftwareRasteriser) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> pci;
        bool software_device;
        const char* renderer;
        GpuVendor vendor;
        std::uint32_t vendor_id;
    } cases[] = {
        {"AMD keeps its own id (0x1022 is not 0x1002)", 0x1022, false, "AMD Radeon Graphics", GpuVendor::amd, 0x1022},
        {"NVIDIA", 0x10DE, false, "NVIDIA GeForce RTX 3060/PCIe/SSE2", GpuVendor::nvidia, 0x10DE},
        {"EGL says software", std::nullopt, true, "whatever", GpuVendor::software, 0},
        {"llvmpipe without device query", std::nullopt, false, "llvmpipe (LLVM 15.0.6, 256 bits)", GpuVendor::software, 0},
        {"softpipe", std::nullopt, false, "softpipe", GpuVendor::software, 0},
        {"no PCI device, no software renderer", std::nullopt, false, "virgl", GpuVendor::unknown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = classify_adapter(c.pci, c.software_device, c.renderer);
        EXPECT_EQ(a.vendor, c.vendor);
        EXPECT_EQ(a.vendor_id, c.vendor_id);
    }
}

// The leading GL version is never the answer: "4.6.0 NVIDIA 535.104.05" gives 535.104.05. A number
// inside the profile's parentheses does not count either, so "4.5 (Core Profile 4.5)" falls
// through to the kernel driver's version, which is empty there and gives an empty result.
TEST(GpuDriverVersion, FromGlVersionElseKernelDriver) {
    const struct {
        const char* gl;
        const char* kernel;
        const char* want;
    } cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", "", "22.3.6"},
        {"4.6 (Compatibility Profile) Mesa 23.2.1-1ubuntu3.1~22.04.2", "", "23.2.1-1ubuntu3.1~22.04.2"},
        {"4.6.0 NVIDIA 535.104.05", "", "535.104.05"},
        {"OpenGL ES 3.2 Mesa 22.3.6", "", "22.3.6"},
        {"4.6 (Core Profile) Mesa 24.0.0-devel (git-1a2b3c)", "", "24.0.0-devel"},
        {"4.5", "3.49.0", "3.49.0"},
        {"4.5 (Core Profile 4.5)", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gl);
        EXPECT_EQ(driver_version_from_gl(c.gl, c.kernel), c.want);
    }
}

TEST(GpuLogLine, DefaultAdapterSuffixAndEmptyVersion) {
    GpuDevice gpu;
    gpu.description = "AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)";
    gpu.vendor = GpuVendor::amd;
    gpu.driver_version = "22.3.6";
    // The description is copied as it is, with its own commas and parentheses, so the vendor and
    // driver part is a second pair of parentheses.
    EXPECT_EQ(gpu_device_log_line(gpu, false),
              "GPU-Gerät auf: AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0) (AMD, Treiber 22.3.6)");
    // An empty version leaves the word and its blank, "Treiber )", and does not drop the part. The
    // flag true means the default adapter was taken, which adds the suffix.
    gpu.driver_version.clear();
    EXPECT_EQ(gpu_device_log_line(gpu, true),
              "GPU-Gerät auf: AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0) (AMD, Treiber ) – "
              "Monitor-GPU nicht gefunden, Standard-GPU genommen");
}

}  // namespace
}  // namespace reelvane::video
