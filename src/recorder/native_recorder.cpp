#include "recorder/native_recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/page_memory.hpp"
#include "base/channel.hpp"
#include "base/env.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "games/detection.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/aac_encoder.hpp"
#include "recorder/audio_block.hpp"
#include "recorder/mixer.hpp"
#include "recorder/mp4_writer.hpp"
#include "recorder/sample_queue.hpp"
#include "video/monitors.hpp"

namespace reelvane {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ULL;
constexpr std::uint32_t kRamSecondsExtra = 6;
constexpr std::uint32_t kDiskSecondsExtra = 20;

std::uint64_t ms_since(SteadyTime from, SteadyTime to) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// "tw-video" is left to end by itself when a start gives up on it: not
// waited for, but kept until it ends.
void leave_video_thread(NativeRecorder& r) {
    r.stop_flag->store(true);
    OwnedThread video = std::exchange(*r.video_thread.lock(), OwnedThread());
    (void)video.stop_and_join(std::chrono::nanoseconds(0));
}

// The clip's bytes and its size are on the disk before it takes its final
// name; its time stamps need no forced write of their own.
Status sync_file_data(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(os_error_text(errno));
    if (::fdatasync(fd.get()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

// A part file that will not become a clip; a failure to delete it is ignored.
void drop_part(const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
}

void fsync_folder(const fs::path& dir) {
    platform::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// The "Bild/Ton" line: where the first sound track begins and ends against the picture.
std::string sync_line(const ClipSelection& sel, std::uint32_t audio_rate) {
    const auto& sound = sel.audio.front();
    std::int64_t vmin = sel.video.front().ts, vmax = sel.video.front().ts;
    for (const auto& e : sel.video) {
        vmin = std::min(vmin, e.ts);
        vmax = std::max(vmax, e.ts);
    }
    const std::int64_t first = sound.front().ts, last = sound.back().ts;
    const auto packets = static_cast<std::int64_t>(sound.size()) - 1;
    return fmt::format("Bild/Ton: Ton beginnt {:+} ms, endet {:+} ms gegenüber dem Bild · Zeitstempel {} ms vs. Pakete {} ms",
                       (first - vmin) / 10000, (last - vmax) / 10000, (last - first) / 10000,
                       std::max<std::int64_t>(packets, 0) * 1024000 / std::max<std::int64_t>(audio_rate, 1));
}

}  // namespace

NativeRecorder::~NativeRecorder() {
    stop();
    std::vector<OwnedThread> sound = std::exchange(*sound_threads.lock(), {});
    for (auto& t : sound) t.request_stop();
    for (auto it = sound.rbegin(); it != sound.rend(); ++it) (void)it->stop_and_join(kThreadEndLimit);
    // The last holder is gone, so no save can still want the buffer: its
    // chunk files go now rather than lying on disk until the next recording.
    if (ring) ring->close();
    ring.reset();
    // What the recording's threads and buffer held goes back to the system
    // now, not when a next recording happens to reuse it.
    platform::release_free_heap_pages();
}

video::PixelSize recording_size(video::PixelSize monitor, std::optional<video::PixelSize> window,
                                std::optional<FrameSize> target) {
    video::PixelSize size = monitor;
    if (window && !target) size = *window;
    if (target) size = *target;
    // Even sizes for 4:2:0; a window reported at one pixel must not make an empty picture.
    size.first = std::max<std::uint32_t>(size.first & ~1u, 2);
    size.second = std::max<std::uint32_t>(size.second & ~1u, 2);
    return size;
}

std::uint32_t recording_fps(std::uint32_t configured) { return std::clamp<std::uint32_t>(configured, 10, 240); }

std::uint32_t recording_bitrate(std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::optional<std::uint32_t> cap,
                                bool buffer_ram, std::uint32_t clip_seconds) {
    std::uint64_t rate = 0;
    if (cap) {
        rate = *cap;
    } else {
        const std::uint64_t a = std::clamp<std::uint64_t>(std::uint64_t{w} * h * fps * 50 / 124416000, 30, 150);
        rate = a + a / 4;
    }
    if (buffer_ram) {
        // 6400 Mbit are the 800 MB the RAM ring may hold, spread over the buffered seconds.
        const std::uint64_t share = std::max<std::uint64_t>(8, 6400 / (std::uint64_t{clip_seconds} + kRamSecondsExtra));
        rate = std::min({share, rate, std::uint64_t{150}});
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, UINT32_MAX));
}

std::uint64_t recording_id(std::uint64_t filetime) {
    return filetime < kUnixEpochFiletime ? 0 : (filetime - kUnixEpochFiletime) / 10000000;
}

Status start_sound_threads(NativeRecorder& r, const RecorderConfig& config, const fs::path& ring_base) {
    auto [tx, rx] = make_audio_channel();
    auto aac = start_aac_thread({std::move(rx), r.log_path, r.stop_flag, r.ring, r.audio_rate, config.audio_tracks && config.mic});
    if (!aac) return std::unexpected(aac.error());
    std::vector<OwnedThread> threads;
    threads.push_back(std::move(*aac));

    const bool proc = env_set("TW_PROCLOOP") && config.loopback_pid != 0;
    auto system = std::make_shared<SampleQueue>();
    SharedSampleQueue game = proc ? std::make_shared<SampleQueue>() : nullptr;
    SharedSampleQueue mic = config.mic ? std::make_shared<SampleQueue>() : nullptr;
    // Without sound sources the recording still runs, with fewer or no sound packets.
    if (auto sources = start_audio_sources_thread({.output_device = proc ? std::string() : config.audio_output,
                                                   .audio_log = ring_base / "audio.log",
                                                   .input_device = config.audio_input,
                                                   .system_queue = system,
                                                   .audio_state = r.audio_state,
                                                   .stop = r.stop_flag,
                                                   .game_queue = game,
                                                   .mic_queue = mic,
                                                   .game_pid = proc ? config.loopback_pid : 0}))
        threads.push_back(std::move(*sources));
    if (auto mixer = start_audio_mixer_thread({.sender = std::move(tx),
                                               .log_path = r.log_path,
                                               .stop = r.stop_flag,
                                               .timeline_anchor = [anchor = r.timeline_anchor] { return anchor->get(); },
                                               .system_queue = system,
                                               .mic_queue = mic,
                                               .game_queue = game,
                                               .sample_rate = r.audio_rate,
                                               .separate_tracks = config.mic && config.audio_tracks}))
        threads.push_back(std::move(*mixer));
    *r.sound_threads.lock() = std::move(threads);
    return {};
}

Result<NativeRecorderRef> start_native_recorder(const fs::path& ring_base, const RecorderConfig& config,
                                                const fs::path& log_path, const RecorderStartHooks& hooks) {
    // Size, frame rate and bit rate.
    const video::PixelSize monitor = hooks.monitor_size ? hooks.monitor_size(config.monitor) : video::monitor_size(config.monitor);
    std::optional<video::PixelSize> window;
    if (config.window_pid != 0) {
        if (hooks.window_size) {
            window = hooks.window_size(config.window_pid);
        } else if (const auto found = largest_window_of_process(config.window_pid)) {
            window = video::PixelSize{static_cast<std::uint32_t>(std::max(found->width, 0)),
                                      static_cast<std::uint32_t>(std::max(found->height, 0))};
        }
    }
    const auto [w, h] = recording_size(monitor, window, config.target_size);
    const std::uint32_t fps = recording_fps(config.fps);
    const std::uint32_t bitrate =
        recording_bitrate(w, h, fps, env_u32("TW_NATIVE_CAP"), config.buffer_ram, config.clip_seconds);
    const std::uint64_t id = recording_id(static_cast<std::uint64_t>(std::max<std::int64_t>(system_time_filetime(), 0)));

    // The ring.
    auto r = std::make_shared<NativeRecorder>();
    r->log_path = log_path;
    const fs::path folder = ring_base / "native";
    auto ring = ReplayRing::open({.dir = folder,
                                  .seconds = config.clip_seconds + (config.buffer_ram ? kRamSecondsExtra : kDiskSecondsExtra),
                                  .recording_id = id,
                                  .storage = config.buffer_ram ? RingStorage::ram : RingStorage::disk,
                                  .log_path = log_path});
    if (!ring) return std::unexpected(fmt::format("Puffer-Ordner: {}", ring.error()));
    r->ring = std::make_shared<SharedRing>(std::move(*ring));
    recorder_log(log_path, fmt::format("Puffer: {}", config.buffer_ram ? std::string("im RAM") : folder.string()));

    r->started_at = std::chrono::steady_clock::now();
    recorder_log(log_path, fmt::format("Start: {}×{} @ {} FPS, Qualitätsstufe {}, max {} Mbit/s, Puffer {} s", w, h, fps,
                                       config.quality, bitrate, config.clip_seconds));

    // "tw-video" and its start report.
    auto [report_tx, report_rx] = make_channel<StartReport>();
    VideoInputs in;
    in.report = std::move(report_tx);
    in.capture = CaptureSettings{config.monitor, config.overlay, config.window_pid};
    in.log_path = log_path;
    in.started_at = r->started_at;
    in.shared = r->shared();
    in.width = w;
    in.height = h;
    in.fps = fps;
    in.quality = config.quality;
    in.bitrate_mbps = bitrate;
    in.constant_frame_rate = config.constant_frame_rate;
    std::function<void(VideoInputs)> body = hooks.video_body;
    if (!body) body = [](VideoInputs v) { video_thread(std::move(v)); };
    try {
        // The only sender of the report travels into the thread: a thread that
        // ends without a report shows as a closed channel.
        auto inputs = std::make_shared<VideoInputs>(std::move(in));
        *r->video_thread.lock() = OwnedThread("tw-video", [body, inputs, stop = r->stop_flag](std::stop_token st) mutable {
            // The picture loop watches the recording's stop flag; a stop request sets it.
            const std::stop_callback to_flag(st, [stop] { stop->store(true); });
            VideoInputs v = std::move(*inputs);
            inputs.reset();
            body(std::move(v));
        });
    } catch (const std::system_error& e) {
        r->stop_flag->store(true);
        return std::unexpected(os_error_text(e.code()));
    }

    StartReport report = std::unexpected(std::string());
    if (report_rx.recv_for(report, hooks.report_timeout) != RecvStatus::value) {
        leave_video_thread(*r);
        return std::unexpected(std::string("Start dauert zu lange (15 s)"));
    }
    if (!report) {
        leave_video_thread(*r);
        return std::unexpected(report.error());
    }
    r->capture_description = report->description;
    r->width = report->width;
    r->height = report->height;

    auto sound = hooks.start_sound ? hooks.start_sound(*r, config, ring_base) : start_sound_threads(*r, config, ring_base);
    if (!sound) {
        leave_video_thread(*r);
        return std::unexpected(sound.error());
    }
    return r;
}

bool heartbeat_stale(std::uint64_t elapsed_ms, std::uint64_t heartbeat_ms) {
    const std::uint64_t age = elapsed_ms > heartbeat_ms ? elapsed_ms - heartbeat_ms : 0;
    return age > kHeartbeatLimitMs;
}

bool NativeRecorder::is_healthy_at(SteadyTime now) {
    if (!running->load()) return false;
    const std::uint64_t beat = heartbeat_ms->load();
    if (beat == 0) return true;
    if (!heartbeat_stale(ms_since(started_at, now), beat)) return true;
    last_error_text->replace("Aufnahme hing (keine Rückmeldung seit 8 s)");
    recorder_log(log_path, "Bild-Schleife hängt seit 8 s – Aufnahme wird neu gestartet");
    return false;
}

bool NativeRecorder::is_healthy() { return is_healthy_at(std::chrono::steady_clock::now()); }

std::string NativeRecorder::last_error() const { return last_error_text->copy(); }

void NativeRecorder::stop() {
    stop_flag->store(true);
    OwnedThread video = std::exchange(*video_thread.lock(), OwnedThread());
    if (!video) return;
    if (!video.stop_and_join(stop_timeout)) recorder_log(log_path, "Bild-Schleife reagiert nicht – wird zurückgelassen");
}

fs::path part_path_for(const fs::path& target) {
    fs::path part = target;
    part.replace_extension("part.mp4");
    return part;
}

Result<double> NativeRecorder::save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                                         const fs::path& target) {
    const SteadyTime t0 = std::chrono::steady_clock::now();
    std::optional<std::int64_t> end;
    const auto anchor = timeline_anchor->get();
    if (requested_at && anchor && *requested_at >= *anchor)
        end = static_cast<std::int64_t>(std::min<std::uint64_t>(*requested_at - *anchor, INT64_MAX));
    // Most of the clip is in the ring at the key press: it goes to the disk
    // while the last pictures are encoded, behind room for the header. What
    // fails here is left to the whole write below, which says why.
    const fs::path part = part_path_for(target);
    std::optional<StagedMp4> staged;
    if (end) {
        auto so_far = ring->snapshot(seconds, end, ClipPart::so_far);
        if (so_far && !so_far->clip.packets.video.empty()) {
            if (auto started = stage_mp4(part, so_far->clip)) {
                staged = std::move(*started);
            } else {
                drop_part(part);
            }
        }
    }
    const SteadyTime ahead = std::chrono::steady_clock::now();
    // Pictures of the last moment are still on their way into the ring. The
    // picture shown at the key press ends the wait; the pictures before it
    // came in before it. When the busy encoder still holds it after the
    // settle time, the frame loop's progress mark says when it is in (a
    // recording that stopped moving passes the mark at once). Without a key
    // press on the timeline the clip ends at the newest picture, whatever is
    // on its way: the whole settle time then.
    if (end) {
        if (!ring->wait_for_picture_at(*end, t0 + kSaveSettle)) (void)video_progress->wait_past(*end, save_video_wait);
    } else {
        std::this_thread::sleep_for(kSaveSettle);
    }
    const SteadyTime waited = std::chrono::steady_clock::now();

    // A part file begun early goes with a save that gives up before its end.
    const auto give_up = [&](std::string text) -> Result<double> {
        if (staged) {
            staged.reset();
            drop_part(part);
        }
        return std::unexpected(std::move(text));
    };
    auto snapshot = ring->snapshot(seconds, end);
    if (!snapshot) return give_up(fmt::format("Puffer lesen: {}", snapshot.error()));
    ClipSource& clip = snapshot->clip;
    const ClipSelection& sel = clip.packets;
    if (sel.video.empty()) return give_up("Puffer ist noch leer");
    clip.streams.width = width;
    clip.streams.height = height;
    clip.streams.sample_rate = audio_rate;
    const bool ram_limit_hit = snapshot->ram_limit_hit;

    if (!sel.audio.empty()) recorder_log(log_path, sync_line(sel, audio_rate));

    const SteadyTime taken = std::chrono::steady_clock::now();
    auto written = staged ? staged->finish(clip) : write_mp4(part, clip);
    const SteadyTime muxed = std::chrono::steady_clock::now();
    Status durable = written ? sync_file_data(part) : Status();
    const SteadyTime synced = std::chrono::steady_clock::now();
    if (!written || !durable) {
        drop_part(part);
        return std::unexpected(fmt::format("MP4 schreiben: {}", !written ? written.error() : durable.error()));
    }
    // A clip never replaces another file: the save worker picks a free name,
    // and a name taken meanwhile fails here with the part file kept.
    if (auto moved = rename_no_replace(part, target); !moved)
        return std::unexpected(fmt::format("Umbenennen: {}", os_error_text(moved.error())));
    fsync_folder(target.parent_path());
    const SteadyTime named = std::chrono::steady_clock::now();

    const double duration = written->duration_s;
    if (ram_limit_hit && static_cast<double>(seconds) > duration + 2.0)
        recorder_log(log_path, fmt::format("Clip kürzer als eingestellt ({:.0f} von {} s): RAM-Grenze von {} MB erreicht",
                                             duration, seconds, kRamLimitMb));
    std::size_t sound_packets = 0;
    for (const auto& track : sel.audio) sound_packets += track.size();
    recorder_log(log_path, fmt::format("Clip gespeichert: {:.1f} s, {} Bilder, {} Ton-Pakete in {} Spur(en), {:.1f} MB in {} ms",
                                         duration, written->frames, sound_packets, sel.audio.size(),
                                         static_cast<double>(written->bytes) / 1048576.0,
                                         ms_since(t0, std::chrono::steady_clock::now())));
    // Where a slow save spends its time.
    recorder_log(log_path, fmt::format("Speichern: {} ms vorab schreiben, {} ms Warten auf Bilder, {} ms Puffer lesen, "
                                       "{} ms schreiben, {} ms fsync, {} ms umbenennen{}",
                                       ms_since(t0, ahead), ms_since(ahead, waited), ms_since(waited, taken),
                                       ms_since(taken, muxed), ms_since(muxed, synced), ms_since(synced, named),
                                       staged && staged->rewritten() ? " (ganz neu geschrieben)" : ""));
    return duration;
}

std::uint64_t NativeRecorder::buffered_seconds() { return ring ? ring->buffered_seconds() : 0; }

AudioStatusView NativeRecorder::audio_status() {
    std::lock_guard lock(audio_state->mutex);
    return AudioStatusView{audio_state->device, audio_state->error, audio_state->device_not_found, audio_state->reconnects};
}

}  // namespace reelvane
