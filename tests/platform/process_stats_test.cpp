// The own process's private memory as /proc/self/smaps_rollup gives it.

#include <gtest/gtest.h>

#include <vector>

#include "platform/process_stats.hpp"

namespace reelvane::platform {
namespace {

TEST(ProcessStats, PrivateMemoryIsCleanPlusDirty) {
    const char* rollup =
        "55d0c0a00000-7ffd5e9fe000 ---p 00000000 00:00 0                          [rollup]\n"
        "Rss:              200000 kB\n"
        "Shared_Clean:      50000 kB\n"
        "Private_Clean:     10240 kB\n"
        "Private_Dirty:    194560 kB\n"
        "Private_Hugetlb:       7 kB\n";
    EXPECT_EQ(private_kb_from_smaps_rollup(rollup), 204800u);
    EXPECT_EQ(private_kb_from_smaps_rollup("Rss: 5 kB\n"), std::nullopt);
    EXPECT_EQ(private_kb_from_smaps_rollup("Private_Dirty: x kB\nPrivate_Clean: 4 kB"), 4u);

    // This process: a few MB of its own, and more after touching 64 MB more.
    const auto before = process_private_mb();
    EXPECT_GT(before, 0u);
    std::vector<char> block(64 << 20, 1);
    EXPECT_GE(process_private_mb(), before + 60) << static_cast<int>(block[12345]);
    EXPECT_TRUE(process_cpu_times().has_value());
}

}  // namespace
}  // namespace reelvane::platform
