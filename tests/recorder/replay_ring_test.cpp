// The replay ring: storage in RAM blocks and chunk files, trimming, clip
// selection and snapshot reads (also while the pusher goes on: TSan list).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <numeric>
#include <thread>

#include "base/threads.hpp"
#include "recorder/replay_ring.hpp"
#include "support/temp_dir.hpp"
#include "ring_fixtures.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using test::expected_bytes;
using test::kMs;
using test::kSecond;
using test::make_keyframe_with_params;
using test::make_packet;

enum class Mode { ram, disk };
const char* mode_name(Mode m) { return m == Mode::ram ? "ram" : "disk"; }

RingOptions options(Mode mode, const fs::path& dir, std::uint32_t seconds = 60, std::uint64_t id = 42) {
    return {.dir = dir, .seconds = seconds, .recording_id = id, .storage = mode == Mode::ram ? RingStorage::ram : RingStorage::disk};
}

ReplayRing open_ring(RingOptions o) {
    auto ring = ReplayRing::open(std::move(o));
    if (!ring) throw std::runtime_error(ring.error());
    return std::move(*ring);
}

ReplayRing open_ring(Mode mode, const fs::path& dir, std::uint32_t seconds = 60, std::uint64_t id = 42) {
    return open_ring(options(mode, dir, seconds, id));
}

void push_ok(ReplayRing& ring, std::uint8_t track, const EncodedPacket& p) {
    auto ok = ring.push(track, p);
    ASSERT_TRUE(ok) << ok.error();
}

// 30 fps video with a keyframe every second, one sound track, for `seconds`.
void push_stream(ReplayRing& ring, std::int64_t from, int seconds, std::size_t frame_bytes = 1000) {
    for (int i = 0; i < seconds * 30; ++i) {
        const std::int64_t ts = from + i * kSecond / 30;
        push_ok(ring, 0, make_packet(0, ts, i % 30 == 0, i % 30 == 0 ? frame_bytes * 4 : frame_bytes));
        push_ok(ring, 1, make_packet(1, ts, true, 300));
    }
}

RingSnapshot take(ReplayRing& ring, std::uint32_t seconds = 600, std::optional<std::int64_t> end = std::nullopt) {
    auto s = ring.snapshot(seconds, end);
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

// Every packet of a clip, pictures first.
std::vector<RingEntry> entries_of(const ClipSelection& sel) {
    std::vector<RingEntry> all = sel.video;
    for (const auto& track : sel.audio) all.insert(all.end(), track.begin(), track.end());
    return all;
}

std::uint64_t bytes_of(const std::vector<RingEntry>& entries) {
    return std::accumulate(entries.begin(), entries.end(), std::uint64_t{0},
                           [](std::uint64_t n, const RingEntry& e) { return n + e.len; });
}

void expect_reads_back(PacketReader& reader, const std::vector<RingEntry>& entries) {
    std::vector<std::uint8_t> out;
    for (const auto& e : entries) {
        auto ok = reader.read(e, out);
        ASSERT_TRUE(ok) << ok.error() << " at ts " << e.ts;
        ASSERT_EQ(out, expected_bytes(e)) << "ts " << e.ts << " track " << int(e.track);
    }
}

class BothModes : public ::testing::TestWithParam<Mode> {
protected:
    test::TempDir tmp;
    fs::path dir = tmp / "buffer" / "native";
};
INSTANTIATE_TEST_SUITE_P(Ring, BothModes, ::testing::Values(Mode::ram, Mode::disk),
                         [](const auto& info) { return std::string(mode_name(info.param)); });

TEST(RingOpen, CreatesFolderAndDeletesOnlyLeftoverChunkFiles) {
    test::TempDir tmp;
    const fs::path dir = tmp / "a" / "b";
    test::write_text(dir / "n_17_00000.pkt", "old");
    test::write_text(dir / "n_99_123456.pkt", "other recording");
    test::write_text(dir / "audio.log", "kept");
    test::write_text(dir / "n_1.pk", "kept");
    auto ring = ReplayRing::open({.dir = dir, .seconds = 36, .recording_id = 1700000000});
    ASSERT_TRUE(ring) << ring.error();
    EXPECT_FALSE(fs::exists(dir / "n_17_00000.pkt"));
    EXPECT_FALSE(fs::exists(dir / "n_99_123456.pkt"));
    EXPECT_TRUE(fs::exists(dir / "audio.log"));
    EXPECT_TRUE(fs::exists(dir / "n_1.pk"));

    // Disk mode by default, keeping 36 s: a picture 36 s old stays, one older
    // goes, and with it its chunk file.
    push_ok(*ring, 0, make_packet(0, 0, true, 10));
    push_ok(*ring, 0, make_packet(0, 36 * kSecond, true, 10));
    EXPECT_EQ(ring->stats().packets, 2u);
    push_ok(*ring, 0, make_packet(0, 36 * kSecond + 1, false, 10));
    EXPECT_EQ(ring->stats().packets, 2u);
    (void)take(*ring);
    EXPECT_FALSE(fs::exists(ring->chunk_path(0)));
    EXPECT_EQ(fs::file_size(ring->chunk_path(1)), 20u);

    test::write_text(tmp / "file", "x");
    EXPECT_FALSE(ReplayRing::open({.dir = tmp / "file" / "sub", .seconds = 10}));  // a file stands where a folder must go
}

TEST(RemoveChunkFiles, OnlyPlainChunkFilesGo) {
    test::TempDir tmp;
    const fs::path dir = tmp / "native";
    test::write_text(dir / "n_17_00000.pkt", "old");
    test::write_text(dir / "n_99_123456.pkt", "other recording");
    test::write_text(dir / "audio.log", "kept");
    test::write_text(dir / "n_1.pk", "kept");
    fs::create_directories(dir / "n_folder.pkt" / "inside");
    test::write_text(tmp / "elsewhere.pkt", "not in the folder");
    fs::create_symlink(tmp / "elsewhere.pkt", dir / "n_link_00000.pkt");

    ASSERT_TRUE(remove_chunk_files(dir));
    EXPECT_FALSE(fs::exists(dir / "n_17_00000.pkt"));
    EXPECT_FALSE(fs::exists(dir / "n_99_123456.pkt"));
    EXPECT_TRUE(fs::exists(dir / "audio.log"));
    EXPECT_TRUE(fs::exists(dir / "n_1.pk"));
    EXPECT_TRUE(fs::exists(dir / "n_folder.pkt" / "inside"));
    EXPECT_TRUE(fs::is_symlink(dir / "n_link_00000.pkt"));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere.pkt"));

    EXPECT_TRUE(remove_chunk_files(tmp / "missing")) << "no folder, nothing left behind";
    EXPECT_FALSE(remove_chunk_files(tmp / "elsewhere.pkt")) << "a file where the folder should be";
}

TEST(RingOpen, ChunkFileNames) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 10, 1700000123);
    EXPECT_EQ(ring.chunk_path(0).filename(), "n_1700000123_00000.pkt");
    EXPECT_EQ(ring.chunk_path(7).filename(), "n_1700000123_00007.pkt");
    EXPECT_EQ(ring.chunk_path(123456).filename(), "n_1700000123_123456.pkt");
    EXPECT_EQ(ring.chunk_path(7).parent_path(), tmp.path());
}

TEST_P(BothModes, SoundBeforeTheFirstPictureIsDropped) {
    auto ring = open_ring(GetParam(), dir);
    push_ok(ring, 1, make_packet(1, 0, true, 100));
    push_ok(ring, 2, make_packet(2, 0, true, 100));
    EXPECT_EQ(ring.stats().packets, 0u);
    push_ok(ring, 0, make_packet(0, 10, false, 100));
    push_ok(ring, 1, make_packet(1, 20, true, 100));
    EXPECT_EQ(ring.stats().packets, 2u);
    EXPECT_EQ(ring.stats().video_packets, 1u);
}

TEST_P(BothModes, PacketsReadBackIdenticallyAcrossBlockBorders) {
    auto ring = open_ring(GetParam(), dir);
    // Sizes chosen so packets straddle 1-MiB block borders and one spans three blocks.
    const std::size_t sizes[] = {1000, kRamBlockBytes - 500, 2000, 2 * kRamBlockBytes + 10, 7, 300000, 1};
    std::int64_t ts = 0;
    std::uint64_t total = 0;
    for (auto s : sizes) {
        push_ok(ring, 0, make_packet(0, ts, ts == 0, s));
        push_ok(ring, 3, make_packet(3, ts, true, 333));
        total += s + 333;
        ts += 166667;
    }
    auto snap = take(ring, 60);
    const auto all = entries_of(snap.clip.packets);
    EXPECT_EQ(all.size(), 2 * std::size(sizes));
    expect_reads_back(*snap.clip.reader, all);
    const RingStats st = ring.stats();
    EXPECT_EQ(st.bytes, total);
    if (GetParam() == Mode::ram) {
        EXPECT_EQ(st.blocks, total / kRamBlockBytes + 1);
    }
}

TEST(DiskRing, NewChunkOnlyOnKeyframeTenSecondsAfterChunkStart) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    const struct {
        std::int64_t ts;
        bool key;
        std::uint64_t want_chunk;
    } steps[] = {
        {5 * kSecond, false, 0},              // the first picture opens chunk 0 even without a keyframe
        {5 * kSecond + 99999999, true, 0},    // 9.9999999 s after the chunk start
        {15 * kSecond, false, 0},             // 10 s, but no keyframe
        {15 * kSecond, true, 1},
        {20 * kSecond, true, 1},
        {25 * kSecond + 1, true, 2},
    };
    std::uint64_t want_size[3] = {};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ts);
        push_ok(ring, 0, make_packet(0, s.ts, s.key, 500));
        push_ok(ring, 2, make_packet(2, s.ts + 1, true, 50));
        // The picture and the sound after it, back to back without framing, in one chunk file.
        want_size[s.want_chunk] += 550;
        (void)take(ring);  // flushes
        for (std::uint64_t n = 0; n < 3; ++n) {
            const fs::path chunk = ring.chunk_path(n);
            EXPECT_EQ(fs::exists(chunk) ? fs::file_size(chunk) : 0, want_size[n]) << "chunk " << n;
        }
    }
    auto snap = take(ring);
    EXPECT_EQ(snap.clip.packets.video.back().chunk, 2u);
    expect_reads_back(*snap.clip.reader, entries_of(snap.clip.packets));
}

TEST(DiskRing, AgeTrimDeletesOldChunkFilesInOrder) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 15);
    push_stream(ring, 0, 40);
    // 40 s with chunks of 10 s and a 15-s window: the oldest picture lies in chunk 2.
    EXPECT_FALSE(fs::exists(ring.chunk_path(0)));
    EXPECT_FALSE(fs::exists(ring.chunk_path(1)));
    EXPECT_TRUE(fs::exists(ring.chunk_path(2)));
    const auto snap = take(ring);
    EXPECT_EQ(snap.clip.packets.video.front().chunk, 2u);
    EXPECT_GE(snap.clip.packets.video.front().ts, ring.newest_video_ts() - 15 * kSecond);
    EXPECT_EQ(ring.buffered_seconds(), 15u);
}

TEST(RamRing, AgeTrimReleasesBlocksIntoAtMostFourSpares) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 2);
    push_stream(ring, 0, 30, 20000);  // ~ 0.8 MB a second
    const RingStats st = ring.stats();
    EXPECT_LE(st.spare_blocks, kMaxSpareBlocks);
    EXPECT_GT(st.released_blocks, 10u);
    EXPECT_LE(st.blocks, 4u);  // ~2 s of data plus the partial blocks at both ends
    // No block is held that lies wholly before the oldest packet or after the newest.
    EXPECT_LT(st.blocks * kRamBlockBytes, st.bytes + 2 * kRamBlockBytes);
    auto snap = take(ring);
    EXPECT_FALSE(snap.ram_limit_hit);
    expect_reads_back(*snap.clip.reader, entries_of(snap.clip.packets));
}

TEST(RamRing, CapDropsOldestThenStartsOnAKeyframe) {
    test::TempDir tmp;
    auto o = options(Mode::ram, tmp.path(), 600);
    o.ram_cap = 3 * kRamBlockBytes;
    auto ring = open_ring(o);
    push_stream(ring, 0, 5, 30000);  // ~ 5 MB
    const RingStats st = ring.stats();
    EXPECT_LE(st.bytes, o.ram_cap);
    EXPECT_LE(st.blocks, 4u);
    auto snap = take(ring);
    EXPECT_TRUE(snap.ram_limit_hit);
    // The oldest packet is the keyframe the whole buffer's clip starts on.
    const auto all = entries_of(snap.clip.packets);
    EXPECT_EQ(all.size(), st.packets);
    EXPECT_EQ(bytes_of(all), st.bytes);
    expect_reads_back(*snap.clip.reader, all);

    push_stream(ring, 5 * kSecond, 1, 100);  // small packets after the cap: the flag stays
    EXPECT_TRUE(take(ring).ram_limit_hit);
}

TEST(RingBufferedSeconds, FromOldestPictureToNewest) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 600);
    EXPECT_EQ(ring.buffered_seconds(), 0u);
    push_ok(ring, 0, make_packet(0, 3 * kSecond, true, 10));
    push_ok(ring, 1, make_packet(1, 2 * kSecond, true, 10));
    EXPECT_EQ(ring.buffered_seconds(), 0u);
    push_ok(ring, 0, make_packet(0, 5 * kSecond + 9999999, false, 10));
    EXPECT_EQ(ring.buffered_seconds(), 2u);  // 2.9999999 s, whole seconds
    push_ok(ring, 0, make_packet(0, kSecond, false, 10));  // a late picture stamped earlier
    EXPECT_EQ(ring.buffered_seconds(), 2u);
}

// Keyframes at 0, 1, 2 … 19 s (30 fps), one sound track, newest picture at 19.9667 s.
class SelectFromTwentySeconds : public ::testing::Test {
protected:
    void SetUp() override { push_stream(ring, 0, 20); }
    test::TempDir tmp;
    ReplayRing ring = open_ring(Mode::ram, tmp.path(), 600);
};

TEST_F(SelectFromTwentySeconds, WindowStartsOnTheKeyframeAtOrBeforeItsStart) {
    const std::int64_t newest = 19 * kSecond + 29 * kSecond / 30;
    const struct {
        const char* name;
        std::uint32_t seconds;
        std::optional<std::int64_t> end;
        std::int64_t want_first, want_last;
    } cases[] = {
        {"last 5 s", 5, std::nullopt, 14 * kSecond, newest},
        {"more than buffered: oldest keyframe", 60, std::nullopt, 0, newest},
        {"ending at 10.5 s", 3, 10 * kSecond + 5 * kSecond / 10, 7 * kSecond, 10 * kSecond + 15 * kSecond / 30},
        {"end past the newest picture is clamped", 2, 99 * kSecond, 17 * kSecond, newest},
        {"start exactly on a keyframe", 4, 12 * kSecond, 8 * kSecond, 12 * kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snap = take(ring, c.seconds, c.end);
        const auto& sel = snap.clip.packets;
        ASSERT_FALSE(sel.video.empty());
        EXPECT_EQ(sel.video.front().ts, c.want_first);
        EXPECT_EQ(sel.video.front().keyframe, 1);
        EXPECT_EQ(sel.video.back().ts, c.want_last);
        ASSERT_EQ(sel.audio.size(), 1u);
        EXPECT_EQ(sel.audio[0].front().ts, c.want_first);
        EXPECT_EQ(sel.audio[0].back().ts, c.want_last);
        for (const auto& e : sel.video) EXPECT_EQ(e.track, 0);
    }
}

// What is in so far of a clip whose key-press picture is still on its way
// starts where the whole clip will once that picture is in, not where a clip
// ending at the newest picture would.
TEST_F(SelectFromTwentySeconds, SoFarStartsWhereTheWholeClipWillOnceItsEndIsIn) {
    const std::int64_t newest = 19 * kSecond + 29 * kSecond / 30;
    const std::int64_t end = 20 * kSecond + kSecond / 10;
    auto so_far = ring.snapshot(2, end, ClipPart::so_far);
    ASSERT_TRUE(so_far) << so_far.error();
    const auto& early = so_far->clip.packets;
    ASSERT_FALSE(early.video.empty());
    EXPECT_EQ(early.video.front().ts, 18 * kSecond);
    EXPECT_EQ(early.video.back().ts, newest);
    EXPECT_EQ(early.audio.at(0).front().ts, 18 * kSecond);
    EXPECT_EQ(take(ring, 2, end).clip.packets.video.front().ts, 17 * kSecond);  // clamped to the newest picture

    push_stream(ring, 20 * kSecond, 1);
    const auto whole = take(ring, 2, end);
    EXPECT_EQ(whole.clip.packets.video.front().ts, 18 * kSecond);
    EXPECT_TRUE(std::equal(early.video.begin(), early.video.end(), whole.clip.packets.video.begin()));
    // Once the end is in, both parts are the same.
    auto again = ring.snapshot(2, end, ClipPart::so_far);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->clip.packets.video, whole.clip.packets.video);
    EXPECT_EQ(again->clip.packets.audio, whole.clip.packets.audio);
}

TEST(RingSelect, NoKeyframeGivesAnEmptySelection) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path());
    push_ok(ring, 0, make_packet(0, 0, false, 100));
    push_ok(ring, 1, make_packet(1, 0, true, 100));
    const auto snap = take(ring, 10);
    EXPECT_TRUE(snap.clip.packets.video.empty());
    EXPECT_TRUE(snap.clip.packets.audio.empty());
}

TEST(RingSelect, SoundListsOnlyForTracksWithPackets) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path());
    for (int i = 0; i < 10; ++i) {
        const std::int64_t ts = i * 100 * kMs;
        push_ok(ring, 0, make_packet(0, ts, i == 0, 100));
        push_ok(ring, 1, make_packet(1, ts, true, 20));
        push_ok(ring, 3, make_packet(3, ts + 5 * kMs, true, 30));
    }
    const auto snap = take(ring, 10);
    const auto& sel = snap.clip.packets;
    ASSERT_EQ(sel.audio.size(), 2u);
    EXPECT_EQ(sel.audio[0].front().track, 1);
    EXPECT_EQ(sel.audio[1].front().track, 3);
    EXPECT_EQ(sel.audio[1].size(), 9u);  // the last one lies after the newest picture
}

// Decode order of a stream with two B-pictures per P: the time stamps run
// ahead of decode order, and each B needs the P that follows it in decode order.
class BPicturesAtTheClipEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const struct {
            int pts;
            bool key;
        } order[] = {{0, true}, {3, false}, {1, false}, {2, false}, {6, false}, {4, false}, {5, false},
                     {9, true}, {12, false}, {10, false}, {11, false}};
        for (const auto& f : order) push_ok(ring, 0, make_packet(0, f.pts * frame, f.key, 100));
    }
    static constexpr std::int64_t frame = kSecond / 30;
    test::TempDir tmp;
    ReplayRing ring = open_ring(Mode::ram, tmp.path(), 600);
};

TEST_F(BPicturesAtTheClipEnd, KeepsTheReferenceThatAKeptPictureNeeds) {
    const struct {
        const char* name;
        std::int64_t end;
        std::vector<int> want_pts;  // decode order
    } cases[] = {
        // B4 refers to P6: P6 stays although it is shown after the end.
        {"end between 4 and 5", 4 * frame + frame / 2, {0, 3, 1, 2, 6, 4}},
        {"end on 2", 2 * frame, {0, 3, 1, 2}},
        {"end on 3: P3 precedes B1/B2 anyway", 3 * frame, {0, 3, 1, 2}},
        {"end before the next keyframe", 8 * frame, {0, 3, 1, 2, 6, 4, 5}},
        {"end on the next keyframe is cut before it", 9 * frame - 1, {0, 3, 1, 2, 6, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snap = take(ring, 60, c.end);
        std::vector<int> got;
        for (const auto& e : snap.clip.packets.video) got.push_back(static_cast<int>(e.ts / frame));
        EXPECT_EQ(got, c.want_pts);
    }
}

// An encoder restart (new size, new profile) mid-buffer: pictures before the
// new pair cannot be decoded with it.
class ParameterSetsChangeMidBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        auto o = options(Mode::ram, tmp.path(), 600);
        o.log_path = log_path;
        ring.emplace(open_ring(o));
        for (int s = 0; s < 20; ++s) {
            const std::uint8_t id = s < 12 ? 1 : 2;
            push_ok(*ring, 0, make_keyframe_with_params(s * kSecond, id));
            push_ok(*ring, 1, make_packet(1, s * kSecond, true, 50));
            push_ok(*ring, 0, make_packet(0, s * kSecond + kSecond / 2, false, 100));
        }
    }
    test::TempDir tmp;
    fs::path log_path = tmp / "recorder.log";
    std::optional<ReplayRing> ring;
};

TEST_F(ParameterSetsChangeMidBuffer, ClipStartsWhereTheCurrentPairBegan) {
    auto snap = take(*ring, 15);
    EXPECT_EQ(snap.clip.streams.sps.back(), 2);
    EXPECT_EQ(snap.clip.streams.pps.back(), 2);
    const auto& sel = snap.clip.packets;
    ASSERT_FALSE(sel.video.empty());
    EXPECT_EQ(sel.video.front().ts, 12 * kSecond);
    EXPECT_EQ(sel.audio.at(0).front().ts, 12 * kSecond);
    EXPECT_NE(test::read_text(log_path).find("Clip kürzer als eingestellt (7.5 von 15 s): SPS/PPS haben sich im Puffer geändert"),
              std::string::npos)
        << test::read_text(log_path);

    // A window inside the new pair's span is untouched and notes nothing.
    fs::remove(log_path);
    snap = take(*ring, 5);
    EXPECT_EQ(snap.clip.packets.video.front().ts, 14 * kSecond);
    EXPECT_FALSE(fs::exists(log_path));
}

TEST(RingSelect, RepeatedParameterSetsAreNoChange) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    for (int s = 0; s < 10; ++s) push_ok(ring, 0, make_keyframe_with_params(s * kSecond, 1));
    EXPECT_EQ(take(ring, 60).clip.packets.video.front().ts, 0);
}

TEST(RingSnapshot, HeldBlocksSurviveReleaseAndAreNeverReused) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 1);
    push_stream(ring, 0, 2, 30000);
    auto held_snap = take(ring, 60);
    const auto held = entries_of(held_snap.clip.packets);
    const RingStats at_snapshot = ring.stats();

    // Ten more seconds: every held block leaves the ring, spares are reused.
    push_stream(ring, 2 * kSecond, 10, 30000);
    ASSERT_GT(ring.stats().released_blocks, at_snapshot.released_blocks + at_snapshot.blocks);
    expect_reads_back(*held_snap.clip.reader, held);

    // A fresh snapshot no longer reaches the old bytes.
    auto late = take(ring, 60);
    std::vector<std::uint8_t> out;
    auto gone = late.clip.reader->read(held.front(), out);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Puffer-Stück schon weg");

    // Entries newer than the snapshot.
    const RingEntry newest = late.clip.packets.audio.at(0).back();  // the last packet pushed
    auto missing = held_snap.clip.reader->read(newest, out);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Puffer-Stück fehlt");
    RingEntry past_end = newest;
    past_end.offset = newest.offset + newest.len;  // inside the last block, beyond its bytes
    past_end.len = 10;
    auto short_read = late.clip.reader->read(past_end, out);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), "Puffer-Stück zu kurz");
}

TEST(DiskRing, SnapshotKeepsReadingChunksDeletedAfterIt) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    push_stream(ring, 0, 25);
    auto snap = take(ring);
    const auto& sel = snap.clip.packets;
    ASSERT_EQ(sel.video.back().chunk, 2u);

    // The recording ages the chunks out while a long clip is still being written.
    for (std::uint64_t n = 0; n <= 2; ++n) fs::remove(ring.chunk_path(n));
    expect_reads_back(*snap.clip.reader, sel.video);
    expect_reads_back(*snap.clip.reader, sel.audio.at(0));

    auto late = take(ring);
    std::vector<std::uint8_t> out;
    auto gone = late.clip.reader->read(sel.video.front(), out);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().find("os error 2"), std::string::npos) << gone.error();
}

TEST(DiskRing, CloseDeletesItsOwnChunksWhileAnEarlierSnapshotReadsOn) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    push_stream(ring, 0, 25);
    auto snap = take(ring);
    const auto& sel = snap.clip.packets;
    ASSERT_EQ(sel.video.back().chunk, 2u);
    // Written after the open: another recording's chunk in the same folder.
    test::write_text(tmp / "n_7_00000.pkt", "other");
    test::write_text(tmp / "audio.log", "kept");

    ring.close();
    for (std::uint64_t n = 0; n <= 2; ++n) EXPECT_FALSE(fs::exists(ring.chunk_path(n))) << n;
    EXPECT_TRUE(fs::exists(tmp / "n_7_00000.pkt"));
    EXPECT_TRUE(fs::exists(tmp / "audio.log"));
    expect_reads_back(*snap.clip.reader, sel.video);
    EXPECT_EQ(ring.buffered_seconds(), 0u);
    // Sound arriving after the close has no chunk to go into and is dropped.
    push_ok(ring, 1, make_packet(1, 30 * kSecond, true, 300));
    EXPECT_EQ(ring.stats().packets, 0u);
    EXPECT_FALSE(fs::exists(ring.chunk_path(3)));
}

// The chunk file system runs out of room mid-flush: the file keeps only a
// prefix of what the index describes.
class ChunkFileFullMidWrite : public ::testing::Test {
protected:
    void SetUp() override {
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    }
    void TearDown() override {
        lift_limit();
        std::signal(SIGXFSZ, old_handler);
    }
    void limit_file_size(rlim_t bytes) {
        rlimit l = old_limit;
        l.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
    }
    void lift_limit() { ::setrlimit(RLIMIT_FSIZE, &old_limit); }

    test::TempDir tmp;
    rlimit old_limit{};
    void (*old_handler)(int) = SIG_DFL;
};

TEST_F(ChunkFileFullMidWrite, DropsEntriesPastTheWrittenBytesAndResumesOnAKeyframe) {
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    constexpr std::size_t kFrame = 100000;
    limit_file_size(3 * kFrame + 5000);
    Status failed;
    std::int64_t ts = 0;
    const std::int64_t step = kSecond / 30;
    int pushed = 0;
    for (; pushed < 10 && failed; ++pushed, ts += step) {
        failed = ring.push(0, make_packet(0, ts, pushed == 0, kFrame));
        if (failed) failed = ring.push(1, make_packet(1, ts, true, 100));
    }
    ASSERT_FALSE(failed) << "the file size limit never hit";
    lift_limit();

    // Everything the index still holds lies inside the file.
    const auto file_size = fs::file_size(ring.chunk_path(0));
    {
        const auto snap = take(ring);
        const auto all = entries_of(snap.clip.packets);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.size(), ring.stats().packets);
        for (const auto& e : all) EXPECT_LE(e.offset + e.len, file_size) << e.ts;
    }

    // Recording goes on: sound and pictures are dropped until a keyframe opens a new chunk.
    const auto held = ring.stats().packets;
    push_ok(ring, 1, make_packet(1, ts, true, 100));
    push_ok(ring, 0, make_packet(0, ts, false, 5000));
    EXPECT_EQ(ring.stats().packets, held);
    ts += step;
    push_ok(ring, 0, make_packet(0, ts, true, 5000));
    EXPECT_EQ(ring.stats().packets, held + 1);
    EXPECT_EQ(take(ring).clip.packets.video.back().chunk, 1u);
    for (int i = 1; i < 5; ++i) {
        push_ok(ring, 0, make_packet(0, ts + i * step, false, 5000));
        push_ok(ring, 1, make_packet(1, ts + i * step, true, 100));
    }

    auto snap = take(ring);
    const auto& sel = snap.clip.packets;
    expect_reads_back(*snap.clip.reader, sel.video);
    expect_reads_back(*snap.clip.reader, sel.audio.at(0));
    // The pictures before the gap form an unbroken run from the first keyframe.
    for (std::size_t i = 1; i < sel.video.size(); ++i) {
        if (sel.video[i].chunk == 0) {
            EXPECT_EQ(sel.video[i].ts, sel.video[i - 1].ts + step);
        }
    }
}

TEST(PushPacketsToRing, CountsEveryPacketAndStopsAtTheFirstFailure) {
    test::TempDir tmp;
    SharedRing shared(open_ring(Mode::disk, tmp / "ring", 600));
    std::vector<EncodedPacket> packets;
    for (int i = 0; i < 5; ++i) packets.push_back(make_packet(0, i * kSecond, i == 0, 100 + i));
    std::uint64_t bytes = 7;
    ASSERT_TRUE(push_packets_to_ring(shared, packets, bytes));
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(bytes, 7u + 100 + 101 + 102 + 103 + 104);
    EXPECT_EQ(shared.stats().packets, 5u);

    // The next keyframe 10 s later needs a new chunk file, and its folder is gone.
    fs::remove_all(tmp / "ring");
    packets.push_back(make_packet(0, 20 * kSecond, true, 10));
    packets.push_back(make_packet(0, 21 * kSecond, false, 20));
    auto failed = push_packets_to_ring(shared, packets, bytes);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(bytes, 7u + 510 + 10);  // the discarded packet is not counted
}

TEST(SharedRingWait, ReturnsOnceThePictureOfTheMomentIsInOrAtTheDeadline) {
    test::TempDir tmp;
    SharedRing shared(open_ring(Mode::ram, tmp.path(), 60));
    const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(30); };
    const std::int64_t frame = kSecond / 60;
    EXPECT_FALSE(shared.wait_for_picture_at(0, soon()));  // an empty ring has no picture at all
    ASSERT_TRUE(shared.push(0, make_packet(0, kSecond, true, 10, frame)));
    const struct {
        const char* name;
        std::int64_t at;
        bool want;
    } cases[] = {
        {"the picture's own time", kSecond, true},
        {"inside the picture's time", kSecond + frame - 1, true},
        {"when the next picture is due", kSecond + frame, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shared.wait_for_picture_at(c.at, soon()), c.want);
    }
    ASSERT_TRUE(shared.push(1, make_packet(1, 5 * kSecond, true, 10)));
    EXPECT_FALSE(shared.wait_for_picture_at(2 * kSecond, soon())) << "sound is no picture";

    // A picture pushed by another thread wakes the waiter long before its deadline.
    std::jthread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)shared.push(0, make_packet(0, 2 * kSecond, false, 10, frame));
    });
    EXPECT_TRUE(shared.wait_for_picture_at(2 * kSecond, std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

// The save path: select and snapshot under the lock, read outside it while
// the pusher goes on and the ring releases (RAM) or deletes (disk) old data.
TEST_P(BothModes, ReadsOutsideTheLockWhilePushing) {
    SharedRing shared(open_ring(GetParam(), dir, 3));
    std::atomic<std::int64_t> pushed_until{0};
    std::jthread pusher = start_jthread("tw-video", [&](std::stop_token stop) {
        const std::int64_t frame = kSecond / 60;
        for (int i = 0; !stop.stop_requested() && i < 6000; ++i) {
            const std::int64_t ts = i * frame;
            if (!shared.push(0, make_packet(0, ts, i % 60 == 0, i % 60 == 0 ? 60000 : 15000))) return;
            if (!shared.push(1, make_packet(1, ts, true, 400))) return;
            pushed_until = ts;
        }
    });
    int clips = 0;
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (clips < 20) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        if (pushed_until < 2 * kSecond) {
            std::this_thread::yield();
            continue;
        }
        auto snap = shared.snapshot(2, std::nullopt);
        ASSERT_TRUE(snap) << snap.error();
        const auto& sel = snap->clip.packets;
        ASSERT_FALSE(sel.video.empty());
        for (const auto& e : sel.video) {
            ASSERT_TRUE(snap->clip.reader->read(e, out));
            ASSERT_EQ(out, expected_bytes(e));
        }
        for (const auto& e : sel.audio.at(0)) {
            ASSERT_TRUE(snap->clip.reader->read(e, out));
            ASSERT_EQ(out, expected_bytes(e));
        }
        ++clips;
    }
}

}  // namespace
}  // namespace reelvane
