#pragma once
// What the own process costs: its private memory (/proc/self/smaps_rollup)
// and its CPU time (getrusage), for status lines and the self-test.

#include <cstdint>
#include <optional>
#include <string_view>

namespace reelvane::platform {

// Private_Clean + Private_Dirty of the process in whole MB; 0 when unreadable.
std::uint64_t process_private_mb();
// The same sum in kB from a smaps_rollup text; none when it names neither.
std::optional<std::uint64_t> private_kb_from_smaps_rollup(std::string_view text);

struct CpuTimes {
    double kernel_seconds = 0;
    double user_seconds = 0;
};
// Every thread of the process, ended ones included; none when the call fails.
std::optional<CpuTimes> process_cpu_times();

}  // namespace reelvane::platform
