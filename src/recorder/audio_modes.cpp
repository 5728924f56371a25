/*
 * Carries out three sound checks from the command line. The session mode pairs each playing stream
 * with its output device, meters the streams for two seconds and writes one line for each. The
 * tone mode plays a sine on the first output whose name contains a filter text. The file mode runs
 * raw float samples through the microphone processor and measures the time this takes. PulseAudio
 * calls the data callbacks outside the mode's own flow, so the state they touch is held by shared
 * pointers that the callbacks copy.
 */
#include "recorder/audio_modes.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/env.hpp"
#include "base/text.hpp"
#include "platform/pulse.hpp"
#include "recorder/mic_processor.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using platform::PulseContext;

constexpr auto kConnectTimeout = 3000ms;
constexpr auto kQueryTimeout = 2000ms;

// Reads the link to the program's executable in /proc. The link is unreadable once the process has
// ended or when access is denied; the text then falls back to the bare number.
std::string process_image_name(std::uint32_t pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
    if (ec || exe.empty()) return fmt::format("pid {}", pid);
    return exe.filename().string();
}

}  // namespace

// ---- session list ----

std::string session_device_text(const std::string& id) {
    if (id.find('}') == std::string::npos) return id;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = id.find('}', start);
        if (at == std::string::npos) {
            pieces.push_back(id.substr(start));
            break;
        }
        pieces.push_back(id.substr(start, at - start));
        start = at + 1;
    }
    // Splitting at "}" leaves an empty piece after a closing brace, so the wanted text is in the
    // last but one. "{0.0}.{abc}" splits into "{0.0", ".{abc" and ""; stripping the dots and then
    // the braces from the middle piece leaves "abc".
    std::string piece = pieces.size() >= 2 ? pieces[pieces.size() - 2] : pieces.front();
    const auto dots = piece.find_first_not_of('.');
    piece.erase(0, dots == std::string::npos ? piece.size() : dots);
    const auto braces = piece.find_first_not_of('{');
    piece.erase(0, braces == std::string::npos ? piece.size() : braces);
    return piece;
}

std::string format_audio_session_line(const AudioSessionLine& l) {
    // An unknown volume shows as −100 %, which cannot be mistaken for a stream turned down to 0 %.
    const float percent = l.volume < 0.0f ? -100.0f : l.volume * 100.0f;
    return fmt::format("{:<32} pid {:<6} {:<9} Spitze {:.3f}  Lautstärke {} %{}  Gerät {}", l.name, l.pid, l.state, l.peak,
                       percent, l.muted ? " STUMM" : "", session_device_text(l.device_id));
}

int run_audio_sessions_mode(const Arguments& args, std::size_t switch_pos) {
    std::string report = arg_or_empty(args, switch_pos, 1);
    if (report.empty()) report = "sessions.txt";
    auto context = PulseContext::connect("Reelvane", kConnectTimeout, "sitzungen");
    if (!context) {
        write_report(report, {"kein Geräte-Enumerator"});
        return 1;
    }
    auto sinks = (*context)->sinks(kQueryTimeout);
    // The inputs are asked for only if the outputs could be read; otherwise an empty result stands
    // in and the test of sinks below ends the mode.
    auto inputs = sinks ? (*context)->sink_inputs(kQueryTimeout) : Result<std::vector<platform::PulseSinkInput>>();
    if (!sinks || !inputs) {
        write_report(report, {"keine Geräte"});
        return 1;
    }

    // One session per playing stream, device by device; each gets a
    // peak-detecting stream bound to it as its meter.
    struct Session {
        AudioSessionLine line;
        // On the heap and shared with the meter's callback, so its address holds while the Session
        // is moved into the vector and when the vector grows.
        std::shared_ptr<std::atomic<float>> peak = std::make_shared<std::atomic<float>>(0.0f);
        std::unique_ptr<platform::PulseRecordStream> meter;
    };
    std::vector<Session> sessions;
    for (const auto& sink : *sinks) {
        for (const auto& in : *inputs) {
            if (in.sink != sink.index) continue;
            Session s;
            s.line.pid = in.process_id.value_or(0);
            s.line.name = s.line.pid != 0 ? process_image_name(s.line.pid) : "Systemklänge";
            s.line.state = in.corked ? "inaktiv" : "aktiv";
            s.line.volume = in.volume < 0.0 ? -1.0f : static_cast<float>(in.volume);
            s.line.muted = in.muted;
            s.line.device_id = sink.name;
            platform::PulseRecordOptions o;
            o.stream_name = "Pegel";
            o.source = sink.monitor_source;
            // One mono value at 25 Hz is one every 40 ms, matching the fragment length below:
            // about 50 values in the two seconds of measuring.
            o.sample_spec = {PA_SAMPLE_FLOAT32NE, 25, 1};
            o.monitor_sink_input = in.index;
            o.fragment_ms = 40;
            o.peak_detect = true;
            auto peak = s.peak;
            auto meter = platform::PulseRecordStream::open(
                **context, o,
                [peak](const void* data, std::size_t bytes, std::optional<std::chrono::microseconds>) {
                    for (std::size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
                        float v;
                        std::memcpy(&v, static_cast<const std::uint8_t*>(data) + i, sizeof v);
                        v = std::fabs(v);
                        // Load and store need no compare-and-swap, because this callback is the
                        // sole writer of its peak. A NaN fails the comparison and is ignored.
                        if (v > peak->load()) peak->store(v);
                    }
                },
                nullptr, kQueryTimeout);
            // A stream whose meter could not be opened stays in the list, with a peak of 0.
            if (meter) s.meter = std::move(*meter);
            sessions.push_back(std::move(s));
        }
    }
    // 20 rounds of 100 ms: the meters keep the largest value they saw.
    for (int round = 0; round < 20; ++round) std::this_thread::sleep_for(100ms);
    std::vector<std::string> lines;
    for (auto& s : sessions) {
        // The meter goes before its peak is read, so the line shows the final maximum.
        s.meter.reset();
        s.line.peak = s.peak->load();
        lines.push_back(format_audio_session_line(s.line));
    }
    sessions.clear();
    write_report(report, lines);
    return 0;
}

// ---- test tone ----

void test_tone_callback(TestToneState& state, std::span<float> buffer) {
    // At least one channel, or the loop below would never advance.
    const std::size_t c = std::max<std::uint32_t>(1, state.channels);
    for (std::size_t f = 0; f + c <= buffer.size(); f += c) {
        // The phase comes from the running frame count, so the next buffer continues where this
        // one ended. At 48000 Hz one period takes 48 frames.
        const float v = std::sin(static_cast<float>(state.frame) * 2.0f * 3.1415927f * 1000.0f / state.rate) * 0.3f;
        std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(f), c, v);
        ++state.frame;
    }
}

int run_tone_mode(const Arguments& args, std::size_t switch_pos) {
    const std::string filter = to_lower(arg_or_empty(args, switch_pos, 1));
    const std::uint64_t seconds = parse_u64(arg_or_empty(args, switch_pos, 2)).value_or(10);
    auto context = PulseContext::connect("Reelvane", kConnectTimeout, "ton");
    if (!context) return 1;
    auto sinks = (*context)->sinks(kQueryTimeout);
    if (!sinks) return 1;
    const auto sink = std::find_if(sinks->begin(), sinks->end(), [&](const auto& s) {
        const std::string name = s.description.empty() ? s.name : s.description;
        // An empty filter is found in any name, so without an argument the first output is taken.
        return to_lower(name).find(filter) != std::string::npos;
    });
    if (sink == sinks->end()) return 1;

    auto state = std::make_shared<TestToneState>();
    state->channels = sink->sample_spec.channels;
    state->rate = static_cast<float>(sink->sample_spec.rate);
    platform::PulsePlaybackOptions o;
    o.stream_name = "Testton";
    o.sink = sink->name;
    // Uses the output's own rate, channel count and channel map; test_tone_callback reads the same
    // two numbers from the state, which keeps the pitch at 1 kHz.
    o.sample_spec = {PA_SAMPLE_FLOAT32NE, sink->sample_spec.rate, sink->sample_spec.channels};
    o.channel_map = sink->channel_map;
    auto stream = platform::PulsePlaybackStream::open(
        **context, o,
        [state](void* data, std::size_t bytes) {
            test_tone_callback(*state, {static_cast<float*>(data), bytes / sizeof(float)});
        },
        nullptr, kConnectTimeout);
    if (!stream) return 1;
    // The cap keeps the wait within range when it is converted to nanoseconds: 2^30 s is about
    // 1.07 × 10^18 ns, and a signed 64-bit count ends near 9.22 × 10^18.
    std::this_thread::sleep_for(std::chrono::seconds(std::min<std::uint64_t>(seconds, 1u << 30)));
    stream->reset();
    return 0;
}

// ---- microphone processing over a file ----

std::string denoise_result_text(std::size_t samples, double ms) {
    // Samples are interleaved stereo, hence the half. 960000 samples are 10 s; filtered in 50 ms,
    // that is 0.500 % of real time. An empty input gives 0 % and no division by zero.
    const double seconds = static_cast<double>(samples) * 0.5 / 48000.0;
    const double share = seconds > 0.0 ? ms / (seconds * 1000.0) * 100.0 : 0.0;
    return fmt::format("{:.1f} s Ton in {:.1f} ms gefiltert = {:.3f} % eines Kerns", seconds, ms, share);
}

int run_denoise_test_mode(const Arguments& args, std::size_t switch_pos) {
    const std::string input = arg_or_empty(args, switch_pos, 1);
    const std::string output = arg_or_empty(args, switch_pos, 2);
    const std::uint32_t mode = parse_u32(arg_or_empty(args, switch_pos, 3)).value_or(2);

    // Wrapped in a lambda so that every early error return still reaches the report written after
    // it.
    auto run = [&]() -> Result<std::string> {
        // A sound file of more than 1 GiB is not a test input.
        auto bytes = read_file_capped(input, std::size_t{1} << 30);
        if (!bytes) return std::unexpected(stage_error(input, bytes.error()));
        // Up to three bytes after the last whole sample are dropped.
        std::vector<float> samples(bytes->size() / 4);
        std::memcpy(samples.data(), bytes->data(), samples.size() * 4);  // little-endian float on this platform
        MicProcessor processor = mic_processor_new();
        const auto t0 = std::chrono::steady_clock::now();
        // Feeds 1920 samples at a time, which is 960 stereo frames or 20 ms at 48 kHz; the last
        // block may be shorter. One processor serves the whole file, and the samples are changed
        // in place, so the same buffer is written out below.
        for (std::size_t at = 0; at < samples.size(); at += 1920) {
            const std::size_t n = std::min<std::size_t>(1920, samples.size() - at);
            mic_processor_process(processor, std::span<float>(samples.data() + at, n), mode);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::string raw(samples.size() * 4, '\0');
        std::memcpy(raw.data(), samples.data(), raw.size());
        // A bare file name gets "./" in front, so that the target path has a parent directory.
        const std::filesystem::path target = std::filesystem::path(output).has_parent_path()
                                                 ? std::filesystem::path(output)
                                                 : std::filesystem::path(".") / output;
        if (output.empty()) return std::unexpected(std::string("keine Ausgabedatei angegeben"));
        if (auto ok = write_file_atomic(target, raw); !ok) return std::unexpected(stage_error(output, ok.error()));
        return denoise_result_text(samples.size(), ms);
    };
    const auto result = run();
    write_report(output + ".txt", {result ? "Ok(" + debug_text(*result) + ")" : debug_err(result.error())});
    return result ? 0 : 1;
}

}  // namespace reelvane
