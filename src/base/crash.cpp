/*
 * Writes crash lines by two routes. Exceptions and std::terminate go through fmt and log_line; a
 * fatal signal gets by with a fixed buffer and plain system calls, since the heap may be unusable
 * by then. The signal route relies on state prepared earlier: the log path and UTC offset from
 * install_crash_hook, and a name and alternate stack for each thread that set them up.
 * g_crash_logged links the two routes.
 */
#include "base/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"

namespace reelvane {
namespace {

constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

thread_local char t_signal_name[kNameBytes] = "?";

// Filled once by install_crash_hook; read by the signal handler, which may
// not allocate or format through the C library.
char g_log_path[PATH_MAX] = {};
// Taken at start-up because localtime_r is not async-signal-safe; a later switch of summer time is
// not picked up.
long g_utc_offset_seconds = 0;
// Once true, the signal handler writes no line. report_uncaught_exception leaves it alone, so a
// later fatal signal is still logged.
std::atomic<bool> g_crash_logged{false};

// Owns one thread's alternate signal stack. Non-null memory means the stack is registered; if
// allocation or registration fails, signals are handled on the normal stack.
struct AltStack {
    std::unique_ptr<char[]> memory;
    AltStack() : memory(new (std::nothrow) char[kAltStackBytes]) {
        if (!memory) return;
        stack_t ss{};
        ss.ss_sp = memory.get();
        ss.ss_size = kAltStackBytes;
        if (sigaltstack(&ss, nullptr) != 0) memory.reset();
    }
    ~AltStack() {
        if (!memory) return;
        stack_t ss{};
        // Has to happen before memory is freed, which follows this body, or the kernel would keep
        // pointing at released memory.
        ss.ss_flags = SS_DISABLE;
        sigaltstack(&ss, nullptr);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;
};

// Appends text to a fixed buffer; async-signal-safe.
struct SignalLine {
    std::array<char, 512> bytes{};
    std::size_t used = 0;
    void add(const char* text) {
        // Text beyond 512 bytes is dropped. There is no terminator; used gives the length.
        for (; *text != '\0' && used < bytes.size(); ++text) bytes[used++] = *text;
    }
    void add_two_digits(long value) {
        const char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
        add(digits);
    }
    // Collects the digits from the lowest up, then reverses them: 250 is gathered as 0, 5, 2. A
    // negative value adds nothing.
    void add_number(long value) {
        char digits[24];
        int n = 0;
        if (value == 0) digits[n++] = '0';
        while (value > 0 && n < 23) {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        char reversed[24];
        for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        reversed[n] = 0;
        add(reversed);
    }
};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    // An abort that follows a logged std::terminate needs no second line.
    if (!g_crash_logged.exchange(true) && g_log_path[0] != '\0') {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const long local = static_cast<long>(now.tv_sec) + g_utc_offset_seconds;
        // Brings the remainder into 0 to 86399 even for a negative local time: -3600 becomes
        // 82800, which prints as 23:00:00.
        const long day_seconds = ((local % 86400) + 86400) % 86400;
        SignalLine line;
        line.add_two_digits(day_seconds / 3600);
        line.add(":");
        line.add_two_digits(day_seconds / 60 % 60);
        line.add(":");
        line.add_two_digits(day_seconds % 60);
        line.add(" ABSTURZ in Thread ");
        line.add(t_signal_name);
        line.add(": Signal ");
        line.add_number(sig);
        line.add(" (");
        line.add(signal_name(sig));
        line.add(")\n");
        struct stat st {};
        // An oversized log is removed first, so the open below starts a new file with this line.
        if (stat(g_log_path, &st) == 0 && st.st_size > static_cast<off_t>(kLogSizeLimit)) unlink(g_log_path);
        const int fd = open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = write(fd, line.bytes.data(), line.used);
            close(fd);
        }
    }
    // SA_RESETHAND put the default action back; raising again lets it run
    // (core dump or termination) once this handler returns.
    raise(sig);
}

std::string describe_exception(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        return describe_panic("?", "std::terminate ohne Ausnahme");
    } catch (const Panic& panic) {
        // Panic must be caught before its base std::exception, or the source position would be
        // lost.
        const auto& w = panic.where();
        return describe_panic(fmt::format("{}:{}:{}", w.file_name(), w.line(), w.column()), panic.what());
    } catch (const std::exception& e) {
        return describe_panic("?", e.what());
    } catch (...) {
        return describe_panic("?", "");
    }
}

void on_terminate() {
    const std::string description = describe_exception(std::current_exception());
    log_line(fmt::format("ABSTURZ in Thread {}: {}", current_thread_name(), description));
    // Set before abort raises SIGABRT, whose handler checks it.
    g_crash_logged = true;
    std::abort();
}

}  // namespace

Panic::Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}

std::string describe_panic(std::string_view location, std::string_view message) {
    if (message.empty()) return fmt::format("panicked at {}", location);
    return fmt::format("panicked at {}:\n{}", location, message);
}

void report_uncaught_exception(std::exception_ptr error) noexcept {
    try {
        log_line(fmt::format("ABSTURZ in Thread {}: {}", current_thread_name(), describe_exception(error)));
    } catch (...) {
        // Logging never fails its caller; a crash line that cannot be built is lost.
    }
}

void prepare_thread_for_crash_reports() noexcept {
    // Built on the thread's first call and taken down when the thread ends; further calls change
    // nothing.
    thread_local AltStack stack;
    (void)stack;
}

void remember_thread_name_for_signals(std::string_view name) noexcept {
    // Names are cut to 63 bytes to leave room for the terminator.
    const std::size_t n = std::min(name.size(), kNameBytes - 1);
    std::memcpy(t_signal_name, name.data(), n);
    t_signal_name[n] = '\0';
}

void install_crash_hook() {
    set_current_thread_name("main");
    prepare_thread_for_crash_reports();
    // A path that does not fit with its terminator leaves g_log_path empty, and the signal handler
    // then writes no line.
    if (const auto path = recorder_log_path(); path && path->native().size() < sizeof(g_log_path))
        std::memcpy(g_log_path, path->c_str(), path->native().size() + 1);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) g_utc_offset_seconds = local.tm_gmtoff;
    std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on the alternate stack, because a thread that overflowed its own
    // has no room left for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

}  // namespace reelvane
