#pragma once
// Audio sources of a recording: the system sound (the output device's monitor,
// or all programs but the game), the game's own sound and the microphone, each
// feeding its sample queue. The thread "tw-ton-geraete" opens them at the
// start and reopens one whose stream broke, whose default device changed,
// whose chosen device came back, or (a microphone) that stopped delivering.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "recorder/sample_queue.hpp"

namespace reelvane {

// The sound sources' state of one recording; "tw-ton-geraete" writes it, the
// supervisor reads it for the status line.
struct AudioState {
    std::mutex mutex;
    std::string device;             // name of the opened system-sound device
    std::string error;              // why the system sound could not be opened
    bool device_not_found = false;  // a chosen device was missing: the default plays instead
    std::uint32_t reconnects = 0;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class AudioSourceKind { system, game, microphone };

// "Systemsound", "Spielton", "Mikrofon".
std::string_view audio_source_kind_label(AudioSourceKind kind);
AudioSourceKind audio_source_kind(bool loopback, std::uint32_t mode);

// Text the capture's error callback leaves for the check.
struct ErrorSlot {
    std::mutex mutex;
    std::optional<std::string> error;
};

class AudioStream;  // an open capture; releasing it stops the capture

inline constexpr const char* kAllProgramsName = "Alle Programme";

struct OpenedStream {
    OpenedStream();
    ~OpenedStream();
    OpenedStream(OpenedStream&&) noexcept;
    OpenedStream& operator=(OpenedStream&&) noexcept;

    std::unique_ptr<AudioStream> stream;  // none while closed
    std::string opened_name;
    std::string description;
    std::shared_ptr<ErrorSlot> error_slot;
    std::shared_ptr<std::atomic<std::uint64_t>> packet_ms;
    std::uint64_t opened_ms = 0;
};

struct AudioSource {
    OpenedStream open;  // produced together by one open, replaced by the next

    std::string requested_name;  // empty = the default device
    std::filesystem::path log_path;
    std::uint32_t mode = 0;  // process loopback: 0 all but us, 1 only the game, 2 all but the game
    std::uint32_t pid = 0;
    std::chrono::steady_clock::time_point next_check{};
    SharedSampleQueue queue;
    std::shared_ptr<AudioState> audio_state;
    bool loopback = false;

    AudioSourceKind kind() const { return audio_source_kind(loopback, mode); }
};

// A device as the sources see it: `name` is what a person reads and what the
// settings store; `record_source` is the server's source to record from.
struct AudioDeviceEntry {
    std::string name;
    std::string server_name;
    std::string record_source;
};

// The device an open takes: the first whose name equals the requested one,
// else (or with no request) the default device; none when there is neither.
std::optional<AudioDeviceEntry> choose_audio_device(std::span<const AudioDeviceEntry> devices,
                                                    const std::string& default_server_name,
                                                    const std::string& requested_name);

// Why the check reopens a source whose device an open would choose differently.
std::string device_change_reason(const std::string& requested_name, const std::string& opened_name);

// The microphone delivered nothing for more than 4 s since the later of its open and its last packet.
bool microphone_stalled(std::uint64_t now_ms, std::uint64_t opened_ms, std::uint64_t packet_ms);

Result<OpenedStream> open_audio_sources(bool loopback, const std::string& requested_name, const SharedSampleQueue& queue,
                                        std::uint32_t mode, std::uint32_t pid);
void audio_source_start(AudioSource& source, const std::string& reason);
void audio_source_check(AudioSource& source);

struct AudioSourcesArgs {
    std::string output_device;  // empty in process-loopback mode or for the default device
    std::filesystem::path audio_log;
    std::string input_device;
    SharedSampleQueue system_queue;
    std::shared_ptr<AudioState> audio_state;
    StopFlag stop;
    SharedSampleQueue game_queue;  // process-loopback mode only
    SharedSampleQueue mic_queue;   // microphone on only
    std::uint32_t game_pid = 0;    // 0 outside process-loopback mode
};

// Body of "tw-ton-geraete": ends once `stop` is set or a stop is requested.
// `ready` is called once the sources are set up, before their first open.
void audio_sources_thread(AudioSourcesArgs args, std::stop_token stop_request = {}, const std::function<void()>& ready = {});
// Starts "tw-ton-geraete" and waits until its sources are set up; the caller
// owns the thread and stops it through its stop token.
Result<OwnedThread> start_audio_sources_thread(AudioSourcesArgs args);

// Names of all output (on) or capture (off) devices, sorted by bytes, without
// consecutive repeats; empty when the server cannot be asked.
std::vector<std::string> list_audio_devices(bool output);

struct AudioDeviceLists {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    std::string default_output;  // empty when none or unreadable
    std::string default_input;
};
AudioDeviceLists query_audio_devices();
// Body of the device-list worker: one reply with the lists; the reply
// function also asks the window to repaint.
void audio_devices_thread(const std::function<void(AudioDeviceLists)>& reply);

}  // namespace reelvane
