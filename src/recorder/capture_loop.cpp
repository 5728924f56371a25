// The frame loop of a capture run: pacing, skip and keyframe rules, packets
// into the ring, the periodic checks and the status line.

#include "recorder/capture_loop.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "recorder/frame_counters.hpp"
#include "video/encoder_profile.hpp"
#include "video/h264.hpp"

namespace reelvane {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// With every slot encoded, the slots of a gap (no picture came for them)
// that are filled with the picture shown before it; a longer gap is a loop
// that did not run, and repeats would only flood the encoder.
constexpr unsigned kGapRepeats = 3;

std::atomic<unsigned> g_test_failures{0};

std::uint64_t ms_between(SteadyTime from, SteadyTime to) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

double seconds_between(SteadyTime from, SteadyTime to) { return std::chrono::duration<double>(to - from).count(); }

// Video bytes pushed within the last second: the measured bit rate that steers the QP.
class RateWindow {
public:
    void add(SteadyTime t, std::uint64_t bytes) {
        entries_.emplace_back(t, bytes);
        total_ += bytes;
    }
    std::uint64_t bits_per_second(SteadyTime now) {
        while (!entries_.empty() && now - entries_.front().first > 1s) {
            total_ -= entries_.front().second;
            entries_.pop_front();
        }
        return total_ * 8;
    }

private:
    std::deque<std::pair<SteadyTime, std::uint64_t>> entries_;
    std::uint64_t total_ = 0;
};

// The counters of one status interval.
struct Interval {
    SteadyTime start{};
    std::uint64_t arrived_at_start = 0;
    std::uint64_t encoded = 0, too_late = 0, encoder_full = 0, no_room = 0, unchanged = 0, keyframes = 0, bytes = 0;
    std::uint64_t conversions = 0, convert_us = 0, pushes = 0, push_us = 0;
    video::CaptureStats capture_at_start;
    video::EncoderTimes encoder_at_start;
    video::OverlayStats overlay_at_start;
};

double per(std::uint64_t total_us, std::uint64_t count) {
    return count == 0 ? 0.0 : static_cast<double>(total_us) / 1000.0 / static_cast<double>(count);
}

std::uint64_t us_between(SteadyTime from, SteadyTime to) {
    const auto d = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

class FrameLoop {
public:
    FrameLoop(const VideoInputs& in, VideoRunState& state, RunParts& parts, CaptureBackend& backend, RecorderClock& clock,
              const LoopSwitches& sw)
        : in_(in), st_(state), parts_(parts), backend_(backend), clock_(clock), sw_(sw),
          amd_(parts.encoder->kind() == video::VideoEncoderKind::amd) {}

    Status run();

private:
    bool stopped() const { return in_.shared.stop->load(); }
    void log(const std::string& line) const { recorder_log(in_.log_path, line); }
    Status take_and_push(SteadyTime now);
    // One pass: a new picture in the slot it was taken in, or, when none
    // came, the rules for the slot that is running.
    Status pass(SteadyTime now);
    Status handle_slot(std::int64_t slot, std::optional<video::CapturedFrame> frame, bool new_picture, SteadyTime now);
    // With every slot encoded: slots between the last one filled and `slot` went without a picture.
    bool gap_before(std::int64_t slot) const { return every_frame_ && last_slot_ && slot > *last_slot_ + 1; }
    // The picture in the last filled slot, while the capture still keeps it.
    std::optional<video::CapturedFrame> shown_picture();
    // Fills the first slots of a gap before `slot` with `shown`, when that is
    // the picture of the last filled slot: it was on the screen then. Gives
    // the slots left empty.
    Result<std::uint64_t> fill_gap(std::int64_t slot, const std::optional<video::CapturedFrame>& shown, SteadyTime now);
    Status checks(SteadyTime now);
    void status(SteadyTime now);
    void settle_progress();
    unsigned test_failures() const { return sw_.test_failures ? sw_.test_failures->load() : g_test_failures.load(); }
    void count_test_failure() const { (sw_.test_failures ? *sw_.test_failures : g_test_failures).fetch_add(1); }
    std::int64_t slot_of(SteadyTime t) const { return frame_slot(t - *st_.timeline_start, in_.fps); }

    const VideoInputs& in_;
    VideoRunState& st_;
    RunParts& parts_;
    CaptureBackend& backend_;
    RecorderClock& clock_;
    const LoopSwitches& sw_;
    const bool amd_;

    bool every_frame_ = false;
    bool discard_output_ = false;
    bool first_packet_logged_ = false;  // the AMD path logs its first packet once per run
    std::optional<std::int64_t> last_slot_;     // the newest slot a picture went into (or was dropped for)
    std::optional<std::uint64_t> shown_sequence_;  // the capture's sequence of the picture of last_slot_
    std::optional<std::int64_t> decided_slot_;  // the newest slot looked at, unchanged ones too
    std::optional<std::int64_t> overlay_slot_;  // the slot of the last overlay update
    bool overlay_changed_ = false;              // since the last encoded picture
    std::optional<std::int64_t> unchanged_slot_;  // the newest slot counted as unchanged
    std::optional<std::uint64_t> seen_sequence_;  // the newest picture taken from the capture
    std::optional<SteadyTime> last_encoded_at_;
    SteadyTime last_keyframe_request_{};
    std::optional<SteadyTime> keyframe_outstanding_;
    SteadyTime last_output_{};
    std::uint64_t submitted_ = 0, answered_ = 0, submitted_since_output_ = 0;
    std::int64_t last_packet_end_ = 0;  // timeline end of the newest packet in the ring
    SteadyTime next_check_{};
    SteadyTime next_status_{};
    Interval interval_;
    RateWindow rate_;
    std::vector<EncodedPacket> packets_;
};

Status FrameLoop::run() {
    // The start report goes out once per recording, before the first frame.
    if (!st_.started) {
        (void)in_.report.try_send(StartedCapture{parts_.description, in_.width, in_.height});
        st_.started = true;
    }

    const SteadyTime wait_start = clock_.now();
    while (!parts_.source->next_frame(in_.log_path)) {
        if (stopped()) return {};
        if (clock_.now() - wait_start > kFirstFrameWait) return std::unexpected(std::string("Aufnahme liefert keine Bilder (10 s)"));
        keep_alive(in_.shared, in_.started_at, clock_.now());
        clock_.sleep_for(kFirstFramePoll);
    }

    if (!st_.timeline_start) {
        in_.shared.timeline_anchor->set_once(clock_.filetime_now());
        st_.timeline_start = clock_.now();
    }
    // From here on the capture reads at the start of each slot.
    parts_.source->pace(*st_.timeline_start, in_.fps);

    // A keyframe request doubles as the probe whether the encoder takes one.
    every_frame_ = sw_.cfr || !parts_.encoder->force_keyframe();
    if (every_frame_) log("Feste Bildrate: jedes Bild wird kodiert");
    discard_output_ = sw_.noout && !amd_ && st_.profile.value_or(0) < *sw_.noout;

    if (stopped()) {
        log("Aufnahme gestoppt");
        return {};
    }

    const SteadyTime start = clock_.now();
    last_keyframe_request_ = start;
    last_output_ = start;
    next_check_ = start + kCheckEvery;
    next_status_ = start + kStatusEvery;
    interval_.start = start;
    interval_.arrived_at_start = parts_.source->frames_arrived();
    interval_.capture_at_start = parts_.source->stats();
    interval_.encoder_at_start = parts_.encoder->times();
    if (parts_.overlay) interval_.overlay_at_start = parts_.overlay->stats();
    // Without a picture the loop wakes half a slot into the next slot and
    // decides the one before it: its picture has come by then (the capture
    // reads a slot at most three quarters into it), or none came.
    const auto margin = slot_start(1, in_.fps) / 2;

    for (;;) {
        const SteadyTime now = clock_.now();
        in_.shared.heartbeat_ms->store(std::max<std::uint64_t>(1, ms_between(in_.started_at, now)));

        if (auto ok = pass(now); !ok) return ok;
        if (auto ok = take_and_push(now); !ok) return ok;
        settle_progress();

        if (now >= next_check_) {
            next_check_ = now + kCheckEvery;
            if (auto ok = checks(now); !ok) return ok;
        }
        if (now >= next_status_) {
            next_status_ = now + kStatusEvery;
            status(now);
        }

        const std::int64_t next = std::max(decided_slot_.value_or(0), slot_of(now)) + 1;
        const SteadyTime until = *st_.timeline_start + slot_start(next, in_.fps) + margin;
        (void)parts_.source->wait_for_frame(seen_sequence_.value_or(0), until);
        if (stopped()) {
            log("Aufnahme gestoppt");
            return {};
        }
    }
}

Status FrameLoop::pass(SteadyTime now) {
    const std::int64_t current = slot_of(now);
    // Every picture taken since the last pass, oldest first, each in the
    // slot it was taken in. One whose slot is filled already (a repeat went
    // into it, or a newer picture of the same slot did) comes too late: put
    // into a later slot it would push every picture after it one slot late.
    // Only the pictures published before the pass began: where converting
    // takes longer than the capture's interval, the pass would otherwise go
    // on for ever, and no packet would reach the buffer.
    const std::uint64_t published = parts_.source->frames_arrived();
    bool took = false;
    bool newer_waits = false;  // a picture for the next pass; no slot is decided without it
    while (auto frame = parts_.source->frame_after(seen_sequence_.value_or(0), in_.log_path)) {
        if (frame->sequence > published) {
            newer_waits = true;
            break;
        }
        const std::int64_t slot = slot_of(frame->captured_at);
        // Pictures the capture published that the loop never took.
        std::uint64_t late = seen_sequence_ && frame->sequence > *seen_sequence_ + 1 ? frame->sequence - *seen_sequence_ - 1 : 0;
        seen_sequence_ = frame->sequence;
        const bool filled = last_slot_ && slot <= *last_slot_;
        if (filled) ++late;
        if (!filled && gap_before(slot)) {
            auto unfilled = fill_gap(slot, shown_picture(), now);
            if (!unfilled) return std::unexpected(unfilled.error());
            late = std::max(late, *unfilled);
        }
        interval_.too_late += late;
        FRAMES_SKIPPED.fetch_add(late);
        if (filled) continue;
        took = true;
        if (auto ok = handle_slot(slot, std::move(frame), true, now); !ok) return ok;
    }
    // Without a new picture only a slot that is over is decided: the
    // picture of the running one may still be on its way from the capture.
    const std::int64_t over = current - 1;
    if (took || newer_waits || over < 0 || (decided_slot_ && over <= *decided_slot_) || (last_slot_ && over <= *last_slot_)) return {};
    auto newest = parts_.source->next_frame(in_.log_path);
    if (gap_before(over)) {
        auto unfilled = fill_gap(over, newest, now);
        if (!unfilled) return std::unexpected(unfilled.error());
        interval_.too_late += *unfilled;
        FRAMES_SKIPPED.fetch_add(*unfilled);
    }
    return handle_slot(over, std::move(newest), false, now);
}

std::optional<video::CapturedFrame> FrameLoop::shown_picture() {
    if (!shown_sequence_ || *shown_sequence_ == 0) return std::nullopt;
    auto frame = parts_.source->frame_after(*shown_sequence_ - 1, in_.log_path);
    if (!frame || frame->sequence != *shown_sequence_) return std::nullopt;
    return frame;
}

Result<std::uint64_t> FrameLoop::fill_gap(std::int64_t slot, const std::optional<video::CapturedFrame>& shown, SteadyTime now) {
    const bool same = shown && shown_sequence_ && shown->sequence == *shown_sequence_;
    for (unsigned n = 0; same && n < kGapRepeats && gap_before(slot); ++n) {
        const std::uint64_t before = submitted_;
        if (auto ok = handle_slot(*last_slot_ + 1, shown, false, now); !ok) return std::unexpected(ok.error());
        if (submitted_ == before) break;
    }
    return gap_before(slot) ? static_cast<std::uint64_t>(slot - *last_slot_ - 1) : 0;
}

Status FrameLoop::take_and_push(SteadyTime now) {
    if (auto ok = parts_.encoder->take_packets(packets_); !ok) return std::unexpected(fmt::format("Encoder: {}", ok.error()));
    if (discard_output_) packets_.clear();
    if (packets_.empty()) return {};

    answered_ += packets_.size();
    submitted_since_output_ = 0;
    last_output_ = now;
    for (const auto& p : packets_) {
        if (p.keyframe) {
            ++interval_.keyframes;
            keyframe_outstanding_.reset();
        }
        last_packet_end_ = std::max(last_packet_end_, p.ts + std::max<std::int64_t>(p.duration, 1));
    }

    const EncodedPacket& first = packets_.front();
    if (!st_.profile_confirmed && !first_packet_logged_) {
        const bool params = extract_sps_pps(first.data).has_value();
        log(fmt::format("Erstes Paket: {} Bytes, Keyframe {}, SPS/PPS {}", first.data.size(), first.keyframe, params));
        if (amd_) {
            first_packet_logged_ = true;
            log(fmt::format("AMD VA-API liefert Bilder auf {}", parts_.adapter));
        } else {
            st_.profile_confirmed = true;
            const std::size_t p = st_.profile.value_or(0);
            if (!sw_.profile_forced && st_.profile_key) {
                remember_native_profile(in_.log_path, *st_.profile_key, std::to_string(p));
                log(fmt::format("Profil {} funktioniert ({}) – gemerkt für {}", p,
                                video::encoder_profile_text(video::kEncoderProfiles[std::min(p, video::kEncoderProfiles.size() - 1)]),
                                *st_.profile_key));
            }
        }
    }

    std::uint64_t pushed = 0;
    interval_.pushes += packets_.size();
    const SteadyTime t0 = clock_.now();
    auto ok = push_packets_to_ring(*in_.shared.ring, packets_, pushed);
    interval_.push_us += us_between(t0, clock_.now());
    VIDEO_BYTES_ENCODED.fetch_add(pushed);
    interval_.bytes += pushed;
    rate_.add(now, pushed);
    if (!ok) return std::unexpected(fmt::format("Puffer schreiben: {}", ok.error()));
    return {};
}

// With nothing in the encoder, every slot up to the last handled one is
// settled; otherwise only up to the newest packet (the encoder keeps the
// order of its pictures).
void FrameLoop::settle_progress() {
    if (!decided_slot_ || discard_output_) return;
    const std::int64_t handled = slot_ts(*decided_slot_ + 1, in_.fps);
    in_.shared.progress->settle(submitted_ <= answered_ ? handled : std::min(handled, last_packet_end_));
}

Status FrameLoop::handle_slot(std::int64_t slot, std::optional<video::CapturedFrame> frame, bool new_picture, SteadyTime now) {
    decided_slot_ = std::max(decided_slot_.value_or(slot), slot);

    // Once per slot, however many passes it takes.
    if (parts_.overlay && (!overlay_slot_ || slot > *overlay_slot_)) {
        overlay_slot_ = slot;
        auto changed = parts_.overlay->update();
        if (!changed) {
            log(fmt::format("Einblendung: {} – abgeschaltet", changed.error()));
            parts_.overlay.reset();
        } else {
            overlay_changed_ = overlay_changed_ || *changed;
        }
    }
    if (!frame) return {};

    // An unchanged slot is not taken: a picture of it that comes late still fits.
    const auto since_encoded = last_encoded_at_ ? std::optional<nanoseconds>(now - *last_encoded_at_) : std::nullopt;
    if (frame_unchanged(every_frame_, new_picture, overlay_changed_, since_encoded)) {
        ++interval_.unchanged;
        unchanged_slot_ = slot;
        return {};
    }
    // A picture that came late for a slot counted as unchanged: it was not.
    if (unchanged_slot_ == slot && interval_.unchanged > 0) --interval_.unchanged;
    last_slot_ = slot;
    shown_sequence_ = frame->sequence;
    overlay_changed_ = false;

    std::optional<video::OverlayInput> overlay;
    if (parts_.overlay) overlay = video::overlay_input(*parts_.overlay);
    const SteadyTime t0 = clock_.now();
    auto converted = parts_.converter->convert(*frame, overlay ? &*overlay : nullptr, in_.log_path);
    interval_.convert_us += us_between(t0, clock_.now());
    ++interval_.conversions;
    if (!converted) return std::unexpected(fmt::format("Umrechnung: {}", converted.error()));
    frame.reset();  // the capture may fill its buffer again
    if (!*converted) {
        ++interval_.no_room;
        FRAMES_SKIPPED.fetch_add(1);
        return {};
    }

    if (!every_frame_ && now - last_keyframe_request_ >= kKeyframeRequestEvery) {
        parts_.encoder->force_keyframe();
        last_keyframe_request_ = now;
        if (!keyframe_outstanding_) keyframe_outstanding_ = now;
    }
    auto taken = parts_.encoder->submit_frame(std::move(**converted), slot_ts(slot, in_.fps));
    if (!taken) return std::unexpected(taken.error());
    if (*taken) {
        FRAMES_ENCODED.fetch_add(1);
        ++interval_.encoded;
        ++submitted_;
        ++submitted_since_output_;
        last_encoded_at_ = now;
    } else {
        ++interval_.encoder_full;
        FRAMES_SKIPPED.fetch_add(1);
    }

    parts_.encoder->adapt_qp(rate_.bits_per_second(now), std::uint64_t{in_.bitrate_mbps} * 1'000'000, in_.log_path);
    return {};
}

Status FrameLoop::checks(SteadyTime now) {
    if (sw_.fail_at && test_failure_due(*sw_.fail_at, test_failures(), now - *st_.timeline_start)) {
        count_test_failure();
        return std::unexpected(std::string("Testfehler (absichtlich)"));
    }
    if (!every_frame_ && keyframe_outstanding_ && now - *keyframe_outstanding_ > kKeyframeAnswerLimit) {
        log("Encoder setzt keine Keyframes auf Zuruf – zurück zu fester Bildrate");
        every_frame_ = true;
        keyframe_outstanding_.reset();
    }
    if (parts_.source->closed()) return std::unexpected(std::string("Bildschirmquelle wurde geschlossen"));
    if (parts_.watch)
        if (auto reason = parts_.watch()) return std::unexpected(std::move(*reason));
    if (output_stalled(now - last_output_, submitted_since_output_)) {
        const std::uint64_t open = submitted_ > answered_ ? submitted_ - answered_ : 0;
        const std::string stall = output_stall_text(open, parts_.encoder->stats_line());
        if (amd_) {
            st_.amf_disabled = true;
            return std::unexpected(fmt::format("AMD VA-API: {} – wechsle auf Standard-Encoder", stall));
        }
        return std::unexpected(fmt::format("{}{}", kNoOutputPrefix, stall));
    }
    return {};
}

void FrameLoop::status(SteadyTime now) {
    const std::uint64_t arrived = parts_.source->frames_arrived();
    const std::uint64_t captured = arrived > interval_.arrived_at_start ? arrived - interval_.arrived_at_start : 0;
    FRAMES_CAPTURED.fetch_add(captured);

    StatusFigures f;
    f.seconds = seconds_between(interval_.start, now);
    f.captured = captured;
    f.encoded = interval_.encoded;
    f.too_late = interval_.too_late;
    f.encoder_full = interval_.encoder_full;
    f.no_room = interval_.no_room;
    f.unchanged = interval_.unchanged;
    f.keyframes = interval_.keyframes;
    f.bytes = interval_.bytes;
    f.qp = parts_.encoder->current_qp();
    f.buffered_seconds = in_.shared.ring->buffered_seconds();
    f.private_mb = backend_.private_mb();
    log(status_line(f));

    const video::CaptureStats capture = parts_.source->stats();
    const video::EncoderTimes encoder = parts_.encoder->times();
    const video::OverlayStats overlay = parts_.overlay ? parts_.overlay->stats() : video::OverlayStats{};
    StageFigures g;
    g.slot_ms = 1000.0 / std::max<std::uint32_t>(in_.fps, 1);
    g.capture_ms = per(capture.grab_us - interval_.capture_at_start.grab_us, capture.grabs - interval_.capture_at_start.grabs);
    g.convert_ms = per(interval_.convert_us, interval_.conversions);
    if (parts_.overlay)
        g.overlay_ms = per(overlay.update_us - interval_.overlay_at_start.update_us, overlay.frames - interval_.overlay_at_start.frames);
    const std::uint64_t frames = encoder.frames - interval_.encoder_at_start.frames;
    g.readback_ms = per(encoder.readback_us - interval_.encoder_at_start.readback_us, frames);
    g.encode_ms = per(encoder.encode_us - interval_.encoder_at_start.encode_us, frames);
    g.push_ms = per(interval_.push_us, interval_.pushes);
    g.capture_missed = capture.missed_ticks - interval_.capture_at_start.missed_ticks;
    g.too_late = interval_.too_late;
    g.encoder_full = interval_.encoder_full;
    g.no_room = interval_.no_room;
    log(stage_line(g));
    if (parts_.overlay) log(video::overlay_status_text(overlay, interval_.overlay_at_start, f.seconds));

    interval_ = Interval{};
    interval_.start = now;
    interval_.arrived_at_start = arrived;
    interval_.capture_at_start = capture;
    interval_.encoder_at_start = encoder;
    interval_.overlay_at_start = overlay;
}

}  // namespace

LoopSwitches LoopSwitches::from_env() {
    LoopSwitches sw;
    sw.fail_at = env_u32("TW_TEST_FAIL_AT");
    sw.noout = env_u32("TW_TEST_NOOUT");
    sw.cfr = env_set("TW_CFR");
    sw.profile_forced = env_set("TW_PROFILE");
    return sw;
}

Result<std::size_t> choose_profile(std::optional<std::size_t> state_profile, const std::optional<std::string>& tw_profile,
                                   const std::optional<std::string>& remembered, std::string_view profile_key) {
    const std::size_t rows = video::kEncoderProfiles.size();
    if (state_profile) return *state_profile;
    if (tw_profile)
        if (const auto p = parse_u32(*tw_profile); p && *p < rows) return *p;
    if (remembered) {
        if (*remembered == "none")
            return std::unexpected(fmt::format(
                "Eigener Recorder läuft mit {} nicht (gemerkt) – nach einem Treiber-Update wird neu probiert", profile_key));
        if (const auto p = parse_u32(*remembered); p && *p < rows) return *p;
    }
    return 0;
}

Status run_capture_loop(const VideoInputs& in, VideoRunState& state, CaptureBackend& backend, RecorderClock& clock,
                        const LoopSwitches& switches) {
    keep_alive(in.shared, in.started_at, clock.now());
    auto parts = backend.set_up(in, state);
    keep_alive(in.shared, in.started_at, clock.now());
    if (!parts) return std::unexpected(parts.error());
    FrameLoop loop(in, state, *parts, backend, clock, switches);
    return loop.run();
}

}  // namespace reelvane
