/*
 * Loads thumbnails on a background thread and turns them into textures on the thread that draws. A
 * lookup first collects finished replies, then evicts, then answers from the map or sends the path
 * to the loader. Pixels cross between the threads only through the two channels, so the map and
 * the textures need no lock.
 */
#include "ui/kit/thumbnail_cache.hpp"

#include "base/threads.hpp"
#include "ui/kit/color.hpp"

namespace reelvane::ui {

using namespace std::chrono_literals;

ThumbnailDecoder default_thumbnail_decoder() {
    return [](const std::string& path) -> std::optional<DecodedImage> {
        auto image = decode_image_file_scaled(path, kThumbnailMaxSide);
        if (!image) return std::nullopt;
        return std::move(*image);
    };
}

void thumbnail_loader_loop(Receiver<std::string> requests, Sender<ThumbnailReply> replies,
                           const ThumbnailDecoder& decode, const std::function<void()>& repaint) {
    while (auto path = requests.recv()) {
        auto image = decode(*path);
        (void)replies.try_send({std::move(*path), std::move(image)});
        if (repaint) repaint();
    }
}

ThumbnailCache::ThumbnailCache(TextureMaker make_texture, std::function<void()> repaint, ThumbnailClock::time_point now,
                               ThumbnailDecoder decode)
    : make_texture_(std::move(make_texture)), last_sweep_(now) {
    auto [request_tx, request_rx] = make_channel<std::string>();
    auto [reply_tx, reply_rx] = make_channel<ThumbnailReply>();
    requests_ = std::move(request_tx);
    replies_ = std::move(reply_rx);
    // The thread owns its channel ends and both callbacks and holds no pointer to the cache.
    loader_ = start_thread("vorschau", [rx = std::make_shared<Receiver<std::string>>(std::move(request_rx)),
                                        tx = std::move(reply_tx), decode = std::move(decode),
                                        repaint = std::move(repaint)]() mutable {
        thumbnail_loader_loop(std::move(*rx), std::move(tx), decode, repaint);
    });
}

ThumbnailCache::~ThumbnailCache() {
    // Dropping the only sender ends the loader's wait for requests; joining before that would
    // block forever.
    requests_ = Sender<std::string>();
    if (loader_.joinable()) loader_.join();
}

std::optional<TextureRef> thumbnail_cache_get(ThumbnailCache& cache, const std::string& path,
                                              ThumbnailClock::time_point now) {
    for (auto& [file, image] : cache.replies_.drain()) {
        std::unique_ptr<OwnedTexture> texture;
        if (image && cache.make_texture_) {
            premultiply_rgba_linear(image->rgba);
            texture = cache.make_texture_(
                {static_cast<int>(image->width), static_cast<int>(image->height), image->rgba});
        }
        // A failed decode is stored too, with a null texture. The age counts from arrival, so a
        // slow decode is not evicted at once.
        cache.entries_.insert_or_assign(std::move(file), ThumbnailCache::Entry{std::move(texture), now});
    }
    thumbnail_cache_evict(cache, now);
    if (auto it = cache.entries_.find(path); it != cache.entries_.end()) {
        it->second.last_used = now;
        if (!it->second.texture) return std::nullopt;
        return it->second.texture->ref();
    }
    // The entry goes in before the reply exists, so the following frames find it and do not
    // request the file again.
    cache.entries_.emplace(path, ThumbnailCache::Entry{nullptr, now});
    (void)cache.requests_.try_send(path);
    return std::nullopt;
}

void thumbnail_cache_evict(ThumbnailCache& cache, ThumbnailClock::time_point now) {
    if (now - cache.last_sweep_ <= 5s) return;
    cache.last_sweep_ = now;
    std::erase_if(cache.entries_, [now](const auto& item) {
        const auto& entry = item.second;
        // Whole seconds are compared: 19.9 s counts as 19 and stays, 20.0 s goes. Entries without
        // a texture stay, which keeps pending requests from being repeated.
        return entry.texture && std::chrono::floor<std::chrono::seconds>(now - entry.last_used) > 19s;
    });
}

}  // namespace reelvane::ui
