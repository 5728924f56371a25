#pragma once
// Per-application capture: the sound that one process tree plays (include),
// or that every other program plays (exclude), whatever device it plays on.
// On PulseAudio that is the set of matching sink inputs, each recorded from
// its sink's monitor with a stream bound to that one input, summed every 10 ms.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "recorder/sample_queue.hpp"

namespace reelvane {

struct ProcLoopbackArgs {
    std::promise<Status> report;  // one start report
    SharedSampleQueue queue;
    std::shared_ptr<std::atomic<std::uint64_t>> packet_ms;
    std::uint32_t pid = 0;
    bool include = true;
    std::uint32_t own_pid = 0;  // our own process: never recorded in exclude mode
};

// A sink input as the selection sees it.
struct SinkInputView {
    std::uint32_t index = 0;
    std::optional<std::uint32_t> process_id;
};

// Whether `pid` is `root` or one of its descendants, walking the parent
// chain through `parent_of` (bounded, so a loop in bad data ends).
template <class ParentOf>
bool in_process_tree(std::uint32_t pid, std::uint32_t root, ParentOf parent_of) {
    for (int depth = 0; depth < 128 && pid != 0; ++depth) {
        if (pid == root) return true;
        const std::optional<std::uint32_t> parent = parent_of(pid);
        if (!parent || *parent == pid) return false;
        pid = *parent;
    }
    return false;
}

// The parent pid from the text of /proc/PID/stat (the command name in
// parentheses may itself hold blanks and parentheses).
std::optional<std::uint32_t> parse_stat_parent(std::string_view stat);
std::optional<std::uint32_t> parent_pid(std::uint32_t pid);

// Whether a sink input belongs to the capture: in include mode the target's
// tree; in exclude mode everything else, our own process left out too.
bool sink_input_selected(const SinkInputView& input, std::uint32_t target, bool include, std::uint32_t own_pid,
                         const std::function<std::optional<std::uint32_t>(std::uint32_t)>& parent_of);

// Body of "tw-ton-programme": runs until a stop is requested or the server goes away.
void process_loopback_thread(ProcLoopbackArgs args, std::stop_token stop);

// Adds `in` into `sum` sample by sample (sum grows to in's size), every
// non-finite input sample counting as 0.
void add_finite(std::vector<float>& sum, std::span<const float> in);

}  // namespace reelvane
