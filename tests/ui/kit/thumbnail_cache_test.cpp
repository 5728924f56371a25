// The thumbnail cache on a clock of its own: requests go to the loader
// thread once, replies become premultiplied textures, the sweep runs at
// most every 5 s and drops textures unused for 20 s, failed files stay
// failed until the cache is emptied.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/harness.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/thumbnail_cache.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;

const ThumbnailClock::time_point kT0{std::chrono::hours(10)};

class CountingTexture final : public OwnedTexture {
public:
    CountingTexture(std::atomic<int>& alive, int id) : alive_(alive), id_(id) { ++alive_; }
    ~CountingTexture() override { --alive_; }
    TextureRef ref() const override { return {reinterpret_cast<ImTextureID>(std::uintptr_t(id_)), 2, 1}; }

private:
    std::atomic<int>& alive_;
    int id_;
};

// Files named "bad..." do not decode; every other file is one 2 x 1 image.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    ThumbnailCacheTest() {
        cache = std::make_unique<ThumbnailCache>(
            [this](const TextureImage& image) -> std::unique_ptr<OwnedTexture> {
                std::lock_guard lock(mutex);
                uploads.emplace_back(image.rgba.begin(), image.rgba.end());
                return std::make_unique<CountingTexture>(alive, int(uploads.size()));
            },
            [this] { ++replies; }, kT0,
            [this](const std::string& path) -> std::optional<DecodedImage> {
                ++decodes;
                if (path.starts_with("bad")) return std::nullopt;
                return DecodedImage{2, 1, {255, 0, 0, 128, 10, 20, 30, 255}};
            });
    }

    // Asks for the path and waits for the loader's answer to arrive.
    std::optional<TextureRef> load(const std::string& path, ThumbnailClock::time_point now) {
        const int before = replies.load();
        EXPECT_FALSE(thumbnail_cache_get(*cache, path, now)) << "not loaded before it was asked for";
        EXPECT_TRUE(test::wait_until([&] { return replies.load() > before; }, 10s));
        return thumbnail_cache_get(*cache, path, now);
    }

    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> uploads;
    std::atomic<int> alive{0};
    std::atomic<int> replies{0};
    std::atomic<int> decodes{0};
    std::unique_ptr<ThumbnailCache> cache;
};

TEST_F(ThumbnailCacheTest, LoadsOnceAndUploadsPremultipliedPixels) {
    const auto tex = load("a.jpg", kT0);
    ASSERT_TRUE(tex);
    EXPECT_EQ(thumbnail_cache_get(*cache, "a.jpg", kT0 + 1s)->id, tex->id);
    EXPECT_EQ(decodes.load(), 1);
    ASSERT_EQ(uploads.size(), 1u);
    const Color half_red = from_rgba_unmultiplied(255, 0, 0, 128);
    EXPECT_EQ(uploads[0], (std::vector<std::uint8_t>{half_red.r, half_red.g, half_red.b, 128, 10, 20, 30, 255}));
}

TEST_F(ThumbnailCacheTest, SweepKeepsRecentTexturesAndFailedEntries) {
    ASSERT_TRUE(load("a.jpg", kT0));
    ASSERT_TRUE(load("b.jpg", kT0));
    EXPECT_FALSE(load("bad.jpg", kT0));
    ASSERT_TRUE(thumbnail_cache_get(*cache, "b.jpg", kT0 + 100ms));  // b last drawn at 0.1 s

    // 20 s after a's last use it goes; b at 19.9 s stays.
    thumbnail_cache_evict(*cache, kT0 + 20s);
    EXPECT_FALSE(cache->contains("a.jpg"));
    EXPECT_TRUE(cache->contains("b.jpg"));
    EXPECT_EQ(alive.load(), 1);

    // The next sweep waits more than 5 s: 5.0 s is not enough.
    thumbnail_cache_evict(*cache, kT0 + 25s);
    EXPECT_TRUE(cache->contains("b.jpg"));
    thumbnail_cache_evict(*cache, kT0 + 25s + 1ms);
    EXPECT_FALSE(cache->contains("b.jpg"));
    EXPECT_EQ(alive.load(), 0);

    // The failed file outlives every sweep and is never read again.
    EXPECT_TRUE(cache->contains("bad.jpg"));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(thumbnail_cache_get(*cache, "bad.jpg", kT0 + 60s + i * 10s));
    EXPECT_EQ(decodes.load(), 3);
}

TEST_F(ThumbnailCacheTest, EmptyingTheCacheMakesEveryFileLoadAgain) {
    ASSERT_TRUE(load("a.jpg", kT0));
    EXPECT_FALSE(load("bad.jpg", kT0));
    cache->clear();
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_EQ(alive.load(), 0) << "textures go with the entries";
    ASSERT_TRUE(load("a.jpg", kT0 + 1s));
    EXPECT_FALSE(load("bad.jpg", kT0 + 1s));
    EXPECT_EQ(decodes.load(), 4);
}

// The loader finishes the request in hand, then sees the closed channel and ends.
TEST(ThumbnailLoader, EndsAfterTheRequestInHandWhenTheCacheGoes) {
    std::atomic<bool> started{false}, finished{false};
    auto cache = std::make_unique<ThumbnailCache>(
        [](const TextureImage&) { return std::unique_ptr<OwnedTexture>(); }, [] {}, kT0,
        [&](const std::string&) -> std::optional<DecodedImage> {
            started = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
            return std::nullopt;
        });
    thumbnail_cache_get(*cache, "slow.jpg", kT0);
    ASSERT_TRUE(test::wait_until([&] { return started.load(); }, 10s));
    cache.reset();
    EXPECT_TRUE(finished.load());
}

TEST(ThumbnailLoader, AnswersInArrivalOrderAndStopsWhenSendersAreGone) {
    auto [request_tx, request_rx] = make_channel<std::string>();
    auto [reply_tx, reply_rx] = make_channel<ThumbnailReply>();
    for (const char* p : {"1.jpg", "bad.jpg", "3.jpg"}) request_tx.send(p);
    request_tx = Sender<std::string>();
    int repaints = 0;
    thumbnail_loader_loop(
        std::move(request_rx), std::move(reply_tx),
        [](const std::string& path) -> std::optional<DecodedImage> {
            if (path == "bad.jpg") return std::nullopt;
            return DecodedImage{1, 1, {1, 2, 3, 4}};
        },
        [&] { ++repaints; });
    auto replies = reply_rx.drain();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].first, "1.jpg");
    EXPECT_TRUE(replies[0].second);
    EXPECT_EQ(replies[1].first, "bad.jpg");
    EXPECT_FALSE(replies[1].second);
    EXPECT_EQ(replies[2].first, "3.jpg");
    EXPECT_EQ(repaints, 3);
}

}  // namespace
}  // namespace reelvane::ui
