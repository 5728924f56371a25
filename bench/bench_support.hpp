#pragma once
// What the whole-program benchmarks share: a private scratch folder, timed
// runs of other programs, the median of the runs.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace reelvane::bench {

using Clock = std::chrono::steady_clock;

// A fresh folder under $TMPDIR (else /tmp), removed with its contents.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/reelvane-bench-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a program to its end; its wall time goes to *seconds. False (with its
// messages on stderr) when it fails.
inline bool run(std::vector<std::string> argv, double* seconds = nullptr) {
    const auto t0 = Clock::now();
    auto r = platform::run_process({.argv = std::move(argv), .out = platform::Stdio::pipe, .err = platform::Stdio::pipe},
                                   std::chrono::minutes(5));
    if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r || r->exit_code != 0) {
        fmt::print(stderr, "{}\n", r ? r->err : r.error());
        return false;
    }
    return true;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace reelvane::bench
