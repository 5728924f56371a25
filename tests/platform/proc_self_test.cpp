// This process's memory and processor time, the operating system's name, and
// the DRM drivers' per-client engine times.

#include "platform/proc_self.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/drm_fdinfo.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::platform {
namespace {

namespace fs = std::filesystem;

// The sum takes in Private_Clean, Private_Dirty and Private_Hugetlb. Rss, Pss, Shared_Clean and
// Swap stand in the same text to show that they are left out. A field counts when its value is a
// number in kB, so "4 MB" adds nothing and a lone 8 kB gives 8192 bytes.
TEST(SmapsPrivateBytes, AddsTheThreePrivateFieldsOnly) {
    const std::string rollup =
        "55d0c0a00000-7ffd5a5f1000 ---p 00000000 00:00 0                          [rollup]\n"
        "Rss:              204800 kB\n"
        "Pss:              150000 kB\n"
        "Shared_Clean:      40000 kB\n"
        "Private_Clean:      1024 kB\n"
        "Private_Dirty:    102400 kB\n"
        "Private_Hugetlb:    2048 kB\n"
        "Swap:               4096 kB\n";
    // The kernel's kB are units of 1024 bytes: 1024 + 102400 + 2048 = 105472 kB, or 108003328
    // bytes.
    EXPECT_EQ(smaps_private_bytes(rollup), std::uint64_t{1024 + 102400 + 2048} * 1024);
    // With no private field at all the result is nullopt, not 0, so a text of the wrong kind is
    // not mistaken for a process without memory of its own.
    EXPECT_EQ(smaps_private_bytes("Rss: 10 kB\nPss: 5 kB\n"), std::nullopt);
    // A garbled value is skipped, the others still count.
    EXPECT_EQ(smaps_private_bytes("Private_Clean: x kB\nPrivate_Dirty: 8 kB\nPrivate_Hugetlb: 4 MB\n"), 8192u);
}

TEST(ProcessPrivateMb, GrowsWithMemoryThisProcessTouches) {
    // A small process can hold less than 1 MB of its own: a reader that
    // always says 0 fails the growth below.
    const std::uint64_t before = process_private_mb();
    // 96 MB in bytes. The check below asks for 90, which leaves 6 MB for rounding and for memory
    // the process gives back in between.
    constexpr std::size_t kBytes = 96u << 20;
    // new char[] without parentheses leaves the bytes unwritten, so the allocation alone need not
    // make any page resident.
    std::unique_ptr<char[]> block(new char[kBytes]);
    // Writing to every page is what turns the block into private dirty memory. It has to happen
    // between the two readings.
    std::memset(block.get(), 0x5A, kBytes);
    const std::uint64_t after = process_private_mb();
    EXPECT_GE(after, before + 90) << before << " → " << after;
    // Reading the block after the second measurement keeps it alive until then and gives the
    // compiler a reason to keep the writes.
    EXPECT_EQ(block[kBytes - 1], 0x5A);
}

TEST(ProcessCpuSeconds, CountsWorkDone) {
    const double before = process_cpu_seconds();
    // volatile keeps the additions from being optimised away. The loop ends on processor time, not
    // on wall time, so a busy machine only makes it take longer.
    volatile std::uint64_t x = 0;
    while (process_cpu_seconds() < before + 0.05) x = x + 1;
    EXPECT_GE(process_cpu_seconds(), before + 0.05);
    // Kernel and user time count from the start of the process, so together they include the 0.05
    // s just spent. The bound of 0.04 leaves room for a split that is slightly coarser than the
    // total.
    const auto split = process_cpu_times();
    ASSERT_TRUE(split.has_value());
    EXPECT_GT(split->kernel_seconds + split->user_seconds, 0.04);
    EXPECT_GE(logical_processor_count(), 1u);
}

// PRETTY_NAME wins wherever it stands in the text. When it is absent or empty, NAME and VERSION
// are joined with a blank, as in "Fedora 39 (Workstation Edition)", and NAME alone will do.
TEST(OsReleaseName, PrettyNameThenNameAndVersion) {
    const struct {
        const char* name;
        const char* text;
        // nullopt when the text has neither PRETTY_NAME nor NAME; ID and VERSION_ID are no
        // substitute.
        std::optional<std::string> want;
    } cases[] = {
        {"pretty name, quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"escapes inside double quotes", "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ bye\"\n", "Say \"hi\" \\ bye"},
        {"single quotes and comments", "# comment\nPRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"name and version", "NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora 39 (Workstation Edition)"},
        {"name alone", "NAME=Gentoo\n", "Gentoo"},
        {"empty pretty name falls back", "PRETTY_NAME=\"\"\nNAME=Void\n", "Void"},
        {"no name at all", "ID=debian\nVERSION_ID=12\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os_release_name(c.text), c.want);
    }
    // This describes the running machine, so only the fixed separator before the kernel part can
    // be checked.
    const std::string os = os_description();
    EXPECT_NE(os.find(" · Kernel "), std::string::npos) << os;
}

// ---- DRM fdinfo ----

constexpr const char* kAmdgpuFdinfo =
    "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1093\n"
    "drm-driver:\tamdgpu\n"
    "drm-client-id:\t33\n"
    "drm-pdev:\t0000:03:00.0\n"
    "drm-memory-vram:\t86512 KiB\n"
    "drm-engine-gfx:\t1500000000 ns\n"
    "drm-engine-compute:\t20000000 ns\n"
    "drm-engine-enc:\t300000000 ns\n"
    "drm-engine-dec:\t0 ns\n";

// The capacity line shares the prefix "drm-engine-" with the time lines and comes before its
// engine. The parser must tell the two apart and remember the 2 until "video" appears.
constexpr const char* kI915Fdinfo =
    "drm-driver:\ti915\n"
    "drm-pdev:\t0000:00:02.0\n"
    "drm-client-id:\t7\n"
    "drm-engine-render:\t9000 ns\n"
    "drm-engine-capacity-video:\t2\n"
    "drm-engine-video:\t4000 ns\n"
    "drm-cycles-render:\t123\n";

TEST(DrmFdinfo, ReadsEngineTimesAndCapacities) {
    const auto amd = parse_drm_fdinfo(kAmdgpuFdinfo);
    ASSERT_TRUE(amd);
    EXPECT_EQ(amd->driver, "amdgpu");
    EXPECT_EQ(amd->pdev, "0000:03:00.0");
    EXPECT_EQ(amd->client_id, 33u);
    // Each entry is name, nanoseconds and capacity. The capacity is 1 where no line gives one, and
    // an engine with 0 ns is still listed.
    const std::vector<DrmEngineTime> want = {
        {"gfx", 1500000000, 1}, {"compute", 20000000, 1}, {"enc", 300000000, 1}, {"dec", 0, 1}};
    EXPECT_EQ(amd->engines, want) << "memory lines are no engines";

    const auto intel = parse_drm_fdinfo(kI915Fdinfo);
    ASSERT_TRUE(intel);
    const std::vector<DrmEngineTime> intel_want = {{"render", 9000, 1}, {"video", 4000, 2}};
    EXPECT_EQ(intel->engines, intel_want) << "a capacity given before its engine still counts; cycles are no times";

    EXPECT_FALSE(parse_drm_fdinfo("pos:\t0\nflags:\t02\nmnt_id:\t15\n")) << "not a DRM client";
    // An empty driver value refuses the whole text, even though an engine time follows.
    EXPECT_FALSE(parse_drm_fdinfo("drm-driver:\t\ndrm-engine-gfx:\t5 ns\n")) << "a driver without name";
}

// A process folder laid out like /proc/PID: descriptors 3 and 4 share one
// client (dup), 5 is another client, 6 is a plain file whose fdinfo merely
// looks like a DRM one.
class ProcWithDuplicatedDrmDescriptor : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "fd");
        fs::create_directories(dir.path() / "fdinfo");
        add(3, "/dev/dri/renderD128", kAmdgpuFdinfo);
        add(4, "/dev/dri/renderD128", kAmdgpuFdinfo);
        add(5, "/dev/dri/card0", kI915Fdinfo);
        add(6, "/home/user/notes.txt", kI915Fdinfo);
    }
    // The link and the info file are paired by the descriptor number as their name. A symlink may
    // point to a target that does not exist, so the test needs no GPU device.
    void add(int fd, const char* target, const char* info) {
        fs::create_symlink(target, dir.path() / "fd" / std::to_string(fd));
        test::write_text(dir.path() / "fdinfo" / std::to_string(fd), info);
    }
    test::TempDir dir{"reelvane-fdinfo"};
};

TEST_F(ProcWithDuplicatedDrmDescriptor, EachClientCountsOnce) {
    const auto clients = read_drm_clients(dir.path());
    // This must be an ASSERT, because the next line indexes both entries. Four descriptors come
    // down to two clients.
    ASSERT_EQ(clients.size(), 2u);
    std::vector<std::string> drivers = {clients[0].driver, clients[1].driver};
    // Sorting makes the check independent of the order in which the clients are returned.
    std::sort(drivers.begin(), drivers.end());
    EXPECT_EQ(drivers, (std::vector<std::string>{"amdgpu", "i915"}));
}

TEST(DrmFdinfo, OurOwnProcessReadsWithoutError) {
    // No GPU here: whatever the machine has, the reader must not fail or invent clients.
    for (const auto& c : read_drm_clients()) EXPECT_FALSE(c.driver.empty());
}

}  // namespace
}  // namespace reelvane::platform
