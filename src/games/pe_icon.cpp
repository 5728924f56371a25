/*
 * Pulls an icon out of a Windows executable and turns it into RGBA pixels with straight alpha.
 * pe_file_icon opens the file as a ByteSource, pe_icon_image walks its resource tree through
 * PeImage, choose_icon_entry ranks the sizes offered, and decode_icon_image passes the bytes to
 * the PNG or the bitmap decoder. Offsets and sizes come from the file itself, so they are checked
 * against its length or a cap before bytes are read or pixels allocated. A failure ends in an
 * empty optional, except that an entry whose picture cannot be read gives way to the next best.
 */
#include "games/pe_icon.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
// Top bit of both fields of a tree entry: in the name field it marks a named entry, in the target
// a sub-directory. It must be cleared before the rest is used as an offset.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kMaxDirEntries = 4096;
// Room for the 6-byte group header and 1024 entries of 14 bytes, 14342 bytes in all; resource()
// refuses a larger group.
constexpr std::size_t kMaxGroupBytes = 6 + 14 * 1024;
constexpr std::size_t kMaxImageBytes = 8u << 20;
constexpr int kMaxSide = 1024;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// PNG stores its numbers big-endian, unlike the PE and bitmap structures read with u16 and u32.
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::optional<std::vector<std::uint8_t>> read_bytes(const ByteSource& src, std::uint64_t offset, std::size_t n) {
    // Subtracting after the first test keeps the sum of offset and n from overflowing. It also
    // runs before the buffer is allocated, so a forged length cannot ask for more memory than the
    // file has bytes.
    if (offset > src.size() || n > src.size() - offset) return std::nullopt;
    std::vector<std::uint8_t> out(n);
    if (!src.read(offset, out)) return std::nullopt;
    return out;
}

struct Section {
    std::uint32_t va = 0, virtual_size = 0, raw_size = 0, raw_offset = 0;
};

// The mapped image as far as resources need it.
class PeImage {
public:
    // Follows the headers in file order: DOS header, PE signature with the COFF header, optional
    // header, section table. Succeeds just when there is a resource directory to search; src must
    // outlive the result, which keeps a reference to it.
    static std::optional<PeImage> open(const ByteSource& src) {
        const auto dos = read_bytes(src, 0, 64);
        if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
        const std::uint32_t pe = u32(dos->data() + 0x3C);
        const auto coff = read_bytes(src, pe, 24);
        if (!coff || std::memcmp(coff->data(), "PE\0\0", 4) != 0) return std::nullopt;
        const std::uint16_t sections = u16(coff->data() + 6);
        const std::uint16_t opt_size = u16(coff->data() + 20);
        if (sections == 0 || sections > 96) return std::nullopt;
        const auto opt = read_bytes(src, std::uint64_t{pe} + 24, opt_size);
        if (!opt || opt_size < 2) return std::nullopt;
        const std::uint16_t magic = u16(opt->data());
        std::size_t count_at = 0, dirs_at = 0;
        // The data directories start 16 bytes later in a 64-bit image (PE32+, 0x20b) than in a
        // 32-bit one (PE32, 0x10b); the field counting them lies 4 bytes before them in both.
        if (magic == 0x10b) count_at = 92, dirs_at = 96;
        else if (magic == 0x20b) count_at = 108, dirs_at = 112;
        else return std::nullopt;
        constexpr std::size_t kResourceDir = 2;
        // The header must reach past the third directory, 96 + 8 * 3 = 120 bytes for PE32, and its
        // own count must include that directory.
        if (opt_size < dirs_at + 8 * (kResourceDir + 1) || u32(opt->data() + count_at) <= kResourceDir)
            return std::nullopt;
        PeImage img(src);
        img.rsrc_rva_ = u32(opt->data() + dirs_at + 8 * kResourceDir);
        img.rsrc_size_ = u32(opt->data() + dirs_at + 8 * kResourceDir + 4);
        if (img.rsrc_rva_ == 0 || img.rsrc_size_ < 16) return std::nullopt;
        // The section table follows the optional header directly, so its place depends on the size
        // the file states, not on a fixed one.
        const auto table = read_bytes(src, std::uint64_t{pe} + 24 + opt_size, std::size_t{sections} * 40);
        if (!table) return std::nullopt;
        for (std::size_t i = 0; i < sections; ++i) {
            const std::uint8_t* s = table->data() + i * 40;
            img.sections_.push_back({u32(s + 12), u32(s + 8), u32(s + 16), u32(s + 20)});
        }
        return img;
    }

    // Bytes at an RVA, only when they lie in a section's file data.
    std::optional<std::vector<std::uint8_t>> at_rva(std::uint32_t rva, std::size_t n) const {
        // Translates an address in the loaded image into a file offset. With a section at va
        // 0x3000 and raw_offset 0x1800, RVA 0x3010 is read from 0x1810.
        for (const auto& s : sections_) {
            const std::uint64_t span = std::max(s.virtual_size, s.raw_size);
            if (rva < s.va || rva - s.va >= span) continue;
            const std::uint64_t within = rva - s.va;
            // A section may be larger in memory than in the file. Bytes past raw_size have no file
            // data, so a range reaching there gives none instead of the bytes of whatever follows.
            if (within > s.raw_size || n > s.raw_size - within) return std::nullopt;
            return read_bytes(src_, std::uint64_t{s.raw_offset} + within, n);
        }
        return std::nullopt;
    }

    // Bytes at an offset inside the resource tree.
    std::optional<std::vector<std::uint8_t>> in_rsrc(std::uint32_t offset, std::size_t n) const {
        // Tree offsets count from the start of the resources, so they are held to that directory's
        // size before being turned into an RVA.
        if (offset > rsrc_size_ || n > rsrc_size_ - offset) return std::nullopt;
        return at_rva(rsrc_rva_ + offset, n);
    }

    struct Entry {
        bool named = false;
        std::uint32_t id = 0;
        std::uint32_t target = 0;  // with kHighBit: a sub-directory
    };

    std::optional<std::vector<Entry>> directory(std::uint32_t offset) const {
        const auto head = in_rsrc(offset, 16);
        if (!head) return std::nullopt;
        // The header counts named and numbered entries separately and they follow one another: 2
        // named and 3 numbered give 5 entries, 40 bytes.
        const std::size_t count = std::size_t{u16(head->data() + 12)} + u16(head->data() + 14);
        if (count > kMaxDirEntries) return std::nullopt;
        const auto raw = in_rsrc(offset + 16, count * 8);
        if (!raw) return std::nullopt;
        std::vector<Entry> out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t name = u32(raw->data() + i * 8);
            out.push_back({(name & kHighBit) != 0, name & ~kHighBit, u32(raw->data() + i * 8 + 4)});
        }
        return out;
    }

    // The data of a resource: the type's entry with this id (or its first
    // entry when id is none), then the first language.
    std::optional<std::vector<std::uint8_t>> resource(std::uint16_t type, std::optional<std::uint16_t> id,
                                                      std::size_t max_bytes) const {
        const auto types = directory(0);
        if (!types) return std::nullopt;
        // The first level of the tree is the resource type, the second the name or id, the third
        // the language. A type entry that does not lead to a sub-directory is passed over.
        const auto t = std::find_if(types->begin(), types->end(),
                                    [&](const Entry& e) { return !e.named && e.id == type && (e.target & kHighBit); });
        if (t == types->end()) return std::nullopt;
        const auto names = directory(t->target & ~kHighBit);
        if (!names || names->empty()) return std::nullopt;
        auto n = names->begin();
        if (id) n = std::find_if(names->begin(), names->end(), [&](const Entry& e) { return !e.named && e.id == *id; });
        if (n == names->end()) return std::nullopt;
        std::uint32_t data_entry = n->target;
        // The language level is optional here: a target without the high bit already is the offset
        // of the data entry. A further directory below the language is refused, which bounds the
        // depth of the walk.
        if (data_entry & kHighBit) {
            const auto langs = directory(data_entry & ~kHighBit);
            if (!langs || langs->empty() || (langs->front().target & kHighBit)) return std::nullopt;
            data_entry = langs->front().target;
        }
        const auto entry = in_rsrc(data_entry, 16);
        if (!entry) return std::nullopt;
        const std::uint32_t size = u32(entry->data() + 4);
        if (size == 0 || size > max_bytes) return std::nullopt;
        // The data entry itself is found by a tree offset, but the address it holds is an RVA,
        // hence at_rva and not in_rsrc.
        return at_rva(u32(entry->data()), size);
    }

private:
    explicit PeImage(const ByteSource& src) : src_(src) {}
    const ByteSource& src_;
    std::uint32_t rsrc_rva_ = 0, rsrc_size_ = 0;
    std::vector<Section> sections_;
};

class FileSource final : public ByteSource {
public:
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. Anything but a regular
    // file is closed again, and ok() then reports false.
    explicit FileSource(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat st {};
        if (fd_ && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
        else fd_.reset();
    }
    bool ok() const { return static_cast<bool>(fd_); }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // End of file before the buffer is full counts as failure, as when the file shrank
            // after its size was taken.
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    platform::UniqueFd fd_;
    std::uint64_t size_ = 0;
};

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Cairo's read callback: it must deliver exactly length bytes or fail. pos never passes the end of
// the span, so the subtraction cannot wrap.
cairo_status_t png_read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->bytes.size() - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

std::optional<RgbaPixels> decode_png(std::span<const std::uint8_t> bytes) {
    // The header's size is checked first: a tiny file may claim a huge picture.
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const std::uint32_t w = be32(bytes.data() + 16), h = be32(bytes.data() + 20);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
    PngReader reader{bytes};
    std::unique_ptr<cairo_surface_t, SurfaceFree> s(cairo_image_surface_create_from_png_stream(png_read, &reader));
    if (!s || cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    const auto format = cairo_image_surface_get_format(s.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
    const int width = cairo_image_surface_get_width(s.get()), height = cairo_image_surface_get_height(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    RgbaPixels px{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            // Cairo keeps a pixel as one native-endian 32-bit word, so the shifts below pick the
            // channels alike on either byte order; the rows are stride bytes apart.
            std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            const std::uint8_t a = format == CAIRO_FORMAT_RGB24 ? 255 : static_cast<std::uint8_t>(v >> 24);
            std::uint8_t* o = &px.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::uint8_t c[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
            // Cairo's colours are premultiplied by alpha and are divided back: with alpha 128 a
            // stored 64 becomes 64 * 255 / 128 = 127. Alpha 0 would divide by zero and gives
            // black.
            for (int k = 0; k < 3; ++k) o[k] = a ? static_cast<std::uint8_t>(std::min(255, c[k] * 255 / a)) : 0;
            o[3] = a;
        }
    }
    return px;
}

// Reads an icon's bitmap, which has no file header: info header, optional colour masks, palette,
// XOR bitmap, then the AND mask.
std::optional<RgbaPixels> decode_dib(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 40) return std::nullopt;
    const std::uint32_t header = u32(bytes.data());
    const auto width = static_cast<std::int32_t>(u32(bytes.data() + 4));
    const auto full_height = static_cast<std::int32_t>(u32(bytes.data() + 8));
    const std::uint16_t bpp = u16(bytes.data() + 14);
    const std::uint32_t compression = u32(bytes.data() + 16);
    std::uint32_t colors = u32(bytes.data() + 32);
    if (header < 40 || header > bytes.size() || width <= 0 || width > kMaxSide) return std::nullopt;
    // The height counts the XOR bitmap and the AND mask together.
    if (full_height <= 0 || full_height > 2 * kMaxSide) return std::nullopt;
    // A 32-pixel icon states a height of 64. A stated height of 1 stays 1 instead of becoming 0.
    const int height = full_height / 2 > 0 ? full_height / 2 : full_height;
    if (compression != 0 && !(compression == 3 && bpp == 32)) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    // With a 40-byte header, compression 3 puts three 4-byte colour masks between header and
    // pixels; they are skipped.
    std::size_t palette_at = header + (compression == 3 && header == 40 ? 12 : 0);
    if (bpp <= 8) {
        // Zero colours means the full palette, and a count beyond what the depth can index is cut
        // to it, 16 for 4 bits.
        if (colors == 0 || colors > (1u << bpp)) colors = 1u << bpp;
    } else {
        colors = 0;
    }
    const std::size_t xor_at = palette_at + std::size_t{colors} * 4;
    // Rows are padded to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8.
    const std::size_t xor_stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t and_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t and_at = xor_at + xor_stride * height;
    if (and_at > bytes.size()) return std::nullopt;
    // A missing or cut-off mask is tolerated; the pixels that would need it become opaque.
    const bool has_mask = and_at + and_stride * height <= bytes.size();

    RgbaPixels px{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + xor_at + xor_stride * (height - 1 - y);  // rows are bottom-up
        for (int x = 0; x < width; ++x) {
            std::uint8_t* o = &px.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            if (bpp <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bpp;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0. The index is then clamped, since a short palette may not cover it.
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                const std::uint8_t* c = bytes.data() + palette_at + std::min<std::size_t>(index, colors - 1) * 4;
                o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = 255;
            } else {
                const std::uint8_t* c = row + static_cast<std::size_t>(x) * (bpp / 8);
                o[0] = c[2], o[1] = c[1], o[2] = c[0];
                o[3] = bpp == 32 ? c[3] : 255;
                // Some 32-bit icons leave the alpha byte 0 throughout; taken literally they would
                // be invisible, so one nonzero value must be seen before alpha is believed.
                if (bpp == 32 && c[3] != 0) any_alpha = true;
            }
        }
    }
    // A 32-bit image with an alpha channel ignores the mask; all others take
    // their transparency from it.
    if (!(bpp == 32 && any_alpha)) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = has_mask ? bytes.data() + and_at + and_stride * (height - 1 - y) : nullptr;
            for (int x = 0; x < width; ++x) {
                const bool transparent = row && ((row[x / 8] >> (7 - x % 8)) & 1);
                px.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return px;
}

}  // namespace

bool SpanSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Same order of tests as in read_bytes, so a huge offset cannot wrap around.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    if (out.empty()) return true;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

// Prefers the smallest entry that is at least want, else the largest below it, so that shrinking
// comes before enlarging. For 32, sides 16, 24, 48 and 256 give 48, while 16 and 24 alone give 24.
// Equal sides go to the higher bit count, and a full tie to the earlier entry.
std::optional<IconGroupEntry> choose_icon_entry(std::span<const IconGroupEntry> entries, int want) {
    const IconGroupEntry* best = nullptr;
    auto side = [](const IconGroupEntry& e) { return std::min(e.width, e.height); };
    for (const auto& e : entries) {
        if (!best) {
            best = &e;
            continue;
        }
        const bool e_big = side(e) >= want, b_big = side(*best) >= want;
        bool better;
        if (e_big != b_big) better = e_big;
        else if (side(e) != side(*best)) better = e_big ? side(e) < side(*best) : side(e) > side(*best);
        else better = e.bit_count > best->bit_count;
        if (better) best = &e;
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> pe_icon_image(const ByteSource& file, int want) {
    const auto image = PeImage::open(file);
    if (!image) return std::nullopt;
    const auto group = image->resource(kRtGroupIcon, std::nullopt, kMaxGroupBytes);
    if (!group || group->size() < 6 || u16(group->data() + 2) != 1) return std::nullopt;
    const std::size_t count = u16(group->data() + 4);
    std::vector<IconGroupEntry> entries;
    // Both the stated count and the bytes present limit the loop: a 34-byte group claiming 3
    // entries yields 2.
    for (std::size_t i = 0; i < count && 6 + (i + 1) * 14 <= group->size(); ++i) {
        const std::uint8_t* e = group->data() + 6 + i * 14;
        // Sides are stored in one byte, where 0 stands for 256.
        entries.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, u16(e + 6), u16(e + 12)});
    }
    // Entries whose picture cannot be found are passed over.
    while (!entries.empty()) {
        const auto chosen = choose_icon_entry(entries, want);
        if (auto bytes = image->resource(kRtIcon, chosen->icon_id, kMaxImageBytes)) return bytes;
        // Removing the failed id, with duplicates that share it, shrinks the list in each round,
        // so the loop ends.
        std::erase_if(entries, [&](const IconGroupEntry& e) { return e.icon_id == chosen->icon_id; });
    }
    return std::nullopt;
}

// An icon resource holds either a complete PNG or a bare bitmap; the signature alone decides, and
// a damaged PNG is not retried as a bitmap.
std::optional<RgbaPixels> decode_icon_image(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return decode_png(bytes);
    return decode_dib(bytes);
}

std::optional<RgbaPixels> pe_file_icon(const std::filesystem::path& exe, int want) {
    FileSource file(exe);
    if (!file.ok()) return std::nullopt;
    const auto bytes = pe_icon_image(file, want);
    return bytes ? decode_icon_image(*bytes) : std::nullopt;
}

}  // namespace reelvane
