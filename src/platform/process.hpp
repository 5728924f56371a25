#pragma once
// Child processes started from an argument vector (posix_spawnp): no shell
// ever sees an argument.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace reelvane::platform {

enum class Stdio { inherit, null, pipe, file };

struct SpawnOptions {
    std::vector<std::string> argv;                 // argv[0] is looked up in PATH
    std::optional<std::vector<std::string>> env;   // "NAME=value"; none = inherit
    std::optional<std::filesystem::path> cwd;
    Stdio out = Stdio::inherit;
    Stdio err = Stdio::inherit;
    std::filesystem::path output_file;             // for Stdio::file (appended)
    bool null_stdin = true;
    std::optional<std::filesystem::path> input_file; // stdin read from this file (wins over null_stdin)
    bool new_session = false;                      // setsid: the child outlives our group
};

// Exit status as the shell reports it: the exit code, or 128 + signal.
int exit_status_code(int wait_status);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(pid_t pid, UniqueFd out, UniqueFd err);
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Gives the child up: it is neither killed nor reaped by this object
    // (for children that must outlive us, such as the updater's).
    pid_t release();
    bool running() const { return pid_ > 0 && !status_; }
    // Waits up to timeout; the exit code (see exit_status_code) or none.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    int wait();
    void signal(int sig) const;
    // SIGTERM, then SIGKILL after grace; returns the exit code.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // Reads captured output until the child closes it (with capture_output).
    std::string read_stdout();
    std::string read_stderr();
    int stdout_fd() const { return out_.get(); }
    int stderr_fd() const { return err_.get(); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd out_;
    UniqueFd err_;
};

std::expected<ChildProcess, std::string> spawn_process(const SpawnOptions&);

struct RunResult {
    int exit_code = -1;       // -1 when the time limit ended it
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs to the end (or kills it after timeout), collecting both outputs.
std::expected<RunResult, std::string> run_process(SpawnOptions options, std::chrono::milliseconds timeout);

// Whether a program is found in PATH.
bool program_in_path(const std::string& name);

}  // namespace reelvane::platform
