/*
 * Records the sound of a chosen set of PulseAudio sink inputs and feeds their sum to a sample
 * queue. process_loopback_thread connects, subscribes to sink input events, makes a first refresh
 * and gives its start report; then it loops every 10 ms. Callbacks on the PulseAudio loop fill one
 * buffer per input and raise an atomic flag when inputs change or a stream fails. The thread
 * answers that flag with a new refresh, and mix_into drains the buffers under the loop lock.
 */
#include "recorder/proc_loopback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/threads.hpp"
#include "platform/pulse.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using platform::PulseContext;
using platform::PulseLock;
using platform::PulseRecordStream;

constexpr auto kActivateTimeout = 4000ms;  // answers before the owner's 5 s
constexpr auto kQueryTimeout = 2000ms;

// One recorded sink input. `buffered` and `failed` belong to the loop lock.
struct InputCapture {
    std::uint32_t sink = PA_INVALID_INDEX;
    std::unique_ptr<PulseRecordStream> stream;
    std::deque<float> buffered;
    bool failed = false;
};

// Owns the open streams, keyed by sink input index. It keeps references to the context and the
// arguments, so both must outlive it. refresh and mix_into are called from one thread.
class Capture {
public:
    Capture(PulseContext& context, const ProcLoopbackArgs& args) : context_(context), args_(args) {}
    ~Capture() { inputs_.clear(); }  // streams go before the context

    // Lists the sink inputs and records exactly the selected ones. At the
    // start every failure is the start report's; later a sink input that
    // vanished between list and open is simply left out.
    Status refresh(bool initial) {
        auto sinks = context_.sinks(kQueryTimeout);
        if (!sinks) return std::unexpected(stage_error("Ergebnis", sinks.error()));
        auto inputs = context_.sink_inputs(kQueryTimeout);
        if (!inputs) return std::unexpected(stage_error("Ergebnis", inputs.error()));

        std::map<std::uint32_t, std::uint32_t> wanted;  // sink input → sink
        for (const auto& in : *inputs)
            if (sink_input_selected({in.index, in.process_id}, args_.pid, args_.include, args_.own_pid, parent_pid))
                wanted[in.index] = in.sink;

        {
            // Dropping a stream takes the loop lock itself: decide under the lock, drop outside it.
            std::vector<std::unique_ptr<InputCapture>> gone;
            {
                PulseLock lock(context_.loop());
                for (auto it = inputs_.begin(); it != inputs_.end();) {
                    const auto w = wanted.find(it->first);
                    // Three cases end a stream: the input is no longer wanted, it now plays on
                    // another sink, or the stream failed. When a moved or failed input is still
                    // wanted, its index is missing from inputs_ and the loop below reopens it in
                    // this same refresh.
                    if (w == wanted.end() || w->second != it->second->sink || it->second->failed) {
                        gone.push_back(std::move(it->second));
                        it = inputs_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }

        for (const auto& [index, sink] : wanted) {
            if (inputs_.contains(index)) continue;
            const auto s = std::find_if(sinks->begin(), sinks->end(), [&](const auto& d) { return d.index == sink; });
            if (s == sinks->end()) continue;
            auto capture = std::make_unique<InputCapture>();
            capture->sink = sink;
            // The callbacks may run before the capture is in the map. They hold the address of the
            // heap object, which stays the same when the unique_ptr is moved there.
            InputCapture* raw = capture.get();
            platform::PulseRecordOptions o;
            o.stream_name = "Programm-Ton";
            o.source = s->monitor_source;
            // One format for every stream lets mix_into add sample by sample; 10 ms is 480 frames
            // of two channels, so 960 floats.
            o.sample_spec = {PA_SAMPLE_FLOAT32NE, 48000, 2};
            o.monitor_sink_input = index;
            o.fragment_ms = 10;
            auto* refresh_flag = &refresh_;
            auto stream = PulseRecordStream::open(
                context_, o,
                [raw](const void* data, std::size_t bytes, std::optional<std::chrono::microseconds>) {
                    const auto* f = static_cast<const float*>(data);
                    raw->buffered.insert(raw->buffered.end(), f, f + bytes / sizeof(float));
                    trim_queue(raw->buffered);
                },
                [raw, refresh_flag](const std::string&) {
                    // The callback only marks the stream; the next refresh on the capture thread
                    // drops it.
                    raw->failed = true;
                    refresh_flag->store(true);
                },
                kQueryTimeout);
            if (!stream) {
                if (initial) return std::unexpected(stage_error("Initialize", stream.error()));
                continue;
            }
            capture->stream = std::move(*stream);
            PulseLock lock(context_.loop());
            inputs_.emplace(index, std::move(capture));
        }
        return {};
    }

    // Sums what every recorded input delivered since the last call. Under the
    // loop lock no callback runs, so inputs that one sink rendered together
    // are summed together.
    void mix_into(SampleQueue& queue) {
        std::vector<float> sum;
        {
            PulseLock lock(context_.loop());
            std::size_t n = 0;
            // The longest buffer sets the length, and shorter ones count as silence past their
            // end: with 960 and 480 floats waiting, the sum has 960 and its last 480 come from the
            // first input alone.
            for (const auto& [_, in] : inputs_) n = std::max(n, in->buffered.size());
            if (n == 0) return;
            sum.assign(n, 0.0f);
            for (auto& [_, in] : inputs_) {
                const std::size_t take = std::min(n, in->buffered.size());
                for (std::size_t i = 0; i < take; ++i) {
                    const float v = in->buffered[i];
                    // A NaN or infinite sample is left out, since adding it would spoil the sum
                    // for the other inputs too.
                    if (std::isfinite(v)) sum[i] += v;
                }
                in->buffered.erase(in->buffered.begin(), in->buffered.begin() + static_cast<std::ptrdiff_t>(take));
            }
        }
        push_samples(queue, sum);
    }

    std::atomic<bool>& refresh_flag() { return refresh_; }

private:
    PulseContext& context_;
    const ProcLoopbackArgs& args_;
    std::map<std::uint32_t, std::unique_ptr<InputCapture>> inputs_;
    std::atomic<bool> refresh_{false};
};

}  // namespace

std::optional<std::uint32_t> parse_stat_parent(std::string_view stat) {
    // "pid (comm) state ppid …": the command may contain ") ", so take the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // For "42 (a) b) S 7 1" the last ')' leaves " S 7 1": the first field is the state S, the
    // second the parent 7.
    std::string_view rest = stat.substr(close + 1);
    auto next_field = [&rest]() -> std::string_view {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        return field;
    };
    next_field();  // state
    const std::string_view ppid = next_field();
    // At most ten digits keep stoull from throwing; the check after it rejects what 32 bits cannot
    // hold, such as 4294967296.
    if (ppid.empty() || ppid.size() > 10 || ppid.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const unsigned long long v = std::stoull(std::string(ppid));
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> parent_pid(std::uint32_t pid) {
    auto text = read_file_capped(fmt::format("/proc/{}/stat", pid), 4096);
    if (!text) return std::nullopt;
    return parse_stat_parent(*text);
}

bool sink_input_selected(const SinkInputView& input, std::uint32_t target, bool include, std::uint32_t own_pid,
                         const std::function<std::optional<std::uint32_t>(std::uint32_t)>& parent_of) {
    if (!input.process_id) return !include;  // a stream without a process: system sounds
    const std::uint32_t pid = *input.process_id;
    if (include) return in_process_tree(pid, target, parent_of);
    // Only the exact own pid is left out here, not its children. With target 100 and own pid 50,
    // pid 50 and a child of 100 are refused and an unrelated 300 is taken. A parent that cannot be
    // read ends the walk as no match, so exclude mode takes such a process and include mode
    // refuses it.
    if (own_pid != 0 && pid == own_pid) return false;
    return !in_process_tree(pid, target, parent_of);
}

void add_finite(std::vector<float>& sum, std::span<const float> in) {
    if (sum.size() < in.size()) sum.resize(in.size(), 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::isfinite(in[i])) sum[i] += in[i];
}

void process_loopback_thread(ProcLoopbackArgs args, std::stop_token stop) {
    auto context = PulseContext::connect("Reelvane", kActivateTimeout, "tw-ton-pa");
    if (!context) {
        const bool silent = context.error().ends_with("keine Antwort");
        args.report.set_value(std::unexpected(silent ? std::string("Aktivieren: keine Antwort")
                                                     : stage_error("Aktivieren", context.error())));
        return;
    }
    Capture capture(**context, args);
    auto& refresh = capture.refresh_flag();
    // Subscribing before the first listing means an input that appears in between raises the flag
    // and is picked up by the loop.
    auto subscribed = (*context)->subscribe(
        PA_SUBSCRIPTION_MASK_SINK_INPUT, [&refresh](pa_subscription_event_type_t, std::uint32_t) { refresh.store(true); },
        kQueryTimeout);
    if (!subscribed) {
        args.report.set_value(std::unexpected(stage_error("Ergebnis", subscribed.error())));
        return;
    }
    if (auto ok = capture.refresh(true); !ok) {
        args.report.set_value(std::unexpected(ok.error()));
        return;
    }
    args.report.set_value({});

    while (sleep_unless_stopped(stop, 10ms)) {
        // Stamped in each round whether or not samples arrived, so it shows that the thread is
        // running, not that sound is playing.
        args.packet_ms->store(audio_clock_ms());
        // The flag is cleared before the refresh: an event that arrives during it sets the flag
        // again and leads to another refresh.
        if (refresh.exchange(false)) (void)capture.refresh(false);
        if (!(*context)->good()) break;  // the server went away: this capture delivers nothing more
        capture.mix_into(*args.queue);
    }
    // The subscription callback refers to this frame's flag: clear it before the flag goes.
    (void)(*context)->subscribe(PA_SUBSCRIPTION_MASK_NULL, nullptr, kQueryTimeout);
}

}  // namespace reelvane
