// Clips cut from the ring as the recorder does it, from real H.264 (x264,
// with and without B-pictures, Annex-B) and AAC made by Debian's ffmpeg, in
// RAM and on disk, checked with ffmpeg and ffprobe.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/process.hpp"
#include "recorder/mp4_writer.hpp"
#include "recorder/replay_ring.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
// The recorder's time unit is 100 ns, so one second is 10,000,000 ticks; the source files and the
// MP4 video times below count in 90 kHz instead.
constexpr std::int64_t kSecond = 10000000;

// Throws when the tool cannot be run or exceeds 60 s. A non-zero exit code is handed back like any
// other result, so a caller that depends on success has to look at exit_code itself.
platform::RunResult run_tool(std::vector<std::string> argv) {
    auto r = platform::run_process({.argv = std::move(argv), .out = platform::Stdio::pipe, .err = platform::Stdio::pipe},
                                   std::chrono::seconds(60));
    if (!r) throw std::runtime_error(r.error());
    if (r->timed_out) throw std::runtime_error("time-out: " + r->err);
    return *r;
}

struct SourcePacket {
    std::int64_t pts = 0;  // 90 kHz
    bool key = false;
    std::vector<std::uint8_t> data;
};

// The video packets of an MPEG-TS file in decode order (Annex-B as stored).
std::vector<SourcePacket> read_ts_video(const fs::path& path) {
    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    if (avformat_open_input(&ctx, path.c_str(), nullptr, &opts) < 0) throw std::runtime_error("cannot open " + path.string());
    // avformat_open_input leaves the options it did not consume in the dictionary, so it still
    // needs freeing after a successful open.
    av_dict_free(&opts);
    // From here on the input is closed on every way out, including an exception while packets are
    // collected.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(ctx, [](AVFormatContext* c) { avformat_close_input(&c); });
    std::vector<SourcePacket> out;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        if (ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            out.push_back({pkt->pts, (pkt->flags & AV_PKT_FLAG_KEY) != 0, {pkt->data, pkt->data + pkt->size}});
        // Releases the packet's buffer before the next read fills it again; the bytes were copied
        // into the vector above.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

// Raw AAC frames of an ADTS file (the headers stripped, as the encoder hands them over).
std::vector<std::vector<std::uint8_t>> read_adts(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(in), {});
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t at = 0;
    // Seven bytes are the shortest ADTS header, so this bound also keeps the header reads up to
    // b[at + 5] inside the buffer.
    while (at + 7 <= b.size()) {
        if (b[at] != 0xFF || (b[at + 1] & 0xF0) != 0xF0) throw std::runtime_error("lost ADTS sync");
        // The lowest bit of the second byte is set when there is no checksum; a cleared bit means
        // two more header bytes.
        const std::size_t header = (b[at + 1] & 1) ? 7 : 9;
        // The 13-bit length is spread over three bytes and counts the header too. With bytes 3 to
        // 5 as 0x80, 0x2E, 0x7F it is 0 + 368 + 3 = 371, which leaves 364 bytes of payload after a
        // 7-byte header.
        const std::size_t len = ((b[at + 3] & 3u) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
        // A length below the header size would give a reversed range, and a length of zero would
        // keep the loop on the same spot for ever.
        if (len < header || at + len > b.size()) throw std::runtime_error("bad ADTS frame");
        frames.emplace_back(b.begin() + at + header, b.begin() + at + len);
        at += len;
    }
    return frames;
}

// ffprobe's JSON gives some numbers as strings and others as plain integers; both forms are
// accepted.
std::int64_t num(const json& v) { return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<std::int64_t>(); }

// Display-order checksums of the decoded pictures.
std::vector<std::string> picture_hashes(const fs::path& file) {
    // With passthrough ffmpeg neither repeats nor drops pictures to even out the rate, so there is
    // one line per decoded picture and the counts can be compared.
    const auto r = run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v", "-fps_mode", "passthrough",
                             "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The checksum is the last comma-separated field, and the 2 skips the comma and the blank
        // after it.
        hashes.push_back(line.substr(line.rfind(',') + 2));
    }
    return hashes;
}

enum class Mode { ram, disk };

// bframes picks the source file made in SetUpTestSuite. The expected track names further down
// exist for one or three tracks.
struct Case {
    const char* name;
    Mode mode;
    int bframes;
    int tracks;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The encoded sources are made once and shared by all cases, which only read them. tmp belongs to
// the fixture object, and googletest builds a new one for each case.
class ClipFromRing : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"ffmpeg", "ffprobe"})
            if (auto ok = test::require_program(tool); !ok) throw std::runtime_error(ok.error());
        media = std::make_unique<test::TempDir>("reelvane-clip-media");
        // A keyframe interval of 30 at 30 pictures a second gives the keyframe at 1 s that the
        // test expects the clip to start with.
        for (int bf : {0, 2}) {
            const auto r = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
                                     "-t", "4", "-c:v", "libx264", "-bf", std::to_string(bf), "-g", "30", "-pix_fmt",
                                     "yuv420p", "-f", "mpegts", source_path(bf).string()});
            if (r.exit_code != 0) throw std::runtime_error(r.err);
        }
        const auto r = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                 "-t", "4", "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts",
                                 (media->path() / "a.aac").string()});
        if (r.exit_code != 0) throw std::runtime_error(r.err);
    }
    static void TearDownTestSuite() { media.reset(); }
    static fs::path source_path(int bframes) { return media->path() / fmt::format("v{}.ts", bframes); }

    static inline std::unique_ptr<test::TempDir> media;
    test::TempDir tmp;
};

INSTANTIATE_TEST_SUITE_P(Clips, ClipFromRing,
                         ::testing::Values(Case{"ram_no_bframes_one_track", Mode::ram, 0, 1},
                                           Case{"disk_no_bframes_three_tracks", Mode::disk, 0, 3},
                                           Case{"ram_bframes_three_tracks", Mode::ram, 2, 3},
                                           Case{"disk_bframes_one_track", Mode::disk, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ClipFromRing, WritesAClipThatToolsReadAsRecorded) {
    const Case c = GetParam();
    const fs::path source = source_path(c.bframes);
    const auto pictures = read_ts_video(source);
    const auto aac = read_adts(media->path() / "a.aac");
    ASSERT_GE(pictures.size(), 100u);
    ASSERT_TRUE(pictures.front().key);

    auto opened = ReplayRing::open({.dir = tmp / "buffer" / "native",
                                    .seconds = 100,
                                    .recording_id = 1700000000,
                                    .storage = c.mode == Mode::ram ? RingStorage::ram : RingStorage::disk});
    ASSERT_TRUE(opened) << opened.error();
    SharedRing shared(std::move(*opened));

    // Time stamps on the ring's timeline in 100 ns, rounded up so the
    // writer's 90-kHz times come out as the source's. Sound starts 40 ms
    // after the first picture.
    const std::int64_t base = pictures.front().pts;
    // Picture 1 is at 3000 in 90 kHz, or 333333.3 ticks. Rounded up to 333334 it converts back to
    // 3000; cut to 333333 it would come back as 2999 and the exact comparisons of pts would fail.
    auto to_ticks = [](std::int64_t t90) { return (t90 * kSecond + 89999) / 90000; };
    // Multiplying before dividing keeps the rounding from adding up: frame 3 lies exactly 640000
    // ticks after frame 0, while three steps of 213333 would give 639999.
    auto sound_ts = [](std::size_t j) { return 400000 + static_cast<std::int64_t>(j) * 1024 * kSecond / 48000; };
    std::size_t next_sound = 0;
    for (const auto& p : pictures) {
        const std::int64_t ts = to_ticks(p.pts - base);
        ASSERT_TRUE(shared.push(0, {.data = p.data, .ts = ts, .duration = 333334, .keyframe = p.key}));
        // Sound is interleaved up to the current picture's time. With B-pictures ts can step back
        // in decode order; the loop then adds nothing, and next_sound never goes back.
        while (next_sound < aac.size() && sound_ts(next_sound) <= ts) {
            for (int t = 1; t <= c.tracks; ++t)
                ASSERT_TRUE(shared.push(static_cast<std::uint8_t>(t),
                                        {.data = aac[next_sound], .ts = sound_ts(next_sound), .duration = 213333, .keyframe = true}));
            ++next_sound;
        }
    }

    // Two seconds ending between two pictures, as a key press does.
    const std::int64_t end = 3 * kSecond + 500000;
    auto snapshot = shared.snapshot(2, end);
    ASSERT_TRUE(snapshot) << snapshot.error();
    // Both names refer into snapshot, which therefore has to live until the last comparison.
    ClipSource& clip_source = snapshot->clip;
    const ClipSelection& sel = clip_source.packets;
    clip_source.streams.width = 320;
    clip_source.streams.height = 240;
    clip_source.streams.sample_rate = 48000;
    ASSERT_EQ(sel.audio.size(), static_cast<std::size_t>(c.tracks));
    ASSERT_EQ(sel.video.front().ts, kSecond);  // the keyframe at 1 s
    if (c.bframes > 0) {
        // The case that matters: a reference shown after the end is kept for a picture before it.
        EXPECT_TRUE(std::any_of(sel.video.begin(), sel.video.end(), [&](const RingEntry& e) { return e.ts > end; }));
    }

    const fs::path clip = tmp / "clip.part.mp4";
    auto written = write_mp4(clip, clip_source);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->frames, sel.video.size());
    EXPECT_EQ(written->bytes, fs::file_size(clip));

    // Decodes without a single complaint.
    const auto decode = run_tool({"ffmpeg", "-v", "error", "-i", clip.string(), "-map", "0", "-f", "null", "-"});
    EXPECT_EQ(decode.exit_code, 0);
    // ffmpeg can report damaged data and still exit with 0, so the output has to be empty as well.
    EXPECT_EQ(decode.out + decode.err, "");

    const auto probe = run_tool({"ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of", "json", clip.string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    const json j = json::parse(probe.out);
    const auto& streams = j.at("streams");
    ASSERT_EQ(streams.size(), 1u + c.tracks);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[0].at("width"), 320);
    EXPECT_EQ(streams[0].at("height"), 240);
    EXPECT_EQ(streams[0].at("tags").at("handler_name"), "Tarnwick Video");
    const std::vector<std::string> names = c.tracks == 3 ? std::vector<std::string>{"Spiel + Mikrofon", "Spiel", "Mikrofon"}
                                                          : std::vector<std::string>{"Reelvane Audio"};
    const std::int64_t key_ts = sel.video.front().ts;
    for (int t = 1; t <= c.tracks; ++t) {
        SCOPED_TRACE(t);
        const auto& s = streams[t];
        EXPECT_EQ(s.at("codec_name"), "aac");
        EXPECT_EQ(s.at("sample_rate"), "48000");
        EXPECT_EQ(s.at("channels"), 2);
        EXPECT_EQ(s.at("tags").at("handler_name"), names[t - 1]);
        // Ticks are cut to whole milliseconds: a first sound frame 213333 ticks after the keyframe
        // would be expected at 0.021 s.
        const std::int64_t delay_ms = (sel.audio[t - 1].front().ts - key_ts) / 10000;
        EXPECT_NEAR(std::stod(s.at("start_time").get<std::string>()), delay_ms / 1000.0, 1e-6);
    }

    // Per-packet times: pts as recorded, decode times the sorted pts moved back by the reorder depth.
    std::vector<std::int64_t> want_pts;
    for (const auto& e : sel.video) want_pts.push_back((e.ts - key_ts) * 90000 / kSecond);
    std::vector<std::int64_t> sorted = want_pts;
    std::sort(sorted.begin(), sorted.end());
    std::int64_t shift = 0;
    // Finds the smallest shift that leaves no picture with a decode time after its pts. For
    // decode-order pts 0, 9000, 3000, 6000 the sorted list is 0, 3000, 6000, 9000 and the shift
    // 3000, giving decode times -3000, 0, 3000, 6000.
    for (std::size_t i = 0; i < sorted.size(); ++i) shift = std::max(shift, sorted[i] - want_pts[i]);
    // Without B-pictures decode order equals display order and nothing needs moving.
    EXPECT_EQ(shift > 0, c.bframes > 0);

    std::vector<json> vpk;
    std::map<int, std::vector<json>> apk;
    for (const auto& p : j.at("packets")) {
        if (p.at("stream_index") == 0)
            vpk.push_back(p);
        else
            apk[p.at("stream_index").get<int>()].push_back(p);
    }
    ASSERT_EQ(vpk.size(), sel.video.size());
    EXPECT_EQ(vpk.front().at("flags").get<std::string>().front(), 'K');
    for (std::size_t i = 0; i < vpk.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(num(vpk[i].at("pts")), want_pts[i]);
        EXPECT_EQ(num(vpk[i].at("dts")), sorted[i] - shift);
        EXPECT_EQ(vpk[i].at("flags").get<std::string>().front() == 'K', sel.video[i].keyframe != 0);
    }
    for (int t = 1; t <= c.tracks; ++t) {
        const auto& list = sel.audio[t - 1];
        ASSERT_EQ(apk[t].size(), list.size());
        // The sizes are those of the raw AAC frames, so an ADTS header left in or a lost frame
        // would show up here.
        for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(num(apk[t][i].at("size")), list[i].len) << i;
    }

    // Every picture decodes to exactly the source's picture at that time.
    const auto clip_hashes = picture_hashes(clip);
    const auto source_hashes = picture_hashes(source);
    ASSERT_EQ(clip_hashes.size(), sel.video.size());
    // For the keyframe at 1 s this is 90000 / 3000 = 30, its place among the source's pictures.
    const std::int64_t key_index = key_ts * 90000 / kSecond / 3000;  // 30 fps in the source
    for (std::size_t i = 0; i < clip_hashes.size(); ++i) {
        // Checksums come in display order, hence sorted and not want_pts. The index follows from
        // the time rather than from i because pictures near the end may be missing between kept
        // ones: 15000 after the keyframe is source picture 30 + 5 = 35.
        const std::size_t source_index = static_cast<std::size_t>(key_index + sorted[i] / 3000);
        ASSERT_LT(source_index, source_hashes.size());
        EXPECT_EQ(clip_hashes[i], source_hashes[source_index]) << "picture " << i << " of the clip";
    }
}

}  // namespace
}  // namespace reelvane
