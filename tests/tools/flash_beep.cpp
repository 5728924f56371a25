// A test X client for sound and picture in step: a black window that turns
// white once a period while a beep sounds on the default PulseAudio sink at
// the same instant.
//
//   flash_beep [--size WxH] [--period-ms N] [--flash-ms N] [--hz N]
//
// The sound is one endless stream (silence between the beeps), so the sink
// never runs dry and the time a sample is heard follows from the stream's
// latency: after each write, the last sample written is heard `latency` from
// now. The picture thread waits for the moment the beep's first sample is
// heard and then paints. Prints "window 0x<id>" once the black window is on
// screen, and on stderr one line per flash with how late the paint was.
// Ends when killed or when the X or sound connection closes.

#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include "../support/xcb_tool.hpp"
#include "base/threads.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kBlock = 240;  // 5 ms per write

struct Options {
    std::uint16_t width = 640;
    std::uint16_t height = 360;
    unsigned period_ms = 1000;
    unsigned flash_ms = 100;
    unsigned hz = 1000;
};

[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "flash_beep: %s\n", what);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) usage("value missing");
        const char* value = argv[++i];
        unsigned a = 0, b = 0;
        if (arg == "--size") {
            if (std::sscanf(value, "%ux%u", &a, &b) != 2 || a == 0 || b == 0 || a > 8192 || b > 8192) usage("bad --size");
            o.width = static_cast<std::uint16_t>(a);
            o.height = static_cast<std::uint16_t>(b);
        } else if (arg == "--period-ms" || arg == "--flash-ms" || arg == "--hz") {
            if (std::sscanf(value, "%u", &a) != 1 || a == 0 || a > 100000) usage("bad number");
            (arg == "--period-ms" ? o.period_ms : arg == "--flash-ms" ? o.flash_ms : o.hz) = a;
        } else {
            usage("unknown option");
        }
    }
    if (o.flash_ms * 2 > o.period_ms) usage("--flash-ms must be at most half of --period-ms");
    return o;
}

// When the next beep is heard, on the steady clock in nanoseconds (0 = not
// yet known), and which beep that is.
std::atomic<std::int64_t> next_beep_ns{0};
std::atomic<std::uint64_t> next_beep_index{0};
std::atomic<bool> sound_failed{false};

void sound_loop(const Options& o) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(kRate / 25 * sizeof(float));  // 40 ms ahead
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(kBlock * sizeof(float));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "flash_beep", PA_STREAM_PLAYBACK, nullptr, "beep", &spec, nullptr, &attr, &error);
    if (!s) {
        std::fprintf(stderr, "flash_beep: no sound server: %s\n", pa_strerror(error));
        sound_failed = true;
        return;
    }
    const std::uint64_t period = std::uint64_t{kRate} * o.period_ms / 1000;
    const std::uint64_t beep_len = std::uint64_t{kRate} * o.flash_ms / 1000;
    std::uint64_t written = 0;
    std::vector<float> block(kBlock);
    while (true) {
        for (unsigned i = 0; i < kBlock; ++i) {
            const std::uint64_t n = written + i;
            // The first beep comes one period in, when the stream runs steadily.
            const std::uint64_t in_period = n % period;
            const bool beep = n >= period && in_period < beep_len;
            block[i] = beep ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * o.hz * static_cast<double>(in_period) / kRate))
                            : 0.0f;
        }
        if (pa_simple_write(s, block.data(), block.size() * sizeof(float), &error) < 0) break;
        written += kBlock;
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        const auto now = Clock::now();
        // The next beep whose first sample is already in the stream.
        const std::uint64_t beep_start = written / period * period;
        if (beep_start == 0 || beep_start + period / 2 < written) continue;
        const double ahead_s = static_cast<double>(latency) / 1e6 - static_cast<double>(written - beep_start) / kRate;
        const auto heard = now + std::chrono::nanoseconds(static_cast<std::int64_t>(ahead_s * 1e9));
        next_beep_index = beep_start / period;
        next_beep_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(heard.time_since_epoch()).count();
    }
    std::fprintf(stderr, "flash_beep: sound stream ended: %s\n", pa_strerror(error));
    sound_failed = true;
    pa_simple_free(s);
}

void fill(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint32_t pixel, const Options& o) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t all{0, 0, o.width, o.height};
    xcb_poly_fill_rectangle(c, w, gc, 1, &all);
    reelvane::test::round_trip(c);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const auto display = reelvane::test::open_display();
    if (!display) {
        std::fprintf(stderr, "flash_beep: no X display\n");
        return 1;
    }
    xcb_connection_t* c = display->connection;
    const xcb_window_t w = reelvane::test::create_plain_window(*display, 0, 0, o.width, o.height, XCB_EVENT_MASK_EXPOSURE);
    const xcb_gcontext_t gc = reelvane::test::map_with_gc(c, w);

    constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xffffff;
    bool white = false;
    fill(c, w, gc, kBlack, o);
    std::printf("window 0x%x\n", w);
    std::fflush(stdout);

    reelvane::start_detached("flash-sound", [o] { sound_loop(o); });

    std::uint64_t flashed = 0;  // index of the last beep shown
    Clock::time_point dark_at{};
    while (!sound_failed) {
        bool repaint = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == XCB_EXPOSE) repaint = true;
            std::free(e);
        }
        if (xcb_connection_has_error(c)) return 0;
        const auto now = Clock::now();
        const std::uint64_t index = next_beep_index;
        const auto at = Clock::time_point(std::chrono::nanoseconds(next_beep_ns.load()));
        if (index > flashed && next_beep_ns.load() != 0 && now >= at) {
            fill(c, w, gc, kWhite, o);
            white = true;
            flashed = index;
            dark_at = at + std::chrono::milliseconds(o.flash_ms);
            std::fprintf(stderr, "flash %llu late %lld us\n", static_cast<unsigned long long>(index),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - at).count()));
            continue;
        }
        if (white && now >= dark_at) {
            fill(c, w, gc, kBlack, o);
            white = false;
            continue;
        }
        if (repaint) fill(c, w, gc, white ? kWhite : kBlack, o);
        // Short sleeps: the paint must follow the sound within a fraction of a picture.
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, 1);
    }
    return 1;
}
