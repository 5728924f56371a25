#pragma once
// The clip thumbnails as textures: decoded on the thread "vorschau" so the
// window never waits for a disk read, kept by file path and forgotten when
// not drawn for 20 seconds. A file that could not be decoded keeps its empty
// entry, so it is not read again until the cache is emptied (window hidden).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/channel.hpp"
#include "ui/kit/images.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

using ThumbnailClock = std::chrono::steady_clock;

// The loader's decoder: the file at most 640 px on its longer side, or none.
using ThumbnailDecoder = std::function<std::optional<DecodedImage>(const std::string& path)>;
ThumbnailDecoder default_thumbnail_decoder();

using ThumbnailReply = std::pair<std::string, std::optional<DecodedImage>>;

// Body of "vorschau": one request at a time in arrival order, one reply
// each, then a repaint request; returns once every request sender is gone.
void thumbnail_loader_loop(Receiver<std::string> requests, Sender<ThumbnailReply> replies,
                           const ThumbnailDecoder& decode, const std::function<void()>& repaint);

class ThumbnailCache {
public:
    // Starts the loader thread. make_texture takes premultiplied pixels.
    ThumbnailCache(TextureMaker make_texture, std::function<void()> repaint, ThumbnailClock::time_point now,
                   ThumbnailDecoder decode = default_thumbnail_decoder());
    // Closes the request channel and joins the loader after the request in hand.
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    std::size_t size() const { return entries_.size(); }
    bool contains(const std::string& path) const { return entries_.count(path) != 0; }
    // Drops every entry with its texture (the window is hidden).
    void clear() { entries_.clear(); }

private:
    friend std::optional<TextureRef> thumbnail_cache_get(ThumbnailCache&, const std::string&, ThumbnailClock::time_point);
    friend void thumbnail_cache_evict(ThumbnailCache&, ThumbnailClock::time_point);

    struct Entry {
        std::unique_ptr<OwnedTexture> texture;  // null: requested and not answered, or undecodable
        ThumbnailClock::time_point last_used;
    };

    TextureMaker make_texture_;
    Sender<std::string> requests_;
    Receiver<ThumbnailReply> replies_;
    std::thread loader_;
    ThumbnailClock::time_point last_sweep_;
    std::map<std::string, Entry, std::less<>> entries_;  // UI thread only
};

// The texture of the file when it is loaded; else none, and the file is
// requested unless it already was.
std::optional<TextureRef> thumbnail_cache_get(ThumbnailCache& cache, const std::string& path, ThumbnailClock::time_point now);
// At most once per 5 s: drops loaded entries unused for 20 s or more.
void thumbnail_cache_evict(ThumbnailCache& cache, ThumbnailClock::time_point now);

}  // namespace reelvane::ui
