// The MP4 writer at box level: layout, video timing with ctts and edit
// lists, audio start delays, interleaving, the offset width and the errors.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

#include "mp4_box_reader.hpp"
#include "recorder/mp4_writer.hpp"
#include "recorder/mp4_writer_internal.hpp"
#include "ring_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "video/h264.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using test::kMs;
using test::kSecond;
using test::make_packet;
using test::Mp4Boxes;

// Bytes 1 to 3 of the parameter set are profile, compatibility and level, which the avcC box
// repeats.
const std::vector<std::uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const std::vector<std::uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB};
constexpr std::int64_t kFrame = 333334;  // 30 fps, 3000 in 90 kHz

// The writer's reader of one call, reading from the fixture's packets.
class Borrowed final : public PacketReader {
public:
    // A clip owns its reader, but the packets belong to the test. This wrapper holds a reference,
    // so the packets must outlive each clip made from them.
    explicit Borrowed(PacketReader& to) : to_(to) {}
    Status visit(const RingEntry& e, std::vector<std::uint8_t>& scratch, const Use& use) override {
        return to_.visit(e, scratch, use);
    }

private:
    PacketReader& to_;
};

// A clip of packets held in memory (the ring's own reader is exercised by
// the ring and clip tests).
class Mp4Clip : public ::testing::Test {
protected:
    // Stores the packet in memory and returns the entry that describes it. Track 0 is the picture,
    // and track k + 1 is the k-th sound track.
    RingEntry push(std::uint8_t track, std::int64_t ts, bool key, std::size_t size, std::int64_t duration) {
        return packets.add(track, make_packet(track, ts, key, size, duration));
    }
    // Pictures are listed in the order of the calls, which is the decode order; the timestamps may
    // jump back and forth.
    void add_video(std::int64_t ts, bool key, std::size_t size = 120, std::int64_t duration = kFrame) {
        video.push_back(push(0, ts, key, size, duration));
    }
    void add_audio(std::size_t k, std::int64_t ts, std::size_t size = 40) {
        // Tracks may be filled in any order: adding to track 1 first creates an empty track 0.
        if (audio.size() <= k) audio.resize(k + 1);
        // 1024 samples at 48 kHz last 1024 / 48000 s, which is 213,333 units of 100 ns. The
        // duration stays the same when a test picks another rate.
        audio[k].push_back(push(static_cast<std::uint8_t>(k + 1), ts, true, size, 213333));
    }
    ClipSource clip(std::uint32_t rate = 48000, std::span<const std::uint8_t> sps = kSps, std::span<const std::uint8_t> pps = kPps) {
        return clip_of(video, audio, rate, sps, pps);
    }
    // Takes the lists by value, so a test can pass a changed copy while the fixture keeps its own.
    ClipSource clip_of(std::vector<RingEntry> v, std::vector<std::vector<RingEntry>> a, std::uint32_t rate = 48000,
                       std::span<const std::uint8_t> sps = kSps, std::span<const std::uint8_t> pps = kPps) {
        return ClipSource{.packets = {std::move(v), std::move(a)},
                          .streams = {.sps = {sps.begin(), sps.end()}, .pps = {pps.begin(), pps.end()}, .width = 320, .height = 240, .sample_rate = rate},
                          .reader = std::make_unique<Borrowed>(packets)};
    }
    Result<Mp4Summary> write(mp4::Mp4Limits limits = {}, std::uint32_t rate = 48000) {
        return mp4::write_mp4_limited(path, clip(rate), limits);
    }
    // Throws the writer's own text when writing fails, and leaves the summary of the last good run
    // in the fixture. The returned reader has the file in memory, so it stays usable after the
    // next call has overwritten the path.
    Mp4Boxes written(mp4::Mp4Limits limits = {}, std::uint32_t rate = 48000) {
        auto s = write(limits, rate);
        if (!s) throw std::runtime_error(s.error());
        summary = *s;
        return Mp4Boxes(path);
    }

    // Every sample sits at its chunk offset with its stsz size and its own bytes.
    void expect_samples_in_place(const Mp4Boxes& f, std::span<const RingEntry> written_video) {
        const auto& bytes = f.bytes();
        auto check = [&](const test::Box& stbl, std::span<const RingEntry> entries, bool is_video) {
            const auto sizes = f.sample_sizes(stbl);
            const auto offsets = f.chunk_offsets(stbl);
            ASSERT_EQ(sizes.size(), entries.size());
            // As many offsets as samples: each sample is its own chunk, and entry i of both tables
            // belongs to the same sample.
            ASSERT_EQ(offsets.size(), entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // The content is built again from track, timestamp, keyframe flag and length. This
                // works because make_packet gives the same bytes for the same arguments, so
                // packets edited by hand need a check of their own.
                auto want = make_packet(entries[i].track, entries[i].ts, entries[i].keyframe != 0, entries[i].len).data;
                if (is_video) {  // one NAL unit behind its 4-byte length instead of the start code
                    // Start code and length field are both four bytes, so the size does not
                    // change. A packet of 120 bytes holds a unit of 116, and its first bytes
                    // become 00 00 00 74.
                    const auto n = static_cast<std::uint32_t>(want.size() - 4);
                    want[0] = n >> 24, want[1] = n >> 16, want[2] = n >> 8, want[3] = n;
                }
                ASSERT_EQ(sizes[i], want.size()) << i;
                ASSERT_LE(offsets[i] + sizes[i], bytes.size());
                ASSERT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + offsets[i])) << "sample " << i;
            }
        };
        check(f.get("moov/trak#0/mdia/minf/stbl"), written_video, true);
        for (std::size_t k = 0; k < audio.size(); ++k)
            check(f.get("moov/trak#" + std::to_string(k + 1) + "/mdia/minf/stbl"), audio[k], false);
    }

    // Declared before the path, whose initial value is made from it; members are initialised in
    // this order.
    test::TempDir tmp;
    test::MemoryPackets packets;
    std::vector<RingEntry> video;
    std::vector<std::vector<RingEntry>> audio;
    fs::path path = tmp / "clip.part.mp4";
    Mp4Summary summary;
};

using Mp4Layout = Mp4Clip;

TEST_F(Mp4Layout, BoxTreeAndSampleDescriptions) {
    for (int i = 0; i < 3; ++i) add_video(i * kFrame, i == 0);
    for (int i = 0; i < 4; ++i) add_audio(0, i * 213333);
    const auto f = written();

    std::vector<std::string> top;
    for (const auto& b : f.top()) top.push_back(b.type);
    EXPECT_EQ(top, (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    // The literal is split after \x20 because the f of ftyp would otherwise be read as a further
    // hex digit. The explicit length 32 keeps the zero bytes, and it is also the size that the box
    // states.
    EXPECT_EQ(f.text(0, 32), std::string("\0\0\0\x20" "ftypisom\0\0\x02\0" "isomiso2avc1mp41", 32));
    EXPECT_EQ(f.child_types("moov"), (std::vector<std::string>{"mvhd", "trak", "trak"}));
    EXPECT_EQ(f.child_types("moov/trak#0"), (std::vector<std::string>{"tkhd", "edts", "mdia"}));
    EXPECT_EQ(f.child_types("moov/trak#0/mdia/minf"), (std::vector<std::string>{"vmhd", "dinf", "stbl"}));
    // There is no ctts, since these pictures are shown in the order in which they are decoded.
    EXPECT_EQ(f.child_types("moov/trak#0/mdia/minf/stbl"),
              (std::vector<std::string>{"stsd", "stts", "stss", "stsc", "stsz", "stco"}));
    EXPECT_EQ(f.child_types("moov/trak#1/mdia/minf"), (std::vector<std::string>{"smhd", "dinf", "stbl"}));
    EXPECT_EQ(f.child_types("moov/trak#1/mdia/minf/stbl"),
              (std::vector<std::string>{"stsd", "stts", "stsc", "stsz", "stco"}));
    EXPECT_EQ(f.child_types("moov/trak#0/mdia/minf/stbl/stsd/avc1"), (std::vector<std::string>{"avcC", "colr"}));
    EXPECT_EQ(f.child_types("moov/trak#0/mdia/minf/dinf/dref"), (std::vector<std::string>{"url "}));

    const auto& avcc = f.get("moov/trak#0/mdia/minf/stbl/stsd/avc1/avcC");
    // Version 1, then profile, compatibility and level from the SPS. 0xFF says that unit lengths
    // take four bytes, 0xE1 announces one SPS, and 0, 6 is its length. The PPS follows with its
    // own count of 1 and length of 4.
    std::vector<std::uint8_t> want = {1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 6};
    want.insert(want.end(), kSps.begin(), kSps.end());
    want.insert(want.end(), {1, 0, 4});
    want.insert(want.end(), kPps.begin(), kPps.end());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin() + avcc.payload()));
    // std::equal above looks just at the expected bytes; the size shows that nothing comes after
    // them.
    EXPECT_EQ(avcc.size, 8 + want.size());
    const auto& avc1 = f.get("moov/trak#0/mdia/minf/stbl/stsd/avc1");
    EXPECT_EQ(f.u16(avc1.payload() + 24), 320);
    EXPECT_EQ(f.u16(avc1.payload() + 26), 240);
    const auto& colr = f.get("moov/trak#0/mdia/minf/stbl/stsd/avc1/colr");
    EXPECT_EQ(f.text(colr.payload(), 4), "nclx");
    // 8 bytes of header, 4 of "nclx", three 16-bit colour codes and one byte with the range flag
    // make 19.
    EXPECT_EQ(colr.size, 19u);

    const auto& tkhd = f.get("moov/trak#0/tkhd");
    EXPECT_EQ(f.full_u32(tkhd, 8), 1u);                // track id
    EXPECT_EQ(f.full_u32(tkhd, 72), 320u << 16);       // width 16.16
    EXPECT_EQ(f.full_u32(tkhd, 76), 240u << 16);
    EXPECT_EQ(f.full_u32(f.get("moov/trak#0/mdia/mdhd"), 8), 90000u);
    EXPECT_EQ(f.full_u32(f.get("moov/trak#1/mdia/mdhd"), 8), 48000u);
    // Four packets of 1024 samples each, counted in the sample rate of the track.
    EXPECT_EQ(f.full_u32(f.get("moov/trak#1/mdia/mdhd"), 12), 4u * 1024);
    EXPECT_EQ(f.runs(f.get("moov/trak#1/mdia/minf/stbl/stts")), (mp4::Runs{{4, 1024}}));
    EXPECT_EQ(f.runs(f.get("moov/trak#0/mdia/minf/stbl/stts")), (mp4::Runs{{3, 3000}}));
    EXPECT_EQ(f.full_u32(f.get("moov/mvhd"), 12), 100u);  // ms: 3 × 33.33 ms of video

    EXPECT_EQ(summary.frames, 3u);
    // The exact 0.1 shows that the duration follows the rounded times of the track; the raw
    // durations would add up to 0.1000002 s.
    EXPECT_DOUBLE_EQ(summary.duration_s, 0.1);
    EXPECT_EQ(summary.bytes, fs::file_size(path));
    const auto& mdat = f.get("mdat");
    EXPECT_EQ(mdat.header, 8u);
    // The media data is the last box and reaches the end of the file.
    EXPECT_EQ(mdat.end(), fs::file_size(path));
    expect_samples_in_place(f, video);
}

// Pictures as the encoder's sliced threads make them: several slices, some
// behind 3-byte start codes, with the delimiter and parameter sets that a
// sample leaves out. Each sample is what annexb_to_avcc makes of its packet,
// whether the plain writer wrote it or a staged one, which writes part of
// the clip before and part after it measured the rest.
TEST_F(Mp4Layout, PicturesOfSeveralUnitsBecomeTheirLengthPrefixedForm) {
    std::vector<std::vector<std::uint8_t>> sent;
    for (int i = 0; i < 8; ++i) {
        EncodedPacket p = make_packet(0, i * kFrame, i == 0, 90 + 13 * i);
        // A delimiter unit (type 9) opens every picture, and the keyframe also carries both
        // parameter sets, the second behind a short start code. None of these may appear in a
        // sample.
        std::vector<std::uint8_t> head = {0, 0, 0, 1, 0x09, 0xF0};
        if (i == 0) head.insert(head.end(), {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 1, 0x68, 0xEB, 0xE3});
        p.data.insert(p.data.begin(), head.begin(), head.end());
        // Adds one to three slices to the unit that make_packet already made. The filling bytes
        // are not zero, so they cannot form a start code by accident.
        for (int slice = 0; slice < 1 + i % 3; ++slice) {
            p.data.insert(p.data.end(), {0, 0, 1, static_cast<std::uint8_t>(i == 0 ? 0x65 : 0x41)});
            p.data.insert(p.data.end(), static_cast<std::size_t>(20 + 9 * slice + i), static_cast<std::uint8_t>(0x30 + slice));
        }
        // The packet as sent is kept, because the expected sample has to be computed from these
        // very bytes.
        sent.push_back(p.data);
        video.push_back(packets.add(0, p));
    }
    for (int i = 0; i < 12; ++i) add_audio(0, i * 213333);

    const auto expect_avcc_samples = [&](const fs::path& file) {
        const Mp4Boxes f(file);
        const auto& stbl = f.get("moov/trak#0/mdia/minf/stbl");
        const auto sizes = f.sample_sizes(stbl);
        const auto offsets = f.chunk_offsets(stbl);
        ASSERT_EQ(sizes.size(), sent.size());
        ASSERT_EQ(offsets.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            Bytes want;
            // annexb_to_avcc is the reference for both writers; a size and an offset from the file
            // must lead to exactly its output.
            annexb_to_avcc(sent[i], want);
            ASSERT_EQ(sizes[i], want.size()) << "picture " << i;
            ASSERT_LE(offsets[i] + sizes[i], f.bytes().size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin() + static_cast<std::ptrdiff_t>(offsets[i])))
                << "picture " << i;
        }
    };

    ASSERT_TRUE(write_mp4(path, clip()));
    expect_avcc_samples(path);

    const fs::path staged_path = tmp / "staged.part.mp4";
    // Four of the eight pictures and five of the twelve sound packets are in at staging, so both
    // parts of the staged writing have work to do.
    const std::vector<RingEntry> first_half(video.begin(), video.begin() + 4);
    std::vector<std::vector<RingEntry>> sound_so_far{{audio[0].begin(), audio[0].begin() + 5}};
    auto staged = mp4::stage_mp4_limited(staged_path, clip_of(first_half, sound_so_far), {});
    ASSERT_TRUE(staged) << staged.error();
    const auto done = staged->finish(clip());
    ASSERT_TRUE(done) << done.error();
    // Without this check a fall back to writing the file anew would pass as well, and the staged
    // path would go untested.
    EXPECT_FALSE(staged->rewritten());
    expect_avcc_samples(staged_path);
}

// The two bytes hold 5 bits of object type, 4 of rate index and 4 of channel count. For 44100 that
// is 00010 0100 0010 and three zero bits, or 0x1210. 12345 has no index and takes that of 48000,
// while the media header still states the true rate.
TEST(Mp4SampleRates, AudioSpecificConfigFollowsTheRate) {
    const struct {
        std::uint32_t rate;
        std::uint16_t config;
    } cases[] = {{48000, 0x1190}, {44100, 0x1210}, {96000, 0x1010}, {16000, 0x1410}, {12345, 0x1190}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        test::TempDir tmp;
        test::MemoryPackets packets;
        ClipSource one{.packets = {.video = {packets.add(0, make_packet(0, 0, true, 50))},
                                   .audio = {{packets.add(1, make_packet(1, 0, true, 10))}}},
                       .streams = {.sps = kSps, .pps = kPps, .width = 64, .height = 64, .sample_rate = c.rate},
                       .reader = std::make_unique<Borrowed>(packets)};
        ASSERT_TRUE(write_mp4(tmp / "c.mp4", one));
        Mp4Boxes f(tmp / "c.mp4");
        const auto& esds = f.get("moov/trak#1/mdia/minf/stbl/stsd/mp4a/esds");
        // ES (tag 3), decoder config (tag 4), decoder specific info (tag 5) with its two bytes.
        const std::size_t dsi = esds.payload() + 4 + 5 + 3 + 5 + 13;
        EXPECT_EQ(f.u8(dsi), 5);
        // Lengths are written in four bytes, so the last of them is at 4, the two config bytes are
        // at 5 and 6, and the next tag is at 7.
        EXPECT_EQ(f.u8(dsi + 4), 2);
        EXPECT_EQ(f.u16(dsi + 5), c.config);
        EXPECT_EQ(f.u8(dsi + 7), 6);  // SL config follows
        const auto& mp4a = f.get("moov/trak#1/mdia/minf/stbl/stsd/mp4a");
        // The field is 16.16 fixed point and holds just the low 16 bits of the whole number: 96000
        // appears as 30464.
        EXPECT_EQ(f.u32(mp4a.payload() + 24), (c.rate & 0xFFFF) << 16);
        EXPECT_EQ(f.full_u32(f.get("moov/trak#1/mdia/mdhd"), 8), c.rate);
    }
}

using Mp4Timing = Mp4Clip;

// One picture has no successor to measure the distance to, so its own duration counts. 1500 ticks
// of 90 kHz are 16.67 ms, which the edit list holds cut down to 16. The start at 5 s does not show
// in the file.
TEST_F(Mp4Timing, SingleSampleTakesItsOwnDuration) {
    add_video(5 * kSecond, true, 200, 166667);  // 1500.003 in 90 kHz
    const auto f = written();
    const auto& stbl = f.get("moov/trak#0/mdia/minf/stbl");
    EXPECT_EQ(f.runs(test::Mp4Boxes::child(stbl, "stts")), (mp4::Runs{{1, 1500}}));
    EXPECT_FALSE(f.has("moov/trak#0/mdia/minf/stbl/ctts"));
    const auto& elst = f.get("moov/trak#0/edts/elst");
    EXPECT_EQ(f.full_u32(elst, 0), 1u);
    EXPECT_EQ(f.full_u32(elst, 4), 16u);  // ms
    EXPECT_EQ(f.full_u32(elst, 8), 0u);   // media time
    // Sample numbers in stss start at 1.
    EXPECT_EQ(f.sync_samples(stbl), std::vector<std::uint32_t>{1});
}

// A duration of 0 becomes one tick, so the sample still takes up time on the track.
TEST_F(Mp4Timing, ZeroDurationStillAdvancesTheClock) {
    add_video(0, true, 200, 0);
    const auto f = written();
    EXPECT_EQ(f.runs(f.get("moov/trak#0/mdia/minf/stbl/stts")), (mp4::Runs{{1, 1}}));
}

// P3 is decoded at 1 and shown at 3, so with the shift of one frame its offset is 3 + 1 − 1 = 3
// frames, or 9000 ticks. B1 is decoded at 2 and gets 1 + 1 − 2 = 0. No offset may fall below 0,
// and B1 is what makes the shift necessary.
TEST_F(Mp4Timing, BPicturesGetCompositionOffsetsAndAShiftedEdit) {
    // Decode order I0 P3 B1 B2 P6 B4 B5, and a stray picture stamped before the first.
    for (int pts : {0, 3, 1, 2, 6, 4, 5}) add_video(10 * kSecond + pts * kFrame, pts == 0);
    // This picture would have to be shown before the clip begins; it is left out, which is why
    // seven of the eight count.
    add_video(10 * kSecond - kFrame, false);
    const auto f = written();
    const auto& stbl = f.get("moov/trak#0/mdia/minf/stbl");
    EXPECT_EQ(f.child_types("moov/trak#0/mdia/minf/stbl"),
              (std::vector<std::string>{"stsd", "stts", "ctts", "stss", "stsc", "stsz", "stco"}));
    EXPECT_EQ(f.runs(test::Mp4Boxes::child(stbl, "stts")), (mp4::Runs{{7, 3000}}));
    // Decode times 0, 1, 2 … frames; B1 decodes at 2 but shows at 1, so the
    // shift is one frame and the offsets are p + shift − d.
    EXPECT_EQ(f.runs(test::Mp4Boxes::child(stbl, "ctts")),
              (mp4::Runs{{1, 3000}, {1, 9000}, {2, 0}, {1, 9000}, {2, 0}}));
    // The edit starts one frame into the media and so cancels the shift: the first picture is
    // shown at time 0.
    const auto& elst = f.get("moov/trak#0/edts/elst");
    EXPECT_EQ(f.full_u32(elst, 8), 3000u);
    EXPECT_EQ(summary.frames, 7u);
    EXPECT_EQ(f.sample_sizes(stbl).size(), 7u);
    // The stray picture was added last, so the first seven entries are the ones written.
    expect_samples_in_place(f, std::span(video).first(7));
}

using Mp4Interleave = Mp4Clip;

// The timestamps of the pictures are sorted to find their places among the sound, but the pictures
// fill these places in decode order. The one stamped two frames is decoded second and therefore
// lies at the place of time one.
TEST_F(Mp4Interleave, ByTimeThenTrackWithPicturesInDecodeOrder) {
    add_video(0, true);
    // The second sound track is added before the first, so the order in the file cannot come from
    // the order of the calls.
    add_audio(1, 0);
    add_audio(0, 0);
    add_video(2 * kFrame, false);  // decode order: the later picture first
    add_video(kFrame, false);
    add_audio(0, kFrame);
    add_audio(1, kFrame);
    const auto f = written();
    const auto v = f.chunk_offsets(f.get("moov/trak#0/mdia/minf/stbl"));
    const auto a1 = f.chunk_offsets(f.get("moov/trak#1/mdia/minf/stbl"));
    const auto a2 = f.chunk_offsets(f.get("moov/trak#2/mdia/minf/stbl"));
    // Equal times: the picture first, then track 1, then track 2.
    EXPECT_LT(v[0], a1[0]);
    EXPECT_LT(a1[0], a2[0]);
    // At one frame: the second picture in decode order takes the slot of time 1.
    EXPECT_LT(a2[0], v[1]);
    EXPECT_LT(v[1], a1[1]);
    EXPECT_LT(a1[1], a2[1]);
    EXPECT_LT(a2[1], v[2]);
    // The first sample begins directly behind the mdat header.
    EXPECT_EQ(v[0], f.get("mdat").payload());
    expect_samples_in_place(f, video);
}

using Mp4Tracks = Mp4Clip;

// The names depend on the number of sound tracks: one track has a general name, while with more
// the first is the mixture.
TEST_F(Mp4Tracks, NamesFlagsAndGroupsByTrackCount) {
    const struct {
        std::size_t tracks;
        std::vector<std::string> names;
    } cases[] = {
        {0, {}},
        {1, {"Reelvane Audio"}},
        {2, {"Spiel + Mikrofon", "Spur 2"}},
        {3, {"Spiel + Mikrofon", "Spiel", "Mikrofon"}},
    };
    add_video(0, true);
    add_video(kFrame, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracks);
        // Just the sound lists are emptied. The packets stay in memory, so the picture entries
        // remain valid for each case.
        audio.clear();
        for (std::size_t k = 0; k < c.tracks; ++k) add_audio(k, kFrame);
        const auto f = written();
        // One movie header, one picture track and the sound tracks.
        EXPECT_EQ(f.child_types("moov").size(), 2 + c.tracks);
        EXPECT_EQ(f.full_u32(f.get("moov/mvhd"), 92), c.tracks + 2);  // next track id
        const auto& vh = f.get("moov/trak#0/mdia/hdlr");
        EXPECT_EQ(f.text(vh.payload() + 8, 4), "vide");
        // The name is compared with its closing zero here; for the sound tracks below, 25 instead
        // of 24 leaves it out.
        EXPECT_EQ(f.text(vh.payload() + 24, vh.end() - vh.payload() - 24), std::string("Tarnwick Video\0", 15));
        for (std::size_t k = 0; k < c.tracks; ++k) {
            const std::string trak = "moov/trak#" + std::to_string(k + 1);
            const auto& h = f.get(trak + "/mdia/hdlr");
            EXPECT_EQ(f.text(h.payload() + 8, 4), "soun");
            EXPECT_EQ(f.text(h.payload() + 24, h.end() - h.payload() - 25), c.names[k]);
            const auto& tkhd = f.get(trak + "/tkhd");
            // 3 means enabled and used in the movie, 2 just used. With one enabled sound track a
            // player does not start several mixes of the same sound together.
            EXPECT_EQ(f.flags(tkhd), k == 0 ? 3u : 2u);
            EXPECT_EQ(f.full_u32(tkhd, 8), k + 2);                         // track id
            // Tracks of one alternate group are choices for each other. A lone sound track has no
            // alternative and gets group 0.
            EXPECT_EQ(f.u16(tkhd.payload() + 4 + 30), c.tracks > 1 ? 1 : 0);  // alternate group
            EXPECT_EQ(f.u16(tkhd.payload() + 4 + 32), 0x0100);                // volume
        }
    }
}

// A delay is expressed by an empty edit in front of the sound; the samples themselves and their
// timing table stay as they are.
TEST_F(Mp4Tracks, SoundStartingLaterGetsAnEmptyEdit) {
    for (int i = 0; i < 30; ++i) add_video(kSecond + i * kFrame, i == 0);
    for (int i = 0; i < 10; ++i) add_audio(0, kSecond + 40 * kMs + i * 213333);  // 40 ms after the first picture
    for (int i = 0; i < 10; ++i) add_audio(1, kSecond - 5 * kMs + i * 213333);   // before it: no delay
    const auto f = written();
    const std::uint32_t media_ms = 10 * 1024 * 1000 / 48000;  // 213
    const auto& elst = f.get("moov/trak#1/edts/elst");
    // An edit takes twelve bytes: duration, media time and rate. The first has media time −1,
    // meaning silence for 40 ms, and the second, from offset 16 on, plays the media from 0.
    EXPECT_EQ(f.full_u32(elst, 0), 2u);
    EXPECT_EQ(f.full_u32(elst, 4), 40u);
    EXPECT_EQ(f.full_u32(elst, 8), 0xFFFFFFFFu);
    EXPECT_EQ(f.full_u32(elst, 16), media_ms);
    EXPECT_EQ(f.full_u32(elst, 20), 0u);
    // The duration in the track header includes the delay: 213 + 40 = 253 ms.
    EXPECT_EQ(f.full_u32(f.get("moov/trak#1/tkhd"), 16), media_ms + 40);
    const auto& elst2 = f.get("moov/trak#2/edts/elst");
    // Sound that starts 5 ms too early gets a single plain edit.
    EXPECT_EQ(f.full_u32(elst2, 0), 1u);
    EXPECT_EQ(f.full_u32(f.get("moov/trak#2/tkhd"), 16), media_ms);
    // The video's 30 frames run 1000 ms, longer than either sound track.
    EXPECT_EQ(f.full_u32(f.get("moov/mvhd"), 12), 1000u);
}

using Mp4Offsets = Mp4Clip;

TEST_F(Mp4Offsets, WideFormOnlyWhenTheLastOffsetNoLongerFits) {
    for (int i = 0; i < 20; ++i) add_video(i * kFrame, i % 10 == 0, 3000);
    for (int i = 0; i < 20; ++i) add_audio(0, i * kFrame, 300);
    add_audio(0, 20 * kFrame, 1);  // a small last sample keeps the mdat size below the last offset
    const auto narrow = written();
    // Collects the highest chunk offset of both tracks, which is the value that the limit is
    // tested against.
    std::uint64_t last = 0;
    for (int t = 0; t < 2; ++t)
        for (auto o : narrow.chunk_offsets(narrow.get("moov/trak#" + std::to_string(t) + "/mdia/minf/stbl")))
            last = std::max(last, o);

    // The limit is exclusive: an offset of last fits below last + 1, but not below last.
    const auto just_fits = written({.offset_limit = last + 1});
    EXPECT_TRUE(just_fits.has("moov/trak#0/mdia/minf/stbl/stco"));
    EXPECT_TRUE(just_fits.has("moov/trak#1/mdia/minf/stbl/stco"));
    EXPECT_EQ(just_fits.get("mdat").header, 8u);

    const auto wide = written({.offset_limit = last});
    // Both tracks change to the wide form together, even though just one of them holds the highest
    // offset.
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const std::string stbl = "moov/trak#" + std::to_string(t) + "/mdia/minf/stbl";
        EXPECT_TRUE(wide.has(stbl + "/co64"));
        EXPECT_FALSE(wide.has(stbl + "/stco"));
    }
    const auto& mdat = wide.get("mdat");
    // A size field of 1 refers to the 64-bit size behind the type, which makes the header 16 bytes
    // long.
    EXPECT_EQ(wide.u32(mdat.start), 1u);
    EXPECT_EQ(mdat.header, 16u);
    EXPECT_EQ(mdat.end(), fs::file_size(path));
    EXPECT_EQ(summary.bytes, fs::file_size(path));
    expect_samples_in_place(wide, video);
}

TEST_F(Mp4Offsets, AMovieHeaderLargerThanAFixedMarginStillGetsWideOffsets) {
    // 130000 tiny sound packets make a moov over 1 MB, more than any fixed
    // allowance for the headers in front of the samples.
    add_video(0, true, 100);
    // Each packet needs four bytes in stsz and four in stco, so 130,000 of them take 1,040,000
    // bytes even in the narrow form.
    for (std::int64_t i = 0; i < 130000; ++i) add_audio(0, i * 213333, 10);
    // The start code of four bytes goes and a length of four bytes comes.
    std::uint64_t sample_bytes = video.front().len - 4 + 4;
    for (const auto& e : audio[0]) sample_bytes += e.len;
    // An estimate of the sample bytes plus a million for the headers would stay one below the
    // limit and pick the narrow form; the real header pushes the last offsets over it.
    const std::uint64_t limit = sample_bytes + 1000001;  // sample bytes + 1,000,000 stays below it

    const auto f = written({.offset_limit = limit});
    EXPECT_GT(f.get("moov").size, 1000000u);
    EXPECT_TRUE(f.has("moov/trak#0/mdia/minf/stbl/co64"));
    EXPECT_TRUE(f.has("moov/trak#1/mdia/minf/stbl/co64"));
    const auto offsets = f.chunk_offsets(f.get("moov/trak#1/mdia/minf/stbl"));
    // Shows that the clip really needed the wide form.
    EXPECT_GE(offsets.back(), limit);
    expect_samples_in_place(f, video);
}

using Mp4Errors = Mp4Clip;

// The ranges handed to the disk's writeback cover the file from its first
// byte to its last, in order, without a gap or an overlap; each but the last
// holds at least a step, and nothing is handed twice at the end.
TEST(Mp4Writeback, RangesCoverTheFileOnceInOrder) {
    struct Case {
        std::uint64_t step;
        std::vector<std::uint64_t> writes;
        std::size_t ranges;
    };
    // With step 10 the six writes 4, 4, 4, 4, 4, 1 hand out 12 bytes at the third write, and the
    // remaining 9 wait for the end. In the last case 25 goes out at once, and 1 + 0 + 9 reaches
    // the step again.
    const std::vector<Case> cases = {
        {.step = 10, .writes = {}, .ranges = 0},
        {.step = 10, .writes = {3}, .ranges = 1},              // only the end hands it
        {.step = 10, .writes = {10, 10}, .ranges = 2},         // nothing left at the end
        {.step = 10, .writes = {4, 4, 4, 4, 4, 1}, .ranges = 2},
        {.step = 10, .writes = {25, 1, 0, 9}, .ranges = 2},   // a large write is one range
    };
    for (const auto& c : cases) {
        mp4::WritebackSchedule s(c.step);
        std::vector<mp4::WritebackSchedule::Range> got;
        for (auto n : c.writes)
            if (auto r = s.written(n)) got.push_back(*r);
        // Counted before finish(), because just the range from there may be shorter than a step.
        const std::size_t during = got.size();
        if (auto r = s.finish()) got.push_back(*r);
        EXPECT_FALSE(s.finish()) << "handed twice";
        const std::uint64_t total = std::accumulate(c.writes.begin(), c.writes.end(), std::uint64_t{0});
        ASSERT_EQ(got.size(), c.ranges) << "writes of " << c.writes.size() << ", step " << c.step;
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Each range has to start where the one before ended, which rules out gaps and
            // overlaps at once.
            EXPECT_EQ(got[i].offset, next) << i;
            EXPECT_GT(got[i].length, 0U) << i;
            if (i < during) {
                EXPECT_GE(got[i].length, c.step) << i;
            }
            next = got[i].offset + got[i].length;
        }
        // The ranges add up to all bytes written; without any writes both sides are 0.
        EXPECT_EQ(next, total);
    }
}

// These faults are noticed before the output is opened, so a failed call leaves no file behind.
TEST_F(Mp4Errors, RejectedBeforeAnyFileExists) {
    auto r = write_mp4(path, clip());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "keine Bilder im Puffer");
    EXPECT_FALSE(fs::exists(path));

    add_video(0, true);
    // Three bytes end before the level, which the avcC box needs from byte 3.
    const std::vector<std::uint8_t> short_sps = {0x67, 0x64, 0x00};
    for (auto [sps, pps] : {std::pair{std::span(short_sps), std::span(kPps)},
                            std::pair{std::span(kSps), std::span<const std::uint8_t>()}}) {
        r = write_mp4(path, clip(48000, sps, pps));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "kein SPS/PPS vom Encoder");
        EXPECT_FALSE(fs::exists(path));
    }

    // A picture the reader does not reach fails while the sizes are read.
    RingEntry beyond = video.front();
    // The later timestamp makes it an ordinary next picture, so the bad offset is what the reader
    // trips over.
    beyond.ts += kFrame;
    beyond.offset = 5 * 1048576;
    video.push_back(beyond);
    r = write_mp4(path, clip());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Puffer-Stück fehlt");
    EXPECT_FALSE(fs::exists(path));
}

// A reader whose pictures grow after the sizes were read (a ring that was
// overwritten between the two passes).
class Growing final : public PacketReader {
public:
    explicit Growing(PacketReader& to) : to_(to) {}
    Status visit(const RingEntry& e, std::vector<std::uint8_t>& scratch, const Use& use) override {
        // The first visit of a picture gives its real bytes, and from the second on it is longer.
        // Visits are counted by timestamp, so pictures need distinct ones; sound passes through
        // uncounted.
        if (e.track != 0 || ++visits_[e.ts] == 1) return to_.visit(e, scratch, use);
        return to_.visit(e, scratch, [&](std::span<const std::uint8_t> bytes) -> Status {
            std::vector<std::uint8_t> more(bytes.begin(), bytes.end());
            more.insert(more.end(), {0x11, 0x22});
            // The longer copy lives until use returns, which is as long as the receiver may look
            // at it.
            return use(more);
        });
    }

private:
    PacketReader& to_;
    std::map<std::int64_t, int> visits_;
};

TEST_F(Mp4Errors, APictureThatChangedSizeWhileWrittenFailsTheFile) {
    for (int i = 0; i < 3; ++i) add_video(i * kFrame, i == 0);
    ClipSource c = clip();
    // The clip's reader is replaced before writing, so the measuring pass and the writing pass go
    // through the same counting object.
    c.reader = std::make_unique<Growing>(packets);
    const auto r = write_mp4(path, c);
    ASSERT_FALSE(r);
    // The number in the text counts pictures from 1, and the very first one already differs.
    EXPECT_EQ(r.error(), "Bild 1 hat sich beim Schreiben geändert");
}

TEST_F(Mp4Errors, FileSystemErrorsCarryTheSystemText) {
    add_video(0, true);
    auto r = write_mp4(tmp / "no-such-folder" / "clip.mp4", clip());
    ASSERT_FALSE(r);
    // Error 2 is ENOENT on Linux, since the folder is missing. The number is checked rather than
    // the words in front of it.
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();

    // /dev/full can be opened, but each write to it fails with ENOSPC, error 28. That tests a
    // failure during writing instead of one at opening.
    ASSERT_TRUE(fs::exists("/dev/full"));
    r = write_mp4("/dev/full", clip());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 28)"), std::string::npos) << r.error();
}

// A clip staged from what was in at the key press and finished with the
// packets that came since: the plain writer's file with a free box between
// the movie header and the media data.
class Mp4Staged : public Mp4Clip {
protected:
    // 2 s at 30 fps with keyframes every second, one sound track a little behind.
    void SetUp() override {
        // Sizes that grow with the index make a mixed-up pair of samples visible in the tables.
        for (int i = 0; i < 60; ++i) add_video(i * kFrame, i % 30 == 0, 200 + 7 * i);
        for (int i = 0; i < 90; ++i) add_audio(0, 2 * kMs + i * 213333, 40 + i % 5);
    }
    // The packets in at `at`: pictures and sound stamped before it.
    ClipSource so_far(std::int64_t at) {
        std::vector<RingEntry> v;
        // Sized for all tracks, so a sound track without an early packet is still part of the
        // staged clip.
        std::vector<std::vector<RingEntry>> a(audio.size());
        for (const auto& e : video)
            if (e.ts < at) v.push_back(e);
        for (std::size_t k = 0; k < audio.size(); ++k)
            for (const auto& e : audio[k])
                if (e.ts < at) a[k].push_back(e);
        return clip_of(v, a);
    }
    Result<Mp4Summary> staged_write(const ClipSource& early, const ClipSource& whole, bool& rewritten,
                                    mp4::Mp4Limits limits = {}) {
        auto staged = mp4::stage_mp4_limited(path, early, limits);
        // When staging fails, rewritten keeps the value that the caller gave it.
        if (!staged) return std::unexpected(staged.error());
        auto done = staged->finish(whole);
        rewritten = staged->rewritten();
        return done;
    }
    std::vector<std::uint8_t> plain_bytes(const ClipSource& whole, mp4::Mp4Limits limits = {}) {
        // The plain file gets a path of its own, so the staged one stays on disk for comparison.
        const fs::path plain = tmp / "plain.mp4";
        auto s = mp4::write_mp4_limited(plain, whole, limits);
        if (!s) throw std::runtime_error(s.error());
        return Mp4Boxes(plain).bytes();
    }
    static std::vector<std::uint8_t> box_bytes(const Mp4Boxes& f, const std::string& at) {
        const auto& b = f.get(at);
        // Includes the header of the box, so its size and type are compared too.
        return {f.bytes().begin() + static_cast<std::ptrdiff_t>(b.start), f.bytes().begin() + static_cast<std::ptrdiff_t>(b.end())};
    }
};

TEST_F(Mp4Staged, FinishedClipIsThePlainOneWithTheRoomLeftAsAFreeBox) {
    // The moments leave one picture and one sound packet early, then forty pictures, and twice the
    // whole clip, so that finishing adds nothing.
    for (std::int64_t at : {kFrame / 2, 40 * kFrame, 59 * kFrame + 1, 60 * kFrame}) {
        SCOPED_TRACE(at);
        bool rewritten = true;
        const auto done = staged_write(so_far(at), clip(), rewritten);
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(rewritten);
        const Mp4Boxes f(path);
        std::vector<std::string> top;
        for (const auto& b : f.top()) top.push_back(b.type);
        ASSERT_EQ(top, (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
        EXPECT_EQ(done->bytes, fs::file_size(path));
        EXPECT_EQ(done->frames, 60u);
        EXPECT_EQ(f.get("mdat").end(), fs::file_size(path));
        expect_samples_in_place(f, video);

        const auto plain_file = plain_bytes(clip());
        const fs::path plain = tmp / "plain.mp4";
        const Mp4Boxes p(plain);
        // 60 pictures of 3000 ticks at 90 kHz last exactly 2 s.
        EXPECT_DOUBLE_EQ(done->duration_s, 2.0);
        // The headers have the same length, so what differs between the files is the chunk offsets
        // and the free box.
        EXPECT_EQ(f.get("moov").size, p.get("moov").size);
        // The media data is the same to the byte.
        EXPECT_TRUE(std::equal(f.bytes().begin() + static_cast<std::ptrdiff_t>(f.get("mdat").start), f.bytes().end(),
                               plain_file.begin() + static_cast<std::ptrdiff_t>(p.get("mdat").start), plain_file.end()));
        for (const std::string box : {"mvhd", "trak#0/tkhd", "trak#0/edts", "trak#0/mdia/mdhd", "trak#0/mdia/minf/stbl/stsd",
                                      "trak#0/mdia/minf/stbl/stts", "trak#0/mdia/minf/stbl/stss", "trak#0/mdia/minf/stbl/stsz",
                                      "trak#1/tkhd", "trak#1/edts", "trak#1/mdia/minf/stbl/stsz"})
            EXPECT_EQ(box_bytes(f, "moov/" + box), box_bytes(p, "moov/" + box)) << box;
        const std::uint64_t free_size = f.get("free").size;
        // A box cannot be smaller than its own header of eight bytes.
        EXPECT_GE(free_size, 8u);
        for (int t = 0; t < 2; ++t) {
            const std::string stbl = "moov/trak#" + std::to_string(t) + "/mdia/minf/stbl";
            // The free box lies in front of the media data, so each offset is larger than in the
            // plain file by its size, for the pictures and the sound alike.
            auto shifted = p.chunk_offsets(p.get(stbl));
            for (auto& o : shifted) o += free_size;
            EXPECT_EQ(f.chunk_offsets(f.get(stbl)), shifted) << t;
        }
    }
}

// Whenever the whole clip does not go on from what was written, the file is
// written anew and is then the plain writer's, byte for byte.
TEST_F(Mp4Staged, AClipThatDoesNotGoOnFromWhatWasWrittenIsWrittenAnew) {
    const auto early = [&] { return so_far(40 * kFrame); };
    const struct {
        const char* name;
        std::function<ClipSource()> whole;
    } cases[] = {
        {"the clip starts on a later keyframe", [&] { return clip_of({video.begin() + 30, video.end()}, audio); }},
        {"other packets in the written places", [&] {
             auto v = video;
             // Same timestamp but 190 bytes instead of 200 + 7 · 5 = 235, so the sizes behind the
             // written data no longer agree.
             v[5] = push(0, v[5].ts, false, 190, kFrame);
             return clip_of(v, audio);
         }},
        {"sound written early is not in the clip", [&] {
             auto a = audio;
             // Without its first packet, every later one of the track would have to lie in another
             // place.
             a[0].erase(a[0].begin());
             return clip_of(video, a);
         }},
        {"a late picture stamped among the written ones", [&] {
             auto v = video;
             // Stamped between pictures 20 and 21, although pictures up to 39 are already in the
             // file.
             v.push_back(push(0, 20 * kFrame + kFrame / 2, false, 90, kFrame));
             return clip_of(v, audio);
         }},
        {"another sound track among the written packets", [&] {
             auto a = audio;
             // The new track needs a place among samples that have been written, and also a trak
             // box of its own.
             a.push_back({push(2, 10 * kFrame, true, 30, 213333)});
             return clip_of(video, a);
         }},
        {"more packets than the header's room holds", [&] {
             auto a = audio;
             // 3000 more packets need 3000 · 8 = 24,000 bytes in stsz and stco alone, which the
             // free space behind the header does not hold.
             for (int i = 0; i < 3000; ++i) a[0].push_back(push(1, 60 * kFrame + i * 1000, true, 4, 213333));
             return clip_of(video, a);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as false, so the true expected below has to come from finish().
        bool rewritten = false;
        const ClipSource whole = c.whole();
        const auto done = staged_write(early(), whole, rewritten);
        ASSERT_TRUE(done) << done.error();
        EXPECT_TRUE(rewritten);
        // whole() may store its extra packets a second time here. The comparison still holds,
        // since the file depends on their content and not on where they are kept in memory.
        EXPECT_EQ(Mp4Boxes(path).bytes(), plain_bytes(c.whole()));
        EXPECT_EQ(done->bytes, fs::file_size(path));
    }
}

// Offsets: a clip staged narrow that outgrows 32 bits is written anew; one
// staged wide near the limit stays wide even when it would fit narrow.
TEST_F(Mp4Staged, OffsetWidthIsKeptOnlyWhereTheClipStillFitsIt) {
    // A packet and its sample have the same length, because a length field of four bytes takes the
    // place of the start code.
    std::uint64_t sample_bytes = 0;
    for (const auto& e : video) sample_bytes += e.len;
    for (const auto& e : audio[0]) sample_bytes += e.len;
    {
        bool rewritten = false;
        // The headers in front of the samples are larger than the last sample, so the last offset
        // of the whole clip lies above the sum of the sample bytes.
        const mp4::Mp4Limits limits{.offset_limit = sample_bytes};  // the early part fits, the whole does not
        ASSERT_TRUE(staged_write(so_far(10 * kFrame), clip(), rewritten, limits));
        EXPECT_TRUE(rewritten);
        EXPECT_EQ(Mp4Boxes(path).bytes(), plain_bytes(clip(), limits));
        EXPECT_TRUE(Mp4Boxes(path).has("moov/trak#0/mdia/minf/stbl/co64"));
    }
    {
        bool rewritten = true;
        ASSERT_TRUE(staged_write(so_far(58 * kFrame), clip(), rewritten));
        // The first run with the usual limits just serves to learn where the media data begins in
        // the narrow form.
        const std::uint64_t data_at = Mp4Boxes(path).get("mdat").payload();
        // The whole clip's last offset fits, a quarter more would not.
        const mp4::Mp4Limits limits{.offset_limit = data_at + sample_bytes};
        // Staging has to choose the width before it knows the final size, so near the limit it
        // takes the wide form. finish() keeps that choice, since changing it would mean writing
        // the file anew.
        const auto done = staged_write(so_far(58 * kFrame), clip(), rewritten, limits);
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(rewritten);
        const Mp4Boxes f(path);
        EXPECT_TRUE(f.has("moov/trak#0/mdia/minf/stbl/co64"));
        EXPECT_TRUE(f.has("moov/trak#1/mdia/minf/stbl/co64"));
        EXPECT_EQ(f.get("mdat").header, 16u);
        EXPECT_EQ(f.get("mdat").end(), fs::file_size(path));
        expect_samples_in_place(f, video);
    }
}

TEST_F(Mp4Staged, FailuresCarryTheirTexts) {
    // Sound alone is not enough for a clip; the check comes before the file is created.
    auto r = mp4::stage_mp4_limited(path, clip_of({}, audio), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "keine Bilder im Puffer");
    EXPECT_FALSE(fs::exists(path));

    // The output is opened at staging, so a bad path shows there and not first at the finish.
    r = mp4::stage_mp4_limited(tmp / "no-such-folder" / "clip.part.mp4", so_far(10 * kFrame), {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();

    // A picture that changed between the two goes fails the finish.
    auto staged = mp4::stage_mp4_limited(path, so_far(10 * kFrame), {});
    ASSERT_TRUE(staged) << staged.error();
    ClipSource whole = clip();
    // The staged part was written through the ordinary reader. The growing one comes in at the
    // finish, where pictures are measured first and written afterwards.
    whole.reader = std::make_unique<Growing>(packets);
    const auto done = staged->finish(whole);
    ASSERT_FALSE(done);
    // Looks for a part of the text, so it does not matter which picture number is reported.
    EXPECT_NE(done.error().find("hat sich beim Schreiben geändert"), std::string::npos) << done.error();
}

}  // namespace
}  // namespace reelvane
