// The replay ring: storage in RAM blocks and chunk files, trimming, clip
// selection and snapshot reads (also while the pusher goes on: TSan list).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/threads.hpp"
#include "recorder/replay_ring.hpp"
#include "recorder/ring_reader.hpp"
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

ReplayRing open_ring(Mode mode, const fs::path& dir, std::uint32_t seconds = 60, std::uint64_t id = 42) {
    auto ring = ring_open(dir, seconds, id);
    if (!ring) throw std::runtime_error(ring.error());
    if (mode == Mode::ram) ring->ram.emplace();
    return std::move(*ring);
}

void push_ok(ReplayRing& ring, std::uint8_t track, const EncodedPacket& p) {
    auto ok = ring_push(ring, track, p);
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

void expect_reads_back(RingReader& reader, const std::vector<RingEntry>& entries) {
    std::vector<std::uint8_t> out;
    for (const auto& e : entries) {
        auto ok = ring_reader_read(reader, e, out);
        ASSERT_TRUE(ok) << ok.error() << " at ts " << e.ts;
        ASSERT_EQ(out, expected_bytes(e)) << "ts " << e.ts << " track " << int(e.track);
    }
}

std::vector<RingEntry> all_entries(const ReplayRing& ring) { return {ring.entries.begin(), ring.entries.end()}; }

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
    auto ring = ring_open(dir, 36, 1700000000);
    ASSERT_TRUE(ring) << ring.error();
    EXPECT_FALSE(fs::exists(dir / "n_17_00000.pkt"));
    EXPECT_FALSE(fs::exists(dir / "n_99_123456.pkt"));
    EXPECT_TRUE(fs::exists(dir / "audio.log"));
    EXPECT_TRUE(fs::exists(dir / "n_1.pk"));
    EXPECT_EQ(ring->duration, 36 * kSecond);
    EXPECT_FALSE(ring->ram);

    test::write_text(tmp / "file", "x");
    EXPECT_FALSE(ring_open(tmp / "file" / "sub", 10, 1));  // a file stands where a folder must go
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
    auto ring = ring_open(tmp.path(), 10, 1700000123);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring_chunk_path(*ring, 0).filename(), "n_1700000123_00000.pkt");
    EXPECT_EQ(ring_chunk_path(*ring, 7).filename(), "n_1700000123_00007.pkt");
    EXPECT_EQ(ring_chunk_path(*ring, 123456).filename(), "n_1700000123_123456.pkt");
    EXPECT_EQ(ring_chunk_path(*ring, 7).parent_path(), tmp.path());
}

TEST_P(BothModes, SoundBeforeTheFirstPictureIsDropped) {
    auto ring = open_ring(GetParam(), dir);
    push_ok(ring, 1, make_packet(1, 0, true, 100));
    push_ok(ring, 2, make_packet(2, 0, true, 100));
    EXPECT_TRUE(ring.entries.empty());
    push_ok(ring, 0, make_packet(0, 10, false, 100));
    push_ok(ring, 1, make_packet(1, 20, true, 100));
    ASSERT_EQ(ring.entries.size(), 2u);
    EXPECT_EQ(ring.entries[1].track, 1);
}

TEST_P(BothModes, PacketsReadBackIdenticallyAcrossBlockBorders) {
    auto ring = open_ring(GetParam(), dir);
    // Sizes chosen so packets straddle 1-MiB block borders and one spans three blocks.
    const std::size_t sizes[] = {1000, kRamBlockBytes - 500, 2000, 2 * kRamBlockBytes + 10, 7, 300000, 1};
    std::int64_t ts = 0;
    for (auto s : sizes) {
        push_ok(ring, 0, make_packet(0, ts, ts == 0, s));
        push_ok(ring, 3, make_packet(3, ts, true, 333));
        ts += 166667;
    }
    auto sel = ring_select_clip(ring, 60, std::nullopt);
    ASSERT_TRUE(sel) << sel.error();
    auto reader = ring_snapshot(ring);
    expect_reads_back(reader, all_entries(ring));
    if (GetParam() == Mode::ram) {
        EXPECT_EQ(ring.ram->total_written, ring.entries.back().offset + 333);
        EXPECT_EQ(ring.ram->blocks.size(), ring.ram->total_written / kRamBlockBytes + 1);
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
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ts);
        push_ok(ring, 0, make_packet(0, s.ts, s.key, 500));
        push_ok(ring, 2, make_packet(2, s.ts + 1, true, 50));
        EXPECT_EQ(ring.entries[ring.entries.size() - 2].chunk, s.want_chunk);
        EXPECT_EQ(ring.entries.back().chunk, s.want_chunk);  // sound goes into the open chunk
    }
    ASSERT_TRUE(ring_select_clip(ring, 600, std::nullopt));  // flushes
    for (std::uint64_t n = 0; n <= 2; ++n) EXPECT_TRUE(fs::exists(ring_chunk_path(ring, n))) << n;
    EXPECT_EQ(fs::file_size(ring_chunk_path(ring, 0)), 3 * 550u);  // bytes back to back, no framing
    auto reader = ring_snapshot(ring);
    expect_reads_back(reader, all_entries(ring));
}

TEST(DiskRing, AgeTrimDeletesOldChunkFilesInOrder) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 15);
    push_stream(ring, 0, 40);
    // 40 s with chunks of 10 s and a 15-s window: the front lies in chunk 2.
    EXPECT_EQ(ring.entries.front().chunk, 2u);
    EXPECT_EQ(ring.first_live_chunk, 2u);
    EXPECT_FALSE(fs::exists(ring_chunk_path(ring, 0)));
    EXPECT_FALSE(fs::exists(ring_chunk_path(ring, 1)));
    EXPECT_TRUE(fs::exists(ring_chunk_path(ring, 2)));
    EXPECT_GE(ring.entries.front().ts, ring.newest_video_ts - 15 * kSecond);
}

TEST(RamRing, AgeTrimReleasesBlocksIntoAtMostFourSpares) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 2);
    push_stream(ring, 0, 30, 20000);  // ~ 0.8 MB a second
    const auto& ram = *ring.ram;
    EXPECT_LE(ram.spare.size(), kMaxSpareBlocks);
    EXPECT_GT(ram.first_block, 10u);
    EXPECT_LE(ram.blocks.size(), 4u);  // ~2 s of data plus the partial blocks at both ends
    EXPECT_FALSE(ring.ram_limit_hit);
    EXPECT_EQ(ram.first_block, ring.entries.front().offset / kRamBlockBytes);
    auto reader = ring_snapshot(ring);
    expect_reads_back(reader, all_entries(ring));
}

TEST(RamRing, CapDropsOldestThenStartsOnAKeyframe) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 600);
    ring.ram->cap = 3 * kRamBlockBytes;
    push_stream(ring, 0, 5, 30000);  // ~ 5 MB
    EXPECT_TRUE(ring.ram_limit_hit);
    const auto& front = ring.entries.front();
    EXPECT_EQ(front.track, 0);
    EXPECT_EQ(front.keyframe, 1);
    EXPECT_LE(ring.ram->total_written - front.offset, ring.ram->cap);
    EXPECT_LE(ring.ram->blocks.size(), 4u);
    auto reader = ring_snapshot(ring);
    expect_reads_back(reader, all_entries(ring));

    push_stream(ring, 5 * kSecond, 1, 100);  // small packets after the cap: the flag stays
    EXPECT_TRUE(ring.ram_limit_hit);
}

TEST(RingBufferedSeconds, FromOldestPictureToNewest) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 600);
    EXPECT_EQ(ring_buffered_seconds(ring), 0u);
    push_ok(ring, 0, make_packet(0, 3 * kSecond, true, 10));
    push_ok(ring, 1, make_packet(1, 2 * kSecond, true, 10));
    EXPECT_EQ(ring_buffered_seconds(ring), 0u);
    push_ok(ring, 0, make_packet(0, 5 * kSecond + 9999999, false, 10));
    EXPECT_EQ(ring_buffered_seconds(ring), 2u);  // 2.9999999 s, whole seconds
    ring.newest_video_ts = kSecond;  // newest older than the oldest picture
    EXPECT_EQ(ring_buffered_seconds(ring), 0u);
}

// Keyframes at 0, 1, 2 … 19 s (30 fps), one sound track, newest picture at 19.9667 s.
class SelectFromTwentySeconds : public ::testing::Test {
protected:
    void SetUp() override {
        ring = open_ring(Mode::ram, tmp.path(), 600);
        push_stream(ring, 0, 20);
    }
    test::TempDir tmp;
    ReplayRing ring;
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
        auto sel = ring_select_clip(ring, c.seconds, c.end);
        ASSERT_TRUE(sel) << sel.error();
        ASSERT_FALSE(sel->video.empty());
        EXPECT_EQ(sel->video.front().ts, c.want_first);
        EXPECT_EQ(sel->video.front().keyframe, 1);
        EXPECT_EQ(sel->video.back().ts, c.want_last);
        ASSERT_EQ(sel->audio.size(), 1u);
        EXPECT_EQ(sel->audio[0].front().ts, c.want_first);
        EXPECT_EQ(sel->audio[0].back().ts, c.want_last);
        for (const auto& e : sel->video) EXPECT_EQ(e.track, 0);
    }
}

TEST(RingSelect, NoKeyframeGivesAnEmptySelection) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path());
    push_ok(ring, 0, make_packet(0, 0, false, 100));
    push_ok(ring, 1, make_packet(1, 0, true, 100));
    auto sel = ring_select_clip(ring, 10, std::nullopt);
    ASSERT_TRUE(sel);
    EXPECT_TRUE(sel->video.empty());
    EXPECT_TRUE(sel->audio.empty());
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
    auto sel = ring_select_clip(ring, 10, std::nullopt);
    ASSERT_TRUE(sel);
    ASSERT_EQ(sel->audio.size(), 2u);
    EXPECT_EQ(sel->audio[0].front().track, 1);
    EXPECT_EQ(sel->audio[1].front().track, 3);
    EXPECT_EQ(sel->audio[1].size(), 9u);  // the last one lies after the newest picture
}

// Decode order of a stream with two B-pictures per P: the time stamps run
// ahead of decode order, and each B needs the P that follows it in decode order.
class BPicturesAtTheClipEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ring = open_ring(Mode::ram, tmp.path(), 600);
        const struct {
            int pts;
            bool key;
        } order[] = {{0, true}, {3, false}, {1, false}, {2, false}, {6, false}, {4, false}, {5, false},
                     {9, true}, {12, false}, {10, false}, {11, false}};
        for (const auto& f : order) push_ok(ring, 0, make_packet(0, f.pts * frame, f.key, 100));
    }
    static constexpr std::int64_t frame = kSecond / 30;
    test::TempDir tmp;
    ReplayRing ring;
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
        auto sel = ring_select_clip(ring, 60, c.end);
        ASSERT_TRUE(sel);
        std::vector<int> got;
        for (const auto& e : sel->video) got.push_back(static_cast<int>(e.ts / frame));
        EXPECT_EQ(got, c.want_pts);
    }
}

// An encoder restart (new size, new profile) mid-buffer: pictures before the
// new pair cannot be decoded with it.
class ParameterSetsChangeMidBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        ring = open_ring(Mode::ram, tmp.path(), 600);
        ring.log_path = tmp / "recorder.log";
        for (int s = 0; s < 20; ++s) {
            const std::uint8_t id = s < 12 ? 1 : 2;
            push_ok(ring, 0, make_keyframe_with_params(s * kSecond, id));
            push_ok(ring, 1, make_packet(1, s * kSecond, true, 50));
            push_ok(ring, 0, make_packet(0, s * kSecond + kSecond / 2, false, 100));
        }
    }
    test::TempDir tmp;
    ReplayRing ring;
};

TEST_F(ParameterSetsChangeMidBuffer, ClipStartsWhereTheCurrentPairBegan) {
    EXPECT_EQ(ring.sps.back(), 2);
    EXPECT_EQ(ring.params_since_ts, 12 * kSecond);

    auto sel = ring_select_clip(ring, 15, std::nullopt);
    ASSERT_TRUE(sel);
    ASSERT_FALSE(sel->video.empty());
    EXPECT_EQ(sel->video.front().ts, 12 * kSecond);
    EXPECT_EQ(sel->audio.at(0).front().ts, 12 * kSecond);
    EXPECT_NE(test::read_text(ring.log_path).find("Clip kürzer als eingestellt (7.5 von 15 s): SPS/PPS haben sich im Puffer geändert"),
              std::string::npos)
        << test::read_text(ring.log_path);

    // A window inside the new pair's span is untouched and notes nothing.
    fs::remove(ring.log_path);
    sel = ring_select_clip(ring, 5, std::nullopt);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->video.front().ts, 14 * kSecond);
    EXPECT_FALSE(fs::exists(ring.log_path));
}

TEST(RingSelect, RepeatedParameterSetsAreNoChange) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    for (int s = 0; s < 10; ++s) push_ok(ring, 0, make_keyframe_with_params(s * kSecond, 1));
    auto sel = ring_select_clip(ring, 60, std::nullopt);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->video.front().ts, 0);
}

TEST(RingSnapshot, HeldBlocksSurviveReleaseAndAreNeverReused) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::ram, tmp.path(), 1);
    push_stream(ring, 0, 2, 30000);
    auto reader = ring_snapshot(ring);
    const auto held = all_entries(ring);
    const std::uint64_t first_held = reader.first_block;

    // Ten more seconds: every held block leaves the ring, spares are reused.
    push_stream(ring, 2 * kSecond, 10, 30000);
    ASSERT_GT(ring.ram->first_block, first_held + reader.blocks.size());
    expect_reads_back(reader, held);

    // A fresh snapshot no longer reaches the old bytes.
    auto late = ring_snapshot(ring);
    std::vector<std::uint8_t> out;
    auto gone = ring_reader_read(late, held.front(), out);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Puffer-Stück schon weg");

    // Entries newer than the snapshot.
    const auto newest = ring.entries.back();
    auto missing = ring_reader_read(reader, newest, out);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Puffer-Stück fehlt");
    RingEntry past_end = newest;
    past_end.offset = ring.ram->total_written;  // inside the last block, beyond its bytes
    past_end.len = 10;
    auto short_read = ring_reader_read(late, past_end, out);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), "Puffer-Stück zu kurz");
}

TEST(DiskRing, SnapshotKeepsReadingChunksDeletedAfterIt) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    push_stream(ring, 0, 25);
    auto sel = ring_select_clip(ring, 600, std::nullopt);
    ASSERT_TRUE(sel);
    auto reader = ring_snapshot(ring);
    EXPECT_EQ(reader.chunks.size(), 3u);

    // The recording ages the chunks out while a long clip is still being written.
    for (std::uint64_t n = 0; n <= 2; ++n) fs::remove(ring_chunk_path(ring, n));
    expect_reads_back(reader, sel->video);
    expect_reads_back(reader, sel->audio.at(0));

    auto late = ring_snapshot(ring);
    std::vector<std::uint8_t> out;
    auto gone = ring_reader_read(late, sel->video.front(), out);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().find("os error 2"), std::string::npos) << gone.error();
}

TEST(DiskRing, CloseDeletesItsOwnChunksWhileAnEarlierSnapshotReadsOn) {
    test::TempDir tmp;
    auto ring = open_ring(Mode::disk, tmp.path(), 600);
    push_stream(ring, 0, 25);
    auto sel = ring_select_clip(ring, 600, std::nullopt);
    ASSERT_TRUE(sel);
    auto reader = ring_snapshot(ring);
    // Written after the open: another recording's chunk in the same folder.
    test::write_text(tmp / "n_7_00000.pkt", "other");
    test::write_text(tmp / "audio.log", "kept");

    ring_close(ring);
    for (std::uint64_t n = 0; n <= 2; ++n) EXPECT_FALSE(fs::exists(ring_chunk_path(ring, n))) << n;
    EXPECT_TRUE(fs::exists(tmp / "n_7_00000.pkt"));
    EXPECT_TRUE(fs::exists(tmp / "audio.log"));
    expect_reads_back(reader, sel->video);
    EXPECT_EQ(ring_buffered_seconds(ring), 0u);
    // Sound arriving after the close has no chunk to go into and is dropped.
    push_ok(ring, 1, make_packet(1, 30 * kSecond, true, 300));
    EXPECT_TRUE(ring.entries.empty());
    EXPECT_FALSE(fs::exists(ring_chunk_path(ring, 3)));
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
        failed = ring_push(ring, 0, make_packet(0, ts, pushed == 0, kFrame));
        if (failed) failed = ring_push(ring, 1, make_packet(1, ts, true, 100));
    }
    ASSERT_FALSE(failed) << "the file size limit never hit";
    lift_limit();

    // Everything the index still holds lies inside the file.
    const auto file_size = fs::file_size(ring_chunk_path(ring, 0));
    for (const auto& e : ring.entries) EXPECT_LE(e.offset + e.len, file_size) << e.ts;
    ASSERT_FALSE(ring.entries.empty());

    // Recording goes on: sound and pictures are dropped until a keyframe opens a new chunk.
    push_ok(ring, 1, make_packet(1, ts, true, 100));
    push_ok(ring, 0, make_packet(0, ts, false, 5000));
    const auto held = ring.entries.size();
    EXPECT_EQ(ring.entries.back().chunk, 0u);
    ts += step;
    push_ok(ring, 0, make_packet(0, ts, true, 5000));
    EXPECT_EQ(ring.entries.size(), held + 1);
    EXPECT_EQ(ring.entries.back().chunk, 1u);
    for (int i = 1; i < 5; ++i) {
        push_ok(ring, 0, make_packet(0, ts + i * step, false, 5000));
        push_ok(ring, 1, make_packet(1, ts + i * step, true, 100));
    }

    auto sel = ring_select_clip(ring, 600, std::nullopt);
    ASSERT_TRUE(sel) << sel.error();
    auto reader = ring_snapshot(ring);
    expect_reads_back(reader, sel->video);
    expect_reads_back(reader, sel->audio.at(0));
    // The pictures before the gap form an unbroken run from the first keyframe.
    for (std::size_t i = 1; i < sel->video.size(); ++i) {
        if (sel->video[i].chunk == 0) {
            EXPECT_EQ(sel->video[i].ts, sel->video[i - 1].ts + step);
        }
    }
}

TEST(PushPacketsToRing, CountsEveryPacketAndStopsAtTheFirstFailure) {
    test::TempDir tmp;
    SharedRing shared{.ring = open_ring(Mode::disk, tmp / "ring", 600)};
    std::vector<EncodedPacket> packets;
    for (int i = 0; i < 5; ++i) packets.push_back(make_packet(0, i * kSecond, i == 0, 100 + i));
    std::uint64_t bytes = 7;
    ASSERT_TRUE(push_packets_to_ring(shared, packets, bytes));
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(bytes, 7u + 100 + 101 + 102 + 103 + 104);
    EXPECT_EQ(shared.ring.entries.size(), 5u);

    // The next keyframe 10 s later needs a new chunk file, and its folder is gone.
    fs::remove_all(tmp / "ring");
    packets.push_back(make_packet(0, 20 * kSecond, true, 10));
    packets.push_back(make_packet(0, 21 * kSecond, false, 20));
    auto failed = push_packets_to_ring(shared, packets, bytes);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(bytes, 7u + 510 + 10);  // the discarded packet is not counted
}

// The save path: select and snapshot under the lock, read outside it while
// the pusher goes on and the ring releases (RAM) or deletes (disk) old data.
TEST_P(BothModes, ReadsOutsideTheLockWhilePushing) {
    SharedRing shared{.ring = open_ring(GetParam(), dir, 3)};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> pushed_until{0};
    std::thread pusher;
    struct StopAndJoin {
        std::atomic<bool>& stop;
        std::thread& t;
        ~StopAndJoin() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } guard{stop, pusher};
    pusher = start_thread("tw-video", [&] {
        const std::int64_t frame = kSecond / 60;
        for (int i = 0; !stop && i < 6000; ++i) {
            std::lock_guard lock(shared.mutex);
            const std::int64_t ts = i * frame;
            if (!ring_push(shared.ring, 0, make_packet(0, ts, i % 60 == 0, i % 60 == 0 ? 60000 : 15000))) return;
            if (!ring_push(shared.ring, 1, make_packet(1, ts, true, 400))) return;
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
        ClipSelection sel;
        RingReader reader;
        {
            std::lock_guard lock(shared.mutex);
            auto s = ring_select_clip(shared.ring, 2, std::nullopt);
            ASSERT_TRUE(s) << s.error();
            sel = std::move(*s);
            reader = ring_snapshot(shared.ring);
        }
        ASSERT_FALSE(sel.video.empty());
        for (const auto& e : sel.video) {
            ASSERT_TRUE(ring_reader_read(reader, e, out));
            ASSERT_EQ(out, expected_bytes(e));
        }
        for (const auto& e : sel.audio.at(0)) {
            ASSERT_TRUE(ring_reader_read(reader, e, out));
            ASSERT_EQ(out, expected_bytes(e));
        }
        ++clips;
    }
}

}  // namespace
}  // namespace reelvane
