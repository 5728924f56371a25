#pragma once
// What this process costs the machine: its private memory, its processor
// time, the number of logical processors, and the operating system it runs
// on. Each reader is best effort and never fails its caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelvane::platform {

// The private bytes of this process (Private_Clean + Private_Dirty +
// Private_Hugetlb of /proc/self/smaps_rollup) in MiB, rounded down; 0 when
// the file cannot be read.
std::uint64_t process_private_mb();
// The pure part: the sum of those fields in bytes; none without any of them.
std::optional<std::uint64_t> smaps_private_bytes(std::string_view smaps_rollup);

// Kernel plus user time of this process in seconds; 0 when the clock fails.
double process_cpu_seconds();

struct CpuTimes {
    double kernel_seconds = 0;
    double user_seconds = 0;
};
// The two apart, every thread of the process counted, ended ones included;
// none when the call fails.
std::optional<CpuTimes> process_cpu_times();

// When this process started, on the wall clock (to the kernel's tick); none
// when /proc cannot tell.
std::optional<std::chrono::system_clock::time_point> process_start_time();

// The logical processors online; 4 when the system reports none.
std::uint32_t logical_processor_count();

// "Debian GNU/Linux 12 (bookworm) · Kernel 6.1.0-18-amd64 (x86_64)": the
// PRETTY_NAME of os-release (else NAME and VERSION, else "Linux") and uname.
// Read without starting a program; empty when uname fails.
std::string os_description();
// PRETTY_NAME, else "NAME VERSION", else NAME of an os-release text (quotes
// and backslash escapes of the shell syntax removed); none without a name.
std::optional<std::string> os_release_name(std::string_view os_release);

}  // namespace reelvane::platform
