/*
 * Opens the captures for system sound, game sound and microphone and keeps them running. One
 * thread holds an AudioSource per wanted queue, starts each through audio_source_start and then
 * polls them with audio_source_check, which reopens a capture after an error, a device change or a
 * silent microphone. Both get their capture from open_audio_sources, either from the programs
 * directly or from a PulseAudio device. Device data is converted in a callback and appended to the
 * source's queue under its mutex; errors come back through a shared slot that the check reads. A
 * capture must be closed before its queue is emptied.
 */
#include "recorder/audio_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/pulse.hpp"
#include "recorder/audio_convert.hpp"
#include "recorder/proc_loopback.hpp"

namespace reelvane {

using namespace std::chrono_literals;
using platform::PulseContext;

// ---- streams ----

class AudioStream {
public:
    // OpenedStream holds its capture as this base type, so the destructor has to be virtual: the
    // derived one stops the callbacks or joins the thread.
    virtual ~AudioStream() = default;
    // The connection of a device capture, for the check's device look-up.
    virtual PulseContext* context() { return nullptr; }
};

namespace {

constexpr auto kConnectTimeout = 3000ms;
constexpr auto kQueryTimeout = 2000ms;
constexpr auto kProcessLoopbackWait = 5000ms;

// State of one device capture's data callback (the PulseAudio loop thread).
struct DeviceCallbackState {
    // The same queue object the source holds; its mutex guards both the samples and the capture
    // time.
    SharedSampleQueue queue;
    // Shared with OpenedStream, where the check reads it from another thread to notice a
    // microphone that no longer delivers.
    std::shared_ptr<std::atomic<std::uint64_t>> packet_ms;
    std::size_t channels = 2;
    SampleFormat format = SampleFormat::f32;
    // A pass-through ratio until open_audio_sources sets the device's real one. It carries its
    // position and last frame from packet to packet, so it must last as long as the stream.
    StereoResampler resampler{1.0};
    // Members and not locals, so that their memory is reused for each packet.
    std::vector<float> samples;  // scratch, converted
    std::vector<float> stereo;   // scratch, downmixed

    void on_data(const void* data, std::size_t bytes, std::optional<std::chrono::microseconds> end_captured_ago) {
        // Stamped before any conversion: arriving data counts as a sign of life, even if it holds
        // silence.
        packet_ms->store(audio_clock_ms());
        samples_to_float(format, {static_cast<const std::uint8_t*>(data), bytes}, samples);
        downmix_to_stereo(samples, channels, stereo);
        // Read before taking the lock, so that waiting for the mutex does not shift the capture
        // time.
        const double now = steady_seconds();
        // Conversion and downmix are done by now, so the queue is locked only for resampling into
        // it, trimming and the time stamp.
        std::lock_guard lock(queue->mutex);
        resampler.process(stereo, queue->samples);
        trim_queue(queue->samples);
        // Time at which the newest sample was captured: with now at 100.000 s and an age of 12 ms
        // it is 99.988 s. Without an age the old value is cleared, since it would belong to
        // earlier samples.
        queue->end_captured_at = end_captured_ago ? std::optional(now - std::chrono::duration<double>(*end_captured_ago).count()) : std::nullopt;
    }
};

class DeviceStream final : public AudioStream {
public:
    std::unique_ptr<PulseContext> connection;
    std::unique_ptr<DeviceCallbackState> state;
    std::unique_ptr<platform::PulseRecordStream> stream;  // goes first: it refers to state and connection

    // Ends the callbacks while the state they write to and the connection they run on still exist.
    ~DeviceStream() override { stream.reset(); }
    PulseContext* context() override { return connection.get(); }
};

// Releasing it stops "tw-ton-programme" (it ends within 10 ms) and joins it.
class ProcessLoopbackStream final : public AudioStream {
public:
    explicit ProcessLoopbackStream(OwnedThread capture) : capture_(std::move(capture)) {}

private:
    OwnedThread capture_;
};

// The devices of one direction with the server's default, and their formats.
struct DeviceSet {
    // The entries carry the names used for choosing; the full device records give the sample
    // format once a choice is made.
    std::vector<AudioDeviceEntry> entries;
    std::vector<platform::PulseDevice> devices;  // same order
    std::string default_name;                    // server name of the default device
};

std::string display_name(const platform::PulseDevice& d) { return d.description.empty() ? d.name : d.description; }

// Asks the server afresh each time, so a device plugged in or a default changed since the last
// call is seen. If either query fails, there is no set at all.
Result<DeviceSet> read_devices(PulseContext& c, bool loopback) {
    auto info = c.server_info(kQueryTimeout);
    if (!info) return std::unexpected(info.error());
    auto list = loopback ? c.sinks(kQueryTimeout) : c.sources(kQueryTimeout);
    if (!list) return std::unexpected(list.error());
    DeviceSet set;
    set.default_name = loopback ? info->default_sink : info->default_source;
    for (const auto& d : *list) {
        // Output sound is recorded from the monitor source that belongs to the sink; a microphone
        // is its own source.
        set.entries.push_back({display_name(d), d.name, loopback ? d.monitor_source : d.name});
        set.devices.push_back(d);
    }
    return set;
}

std::string no_device_text(bool loopback) {
    return loopback ? "Kein Ausgabegerät (Lautsprecher/Kopfhörer) gefunden" : "Kein Mikrofon gefunden";
}

// Formats the Part's callbacks take; every other device format is asked for
// as float, which the server converts to.
SampleFormat capture_format(pa_sample_format_t device_format, pa_sample_format_t& ask) {
    // Returns the format our converter has to read and puts the matching server format in `ask`.
    // Only native-endian 16-bit and 32-bit integers are taken directly; a 24-bit device, for
    // example, is asked for float.
    switch (device_format) {
        case PA_SAMPLE_S16NE: ask = PA_SAMPLE_S16NE; return SampleFormat::s16;
        case PA_SAMPLE_S32NE: ask = PA_SAMPLE_S32NE; return SampleFormat::s32;
        default: ask = PA_SAMPLE_FLOAT32NE; return SampleFormat::f32;
    }
}

std::string process_loopback_text(std::uint32_t mode, std::uint32_t pid) {
    switch (mode) {
        case 1: return fmt::format("nur das Spiel (Prozess {})", pid);
        case 2: return "alle anderen Programme (Discord, Musik …)";
        default: return "Ton aller Programme, unabhängig vom Ausgabegerät";
    }
}

// The name an open would choose now; empty when none or unreadable.
std::string current_choice_name(PulseContext& c, bool loopback, const std::string& requested) {
    auto set = read_devices(c, loopback);
    if (!set) return {};
    auto chosen = choose_audio_device(set->entries, set->default_name, requested);
    return chosen ? chosen->name : std::string();
}

}  // namespace

// ---- pure rules ----

std::string_view audio_source_kind_label(AudioSourceKind kind) {
    switch (kind) {
        case AudioSourceKind::system: return "Systemsound";
        case AudioSourceKind::game: return "Spielton";
        case AudioSourceKind::microphone: return "Mikrofon";
    }
    return "?";
}

// Modes 0 and 2 both count as system sound; for a microphone the mode has no meaning and is
// ignored.
AudioSourceKind audio_source_kind(bool loopback, std::uint32_t mode) {
    if (!loopback) return AudioSourceKind::microphone;
    return mode == 1 ? AudioSourceKind::game : AudioSourceKind::system;
}

// The requested device is matched by display name and wins if present; otherwise the server's
// default is taken by its server name. If two devices share a display name, the first is used. An
// empty or unlisted default gives no device, even when others exist.
std::optional<AudioDeviceEntry> choose_audio_device(std::span<const AudioDeviceEntry> devices,
                                                    const std::string& default_server_name,
                                                    const std::string& requested_name) {
    if (!requested_name.empty())
        for (const auto& d : devices)
            if (d.name == requested_name) return d;
    for (const auto& d : devices)
        if (!default_server_name.empty() && d.server_name == default_server_name) return d;
    return std::nullopt;
}

// Called when the present choice differs from the open device. With "Headset" requested but
// "Speakers" open, the headset must have come back. With "Headset" both requested and open, or
// nothing requested, the change is put down to the default.
std::string device_change_reason(const std::string& requested_name, const std::string& opened_name) {
    return requested_name.empty() || requested_name == opened_name ? "Standardgerät gewechselt"
                                                                   : "gewähltes Gerät wieder da";
}

// Counts from the later of opening and last packet, so a new stream gets its full four seconds.
// With opening at 10000 and a packet at 12000, 16000 is not yet stalled and 16001 is. Testing
// now_ms > last first keeps the unsigned subtraction from wrapping.
bool microphone_stalled(std::uint64_t now_ms, std::uint64_t opened_ms, std::uint64_t packet_ms) {
    const std::uint64_t last = std::max(opened_ms, packet_ms);
    return now_ms > last && now_ms - last > 4000;
}

// ---- the source ----

OpenedStream::OpenedStream() = default;
// Defined here and not in the class, because destroying or moving the owned stream needs the
// complete AudioStream type.
OpenedStream::~OpenedStream() = default;
OpenedStream::OpenedStream(OpenedStream&&) noexcept = default;
OpenedStream& OpenedStream::operator=(OpenedStream&&) noexcept = default;

// Tries capture from the programs only for loopback without a requested device and with
// TW_PROCLOOP set; otherwise, or if that fails, it opens a device. Nothing is logged or published
// here: the caller gets either a running stream or an error text.
Result<OpenedStream> open_audio_sources(bool loopback, const std::string& requested_name, const SharedSampleQueue& queue,
                                        std::uint32_t mode, std::uint32_t pid) {
    std::string note;
    if (loopback && requested_name.empty() && env_set("TW_PROCLOOP")) {
        const bool include = mode == 1;
        const std::uint32_t own = static_cast<std::uint32_t>(::getpid());
        // Starts at the present time, not 0, so the value is meaningful before the first packet.
        auto packet_ms = std::make_shared<std::atomic<std::uint64_t>>(audio_clock_ms());
        ProcLoopbackArgs args;
        // The future has to be taken before args is moved into the thread.
        auto report = args.report.get_future();
        args.queue = queue;
        args.packet_ms = packet_ms;
        // With `include` the pid names the program to capture, without it the one to leave out.
        // Mode 1 captures the game, mode 2 leaves the game out, and mode 0 leaves out our own
        // process.
        args.pid = mode == 0 ? own : pid;
        args.include = include;
        args.own_pid = own;
        std::string cause;
        try {
            // The arguments hold a promise and cannot be copied; behind a shared pointer the
            // lambda itself stays copyable.
            OwnedThread capture("tw-ton-programme", [a = std::make_shared<ProcLoopbackArgs>(std::move(args))](std::stop_token st) {
                process_loopback_thread(std::move(*a), st);
            });
            if (report.wait_for(kProcessLoopbackWait) != std::future_status::ready) {
                // It answers later or never: not waited for here.
                (void)capture.stop_and_join(std::chrono::nanoseconds(0));
                cause = "Prozess-Loopback antwortet nicht";
            } else if (auto started = report.get(); !started) {
                cause = started.error();
            } else {
                OpenedStream out;
                // From here on the stream owns the thread, so dropping the OpenedStream ends the
                // capture.
                out.stream = std::make_unique<ProcessLoopbackStream>(std::move(capture));
                // Marks a capture that is tied to no device; audio_source_check then skips the
                // device comparison.
                out.opened_name = kAllProgramsName;
                out.description = fmt::format("{} (48000 Hz, Stereo)", process_loopback_text(mode, pid));
                out.error_slot = std::make_shared<ErrorSlot>();
                out.packet_ms = packet_ms;
                out.opened_ms = audio_clock_ms();
                return out;
            }
        } catch (const std::system_error& e) {
            cause = os_error_text(e.code());
        }
        // Kept for the description of the device opened instead, so the log tells why the fallback
        // was used.
        note = fmt::format(" – Ton direkt von den Programmen nicht möglich ({}), nehme das Gerät", cause);
        // A device's monitor would carry the other programs as well, so the game's own source
        // gives up here.
        if (mode == 1) return std::unexpected("Spiel-Ton einzeln nicht möglich" + note);
    }

    auto connection = PulseContext::connect("Reelvane", kConnectTimeout, "tw-ton-pulse");
    if (!connection) return std::unexpected(stage_error(no_device_text(loopback), connection.error()));
    auto set = read_devices(**connection, loopback);
    if (!set) return std::unexpected(stage_error(no_device_text(loopback), set.error()));
    const auto chosen = choose_audio_device(set->entries, set->default_name, requested_name);
    if (!chosen) return std::unexpected(no_device_text(loopback));
    // Finds a match every time: the choice comes from set->entries, which read_devices filled from
    // these same devices.
    const auto it = std::find_if(set->devices.begin(), set->devices.end(),
                                 [&](const auto& d) { return d.name == chosen->server_name; });
    const platform::PulseDevice& device = *it;
    const std::string& name = chosen->name;

    // On the heap because the callback keeps a plain pointer to it; moving the unique_ptr into
    // DeviceStream later leaves that address unchanged.
    auto state = std::make_unique<DeviceCallbackState>();
    // Rate and channel count stay those of the device, since downmix and resampling are done here;
    // only the sample format may be replaced.
    pa_sample_spec spec = device.sample_spec;
    state->format = capture_format(device.sample_spec.format, spec.format);
    state->channels = std::max<std::size_t>(1, spec.channels);
    state->queue = queue;
    state->packet_ms = std::make_shared<std::atomic<std::uint64_t>>(audio_clock_ms());
    // Input frames per output frame: 0.91875 for a 44100 Hz device, 2.0 for 96000 Hz.
    state->resampler = StereoResampler(static_cast<double>(spec.rate) / 48000.0);
    // Ask for the WAVE_FORMAT_EXTENSIBLE order, so the downmix table applies
    // whatever order the device has.
    pa_channel_map map;
    std::optional<pa_channel_map> wave_map;
    // The call returns null for a channel count it has no layout for; the option then stays empty.
    if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX)) wave_map = map;

    // Held by both the error callback and the OpenedStream, so neither depends on the other's
    // lifetime.
    auto slot = std::make_shared<ErrorSlot>();
    platform::PulseRecordOptions o;
    o.stream_name = loopback ? "Systemsound" : "Mikrofon";
    o.source = chosen->record_source;
    o.sample_spec = spec;
    o.channel_map = wave_map;
    o.fragment_ms = 10;
    // Keeps the server from moving the stream to another device behind our back. opened_name stays
    // true that way, and a change of device goes through audio_source_check.
    o.dont_move = true;
    DeviceCallbackState* raw = state.get();
    // Data may arrive as soon as the stream exists, so the state had to be filled in completely
    // before this call.
    auto stream = platform::PulseRecordStream::open(
        **connection, o,
        [raw](const void* data, std::size_t bytes, std::optional<std::chrono::microseconds> end_captured_ago) {
            raw->on_data(data, bytes, end_captured_ago);
        },
        [slot](const std::string& error) {
            std::lock_guard lock(slot->mutex);
            slot->error = error;
        },
        kConnectTimeout);
    if (!stream) return std::unexpected(fmt::format("{}: {}", name, stream.error()));

    OpenedStream out;
    auto ds = std::make_unique<DeviceStream>();
    // The packet clock and the format below are read from the state before it is moved away.
    out.packet_ms = state->packet_ms;
    out.description = fmt::format("{} ({} Hz, {} Kanäle, {}){}", name, spec.rate, static_cast<unsigned>(spec.channels),
                                  sample_format_name(state->format), note);
    ds->connection = std::move(*connection);
    ds->state = std::move(state);
    ds->stream = std::move(*stream);
    out.stream = std::move(ds);
    out.opened_name = name;
    out.error_slot = std::move(slot);
    out.opened_ms = audio_clock_ms();
    return out;
}

namespace {

void close_and_empty(AudioSource& source) {
    // Leaves `stream` null as well, which the next check takes as the sign to try again.
    source.open = OpenedStream();  // stops the capture before the queue is emptied
    std::lock_guard lock(source.queue->mutex);
    source.queue->samples.clear();
    source.queue->end_captured_at.reset();
}

}  // namespace

// Closes the old capture first, so after a failed open the source is closed and its queue empty.
// Success and failure are both logged, but only the system source publishes its device or error to
// the shared state, if it has one.
void audio_source_start(AudioSource& source, const std::string& reason) {
    close_and_empty(source);
    const std::string_view label = audio_source_kind_label(source.kind());
    auto opened = open_audio_sources(source.loopback, source.requested_name, source.queue, source.mode, source.pid);
    if (!opened) {
        append_log_line(source.log_path, fmt::format("{}: {} -> FEHLER {}", label, reason, opened.error()));
        // A game source that failed is tried again after 10 s; the other kinds are retried at the
        // normal pace of about one second.
        if (source.kind() == AudioSourceKind::game) source.next_check = std::chrono::steady_clock::now() + 10s;
        if (source.kind() == AudioSourceKind::system && source.audio_state) {
            std::lock_guard lock(source.audio_state->mutex);
            source.audio_state->device.clear();
            source.audio_state->error = opened.error();
        }
        return;
    }
    source.open = std::move(*opened);
    append_log_line(source.log_path, fmt::format("{}: {} -> {}", label, reason, source.open.description));
    if (source.kind() == AudioSourceKind::system && source.audio_state) {
        std::lock_guard lock(source.audio_state->mutex);
        source.audio_state->device = source.open.opened_name;
        source.audio_state->error.clear();
        // True when the wish was not met: "Headset" requested and "Speakers" opened as the
        // default. Without a requested name it stays false.
        source.audio_state->device_not_found = !source.requested_name.empty() && source.requested_name != source.open.opened_name;
    }
}

// Looks for one reason to reopen, in this order: no open stream, a reported stream error, a
// different device choice, a stalled microphone. Without a reason the capture is left running.
void audio_source_check(AudioSource& source) {
    const auto now = std::chrono::steady_clock::now();
    if (now < source.next_check) return;
    // Set before any restart, so that the longer wait audio_source_start gives a failed game
    // source replaces this one.
    source.next_check = std::max(now + 1s, source.next_check);

    std::optional<std::string> reason;
    if (!source.open.stream) {
        reason = "erneuter Versuch";
    } else {
        // Copied out under the lock, so the callback is not blocked while the source is being
        // reopened.
        std::optional<std::string> error;
        if (source.open.error_slot) {
            std::lock_guard lock(source.open.error_slot->mutex);
            error = source.open.error_slot->error;
        }
        if (error) {
            reason = fmt::format("Stream abgebrochen ({})", *error);
        } else if (source.open.opened_name != kAllProgramsName) {
            // The look-up runs over the capture's own connection. If there is none, the empty name
            // counts as a changed device.
            PulseContext* c = source.open.stream->context();
            const std::string now_name = c ? current_choice_name(*c, source.loopback, source.requested_name) : std::string();
            if (now_name != source.open.opened_name) {
                reason = device_change_reason(source.requested_name, source.open.opened_name);
            } else if (source.kind() == AudioSourceKind::microphone &&
                       microphone_stalled(audio_clock_ms(), source.open.opened_ms, source.open.packet_ms ? source.open.packet_ms->load() : 0)) {
                // A microphone that went quiet is reopened without a log line; a
                // failed open leaves it closed for the next check's retry.
                close_and_empty(source);
                auto opened = open_audio_sources(false, source.requested_name, source.queue, source.mode, source.pid);
                if (opened) source.open = std::move(*opened);
                // Leaves before audio_source_start, which would write the log line.
                return;
            }
        }
    }
    if (!reason) return;
    // Counts replacements of a running system stream, not retries from the closed state. It has to
    // come before audio_source_start, which drops the open stream.
    if (source.kind() == AudioSourceKind::system && source.open.stream && source.audio_state) {
        std::lock_guard lock(source.audio_state->mutex);
        ++source.audio_state->reconnects;
    }
    audio_source_start(source, *reason);
}

// ---- the thread ----

void audio_sources_thread(AudioSourcesArgs args, std::stop_token stop_request, const std::function<void()>& ready) {
    // Owned by this thread alone; others reach a source only through its queue and the shared
    // state.
    std::vector<AudioSource> sources;
    const auto now = std::chrono::steady_clock::now();
    auto add = [&](bool loopback, const std::string& name, SharedSampleQueue queue, std::uint32_t mode, std::uint32_t pid) {
        AudioSource s;
        s.loopback = loopback;
        s.requested_name = name;
        s.queue = std::move(queue);
        s.mode = mode;
        s.pid = pid;
        s.log_path = args.audio_log;
        s.audio_state = args.audio_state;
        // Due at once, so a source whose start fails can be retried on the first round.
        s.next_check = now;
        sources.push_back(std::move(s));
    };
    // With a known game the system source leaves it out (mode 2), because the game can have its
    // own source below; without one it takes everything (mode 0). The modes take effect in capture
    // from the programs.
    add(true, args.output_device, args.system_queue, args.game_pid != 0 ? 2 : 0, args.game_pid);
    if (args.game_queue) add(true, args.output_device, args.game_queue, 1, args.game_pid);
    if (args.mic_queue) add(false, args.input_device, args.mic_queue, 0, 0);

    // Called before any device is opened, so the starter does not wait for connection timeouts.
    if (ready) ready();

    const auto stopped = [&] { return args.stop->load() || stop_request.stop_requested(); };
    for (auto& s : sources) {
        // Opening one source can take seconds, so the stop is tested before each of them.
        if (stopped()) break;
        audio_source_start(s, "Start");
    }
    while (!stopped()) {
        // The wait is given only the stop request, so the flag is tested again after it and may be
        // noticed up to 200 ms late.
        if (!sleep_unless_stopped(stop_request, 200ms) || stopped()) break;
        for (auto& s : sources) audio_source_check(s);
    }
    // Closes the captures while the arguments are still alive.
    sources.clear();
}

// The arguments travel in a shared pointer, so the lambda stays copyable whatever they hold; the
// thread body then moves them out, which works once.
Result<OwnedThread> start_audio_sources_thread(AudioSourcesArgs args) {
    return start_owned_thread("tw-ton-geraete", [a = std::make_shared<AudioSourcesArgs>(std::move(args))](
                                                    std::stop_token st, const std::function<void()>& ready) {
        audio_sources_thread(std::move(*a), st, ready);
    });
}

// ---- device lists ----

namespace {

// std::unique removes only neighbours, so sorting has to come first. Devices with the same display
// name become one entry.
std::vector<std::string> sorted_names(const std::vector<platform::PulseDevice>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(display_name(d));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Translates a server name into the display name the lists use, so a default can be found among
// their entries. Empty if the device is not listed.
std::string name_of(const std::vector<platform::PulseDevice>& devices, const std::string& server_name) {
    for (const auto& d : devices)
        if (d.name == server_name) return display_name(d);
    return {};
}

}  // namespace

// An empty list can mean no devices or no connection; the caller cannot tell them apart.
std::vector<std::string> list_audio_devices(bool output) {
    auto c = PulseContext::connect("Reelvane", kConnectTimeout, "tw-ton-liste");
    if (!c) return {};
    auto list = output ? (*c)->sinks(kQueryTimeout) : (*c)->sources(kQueryTimeout);
    if (!list) return {};
    return sorted_names(*list);
}

// Each query stands alone: if one fails, its fields stay empty and the others are still filled. A
// default name needs both the server info and the matching list.
AudioDeviceLists query_audio_devices() {
    AudioDeviceLists out;
    auto c = PulseContext::connect("Reelvane", kConnectTimeout, "tw-ton-liste");
    if (!c) return out;
    auto sinks = (*c)->sinks(kQueryTimeout);
    auto sources = (*c)->sources(kQueryTimeout);
    auto info = (*c)->server_info(kQueryTimeout);
    if (sinks) out.outputs = sorted_names(*sinks);
    if (sources) out.inputs = sorted_names(*sources);
    if (info && sinks) out.default_output = name_of(*sinks, info->default_sink);
    if (info && sources) out.default_input = name_of(*sources, info->default_source);
    return out;
}

// The reply is called even when nothing could be read, then with empty lists. It comes late if the
// server is slow: the timeouts add up to 3 s + 3 × 2 s = 9 s.
void audio_devices_thread(const std::function<void(AudioDeviceLists)>& reply) {
    AudioDeviceLists lists = query_audio_devices();
    if (reply) reply(std::move(lists));
}

}  // namespace reelvane
