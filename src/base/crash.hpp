#pragma once
// The crash hook: an uncaught exception, std::terminate and fatal signals each
// leave one line "ABSTURZ in Thread {}: {}" in recorder.log.

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelvane {

// An internal fault raised on purpose; it carries where it was raised.
class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string& message, std::source_location where = std::source_location::current());
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

// Installs the terminate handler and the fatal-signal handlers and names the
// calling thread "main". Called by main before anything else.
void install_crash_hook();

// "panicked at <file>:<line>:<column>" and, when there is a message, ":\n" and it.
std::string describe_panic(std::string_view location, std::string_view message);

// Logs the crash line for an exception that left a thread body.
void report_uncaught_exception(std::exception_ptr error) noexcept;

// Per-thread set-up the signal handler needs (an alternate stack, so a stack
// overflow can still be reported).
void prepare_thread_for_crash_reports() noexcept;

// Copies the name into the thread's fixed buffer read by the signal handler.
void remember_thread_name_for_signals(std::string_view name) noexcept;

}  // namespace reelvane
