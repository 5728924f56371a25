/*
 * Starts child processes with posix_spawnp, captures their output and makes sure they are reaped.
 * spawn_process turns the options into file actions and attributes and returns a ChildProcess that
 * owns the pid and the read ends of the pipes. That object kills and reaps a running child when
 * destroyed or assigned over, unless release gave it up. The raw wait status is stored once the
 * child is reaped, and later waits answer from it. run_process builds on both: it reads the two
 * pipes until they close or time runs out, then collects the exit code or kills the child.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/errors.hpp"

extern char** environ;

namespace reelvane::platform {
namespace {

// The pointers lead into the strings of texts, so that vector must stay alive and unchanged while
// the result is in use. The closing null is the end mark that exec expects.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

std::string drain(UniqueFd& fd) {
    std::string out;
    if (!fd) return out;
    char buffer[8192];
    for (;;) {
        // Blocks until every copy of the write end is closed, including one a grandchild
        // inherited. An error other than EINTR ends the reading and keeps what has arrived.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // Closing the pipe here makes a second call return an empty string at once.
    fd.reset();
    return out;
}

// Ties both spawn objects to a scope, so every early return of spawn_process releases them.
// Copying is off because two copies would destroy the same objects twice.
struct SpawnAttrs {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttrs() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttrs() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttrs(const SpawnAttrs&) = delete;
    SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

}  // namespace

int exit_status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

// The source is left with pid -1, so its destructor does not kill the child that now belongs to
// the new object.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), status_(std::exchange(o.status_, std::nullopt)), out_(std::move(o.out_)), err_(std::move(o.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        // The old child has to be ended and reaped before pid_ is overwritten; afterwards nothing
        // here could reach it.
        if (running()) stop(std::chrono::milliseconds(0));
        pid_ = std::exchange(o.pid_, -1);
        status_ = std::exchange(o.status_, std::nullopt);
        out_ = std::move(o.out_);
        err_ = std::move(o.err_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (running()) stop(std::chrono::milliseconds(0));
}

pid_t ChildProcess::release() {
    // Closing the read ends means a released child that still writes to its pipes gets SIGPIPE or
    // EPIPE.
    out_.reset();
    err_.reset();
    return std::exchange(pid_, -1);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so repeated calls must answer from the stored status.
    if (status_) return exit_status_code(*status_);
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pidfd becomes readable when the process ends, which lets poll wake at once. Where it can't
    // be opened, the loop checks every 10 ms instead.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    UniqueFd guard(pidfd);
    for (;;) {
        int status = 0;
        // Asked before the deadline is checked, so a timeout of 0 still picks up a child that has
        // already ended.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            return exit_status_code(status);
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (guard) {
            // One poll lasts at most 1000 ms, which also keeps a very long timeout within the
            // range of int.
            pollfd p{guard.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

int ChildProcess::wait() {
    if (status_) return exit_status_code(*status_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return exit_status_code(status);
}

void ChildProcess::signal(int sig) const {
    // Once the child is reaped its pid may belong to another process, and kill with -1 would
    // address every process we may signal; running() rules out both.
    if (running()) ::kill(pid_, sig);
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!running()) return status_ ? exit_status_code(*status_) : -1;
    // A grace of 0 skips SIGTERM and goes straight to SIGKILL, as the destructor and the move
    // assignment do.
    if (grace.count() > 0) {
        ::kill(pid_, SIGTERM);
        if (auto code = wait_for(grace)) return *code;
    }
    ::kill(pid_, SIGKILL);
    return wait();
}

std::string ChildProcess::read_stdout() { return drain(out_); }
std::string ChildProcess::read_stderr() { return drain(err_); }

std::expected<ChildProcess, std::string> spawn_process(const SpawnOptions& options) {
    if (options.argv.empty()) return std::unexpected(std::string("Kein Programm angegeben"));
    SpawnAttrs s;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Records how one output stream of the child is set up; nothing is opened in the child until
    // the spawn. For a pipe, both ends land in pipe_fds and the caller has to close them.
    auto route = [&](Stdio mode, int target, int (&pipe_fds)[2]) -> bool {
        switch (mode) {
            case Stdio::inherit: return true;
            case Stdio::null: return posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0) == 0;
            case Stdio::file:
                // If both streams go to the file, each opens it separately; O_APPEND keeps them
                // from overwriting each other.
                return posix_spawn_file_actions_addopen(&s.actions, target, options.output_file.c_str(),
                                                        O_WRONLY | O_CREAT | O_APPEND, 0600) == 0;
            case Stdio::pipe:
                // O_CLOEXEC keeps the pipe's own descriptors out of programs started meanwhile;
                // the dup2 copy on the target does not carry the flag.
                if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
                return posix_spawn_file_actions_adddup2(&s.actions, pipe_fds[1], target) == 0;
        }
        return false;
    };
    if (options.input_file)
        posix_spawn_file_actions_addopen(&s.actions, 0, options.input_file->c_str(), O_RDONLY, 0);
    else if (options.null_stdin)
        posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    if (!route(options.out, 1, out_pipe) || !route(options.err, 2, err_pipe)) {
        const int err = errno;
        // Ends still at -1 were never opened. The others have no owner yet and must be closed by
        // hand.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) ::close(fd);
        return std::unexpected(os_error_text(err));
    }
    // File actions run in the order they were added, so relative input and output paths are
    // resolved before the change of folder.
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&s.actions, options.cwd->c_str());
    // Blocked and ignored signals survive exec. Clearing the mask and restoring the defaults keeps
    // our own signal setup from reaching the child.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&s.attr, &none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    posix_spawnattr_setflags(&s.attr, flags);

    std::vector<std::string> argv = options.argv;
    auto c_argv = c_strings(argv);
    std::vector<std::string> env;
    std::vector<char*> c_env;
    if (options.env) {
        env = *options.env;
        c_env = c_strings(env);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &s.actions, &s.attr, c_argv.data(), options.env ? c_env.data() : environ);
    // The read ends get their owner before rc is checked, so a failed start closes them too.
    UniqueFd out_read(out_pipe[0]), err_read(err_pipe[0]);
    // Our copy of the write end must go, or reading would never see the end of the output.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) return std::unexpected(fmt::format("{} starten: {}", options.argv[0], os_error_text(rc)));
    return ChildProcess(pid, std::move(out_read), std::move(err_read));
}

std::expected<RunResult, std::string> run_process(SpawnOptions options, std::chrono::milliseconds timeout) {
    options.out = Stdio::pipe;
    options.err = Stdio::pipe;
    auto child = spawn_process(options);
    if (!child) return std::unexpected(child.error());
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Read both pipes while waiting so a chatty child never blocks on a full pipe.
    pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not only POLLIN, because a closed pipe may report just POLLHUP;
            // the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[8192];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Closed pipes don't prove that the child has ended. With a limit of 2000 ms and pipes closed
    // after 1500, it has 500 ms left to exit; past the limit it is checked once.
    if (auto code = child->wait_for(std::max(left, std::chrono::milliseconds(0)))) {
        result.exit_code = *code;
    } else {
        // exit_code stays -1 here, and the output gathered so far is still returned.
        result.timed_out = true;
        child->stop(std::chrono::milliseconds(0));
    }
    return result;
}

bool program_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        // An empty PATH entry is skipped, so the current folder is not searched on its account.
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace reelvane::platform
