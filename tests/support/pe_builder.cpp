/*
 * Builds small PE32+ images in memory with a resource section as their one section, and the icon
 * data to put into it. The icon functions turn a colour callback into a DIB or a PNG, group_icon
 * writes the directory that lists such images, and build_pe puts the headers in front of the
 * resources. pe_with_icon goes the whole way for one icon. Header and DIB fields are
 * little-endian: put16 and put32 overwrite existing bytes, add16 and add32 append.
 */
#include "support/pe_builder.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace reelvane::test {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void add16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}
void add32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// The section starts at 0x200 in the file but at 0x1000 in memory, so file offset and RVA differ
// by 0xE00.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionFile = 0x200;

// The resource tree: type -> id -> one language (0x409) -> data.
std::vector<std::uint8_t> resource_section(const std::vector<PeResource>& resources) {
    std::map<std::uint16_t, std::vector<const PeResource*>> by_type;
    for (const auto& r : resources) by_type[r.type].push_back(&r);
    std::vector<std::uint8_t> s;
    // Appends a directory of 16 header bytes and 8 per entry, with the id count at offset 14. It
    // returns an offset, not a pointer, because later growth may move the buffer.
    auto dir_header = [&](std::size_t ids) {
        const std::size_t at = s.size();
        s.resize(s.size() + 16 + ids * 8);
        put16(s, at + 14, static_cast<std::uint32_t>(ids));
        return at;
    };
    const std::size_t root = dir_header(by_type.size());
    std::size_t t = 0;
    std::vector<std::pair<std::size_t, const PeResource*>> data_entries;  // entry slot to patch
    for (const auto& [type, list] : by_type) {
        const std::size_t names = dir_header(list.size());
        put32(s, root + 16 + t * 8, type);
        // The high bit marks an offset to a further directory, counted from the start of the
        // section. The language entry below lacks it and so points to a data entry.
        put32(s, root + 16 + t * 8 + 4, 0x80000000u | static_cast<std::uint32_t>(names));
        for (std::size_t n = 0; n < list.size(); ++n) {
            const std::size_t langs = dir_header(1);
            put32(s, names + 16 + n * 8, list[n]->id);
            put32(s, names + 16 + n * 8 + 4, 0x80000000u | static_cast<std::uint32_t>(langs));
            const std::size_t entry = s.size();
            s.resize(s.size() + 16);
            put32(s, langs + 16, 0x409);
            put32(s, langs + 16 + 4, static_cast<std::uint32_t>(entry));
            data_entries.emplace_back(entry, list[n]);
        }
        ++t;
    }
    for (const auto& [entry, r] : data_entries) {
        while (s.size() % 8) s.push_back(0);
        // Unlike the offsets in the tree, this is an RVA. With a single resource the tree takes 24
        // + 24 + 24 + 16 = 88 bytes, so its data starts at RVA 0x1058.
        put32(s, entry, kSectionRva + static_cast<std::uint32_t>(s.size()));
        put32(s, entry + 4, static_cast<std::uint32_t>(r->data.size()));
        s.insert(s.end(), r->data.begin(), r->data.end());
    }
    while (s.size() % 0x200) s.push_back(0);
    return s;
}

}  // namespace

std::vector<std::uint8_t> build_pe(const std::vector<PeResource>& resources) {
    const auto rsrc = resource_section(resources);
    std::vector<std::uint8_t> b(kSectionFile, 0);
    b[0] = 'M', b[1] = 'Z';
    // The field at 0x3C points to the PE signature at 0x40; the COFF header follows at 0x44 and,
    // being 20 bytes long, puts the optional header at 0x58.
    put32(b, 0x3C, 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    put16(b, 0x44, 0x8664);  // x86-64
    put16(b, 0x46, 1);       // sections
    put16(b, 0x54, 240);     // optional header size (PE32+, 16 directories)
    put16(b, 0x56, 0x22);
    const std::size_t opt = 0x58;
    put16(b, opt, 0x20b);
    put32(b, opt + 108, 16);
    put32(b, opt + 112 + 2 * 8, kSectionRva);
    put32(b, opt + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    const std::size_t sec = opt + 240;
    std::memcpy(&b[sec], ".rsrc", 5);
    put32(b, sec + 8, static_cast<std::uint32_t>(rsrc.size()));
    put32(b, sec + 12, kSectionRva);
    put32(b, sec + 16, static_cast<std::uint32_t>(rsrc.size()));
    put32(b, sec + 20, kSectionFile);
    // Grown first, then copied: g++ 12 at -O3 misreads the bounds of an insert here.
    const std::size_t at = b.size();
    b.resize(at + rsrc.size());
    std::copy(rsrc.begin(), rsrc.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

std::vector<std::uint8_t> group_icon(const std::vector<GroupEntry>& entries) {
    std::vector<std::uint8_t> g;
    add16(g, 0);
    add16(g, 1);
    add16(g, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        // The field is one byte, so 256 is stored as 0, which readers take as 256.
        g.push_back(static_cast<std::uint8_t>(e.width >= 256 ? 0 : e.width));
        g.push_back(static_cast<std::uint8_t>(e.height >= 256 ? 0 : e.height));
        g.push_back(0);
        g.push_back(0);
        add16(g, 1);
        add16(g, static_cast<std::uint32_t>(e.bit_count));
        add32(g, e.bytes);
        // A 16-bit resource id stands here, where an .ico file has a 32-bit file offset; this
        // makes the entry 14 bytes long.
        add16(g, e.icon_id);
    }
    return g;
}

namespace {

std::vector<std::uint8_t> dib(int w, int h, int bpp, const std::function<std::uint32_t(int, int)>& argb,
                              const std::function<bool(int, int)>& mask) {
    std::vector<std::uint8_t> d;
    add32(d, 40);
    add32(d, static_cast<std::uint32_t>(w));
    // The height counts the colour rows and the mask rows together, so a 32-pixel icon states 64.
    add32(d, static_cast<std::uint32_t>(2 * h));
    add16(d, 1);
    add16(d, static_cast<std::uint32_t>(bpp));
    for (int i = 0; i < 6; ++i) add32(d, 0);
    // Rows are padded to 4 bytes: 5 pixels at 24 bits need 15 bytes and take 16.
    const std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = argb(x, y);
            std::uint8_t* p = &row[static_cast<std::size_t>(x) * (bpp / 8)];
            p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
            p[2] = static_cast<std::uint8_t>(v >> 16);
            if (bpp == 32) p[3] = static_cast<std::uint8_t>(v >> 24);
        }
        d.insert(d.end(), row.begin(), row.end());
    }
    const std::size_t and_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(and_stride, 0);
        // One bit per pixel, leftmost in the high bit: x = 10 sets 0x20 in byte 1. A set bit means
        // transparent; without a mask callback the bits stay 0.
        for (int x = 0; x < w; ++x)
            if (mask && mask(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        d.insert(d.end(), row.begin(), row.end());
    }
    return d;
}

// cairo may call this several times for one picture, so the pieces are appended to the vector
// behind closure.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<std::uint8_t> icon_dib_32(int w, int h, const std::function<std::uint32_t(int, int)>& argb,
                                      const std::function<bool(int, int)>& mask) {
    return dib(w, h, 32, argb, mask);
}

std::vector<std::uint8_t> icon_dib_24(int w, int h, const std::function<std::uint32_t(int, int)>& rgb,
                                      const std::function<bool(int, int)>& mask) {
    return dib(w, h, 24, rgb, mask);
}

std::vector<std::uint8_t> icon_png(int w, int h, const std::function<std::uint32_t(int, int)>& argb) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = argb(x, y);
            const std::uint32_t a = v >> 24;
            // cairo's ARGB32 holds premultiplied colour, rounded here: 200 at alpha 128 becomes
            // (25600 + 127) / 255 = 100.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            const std::uint32_t p = a << 24 | pre((v >> 16) & 255) << 16 | pre((v >> 8) & 255) << 8 | pre(v & 255);
            std::memcpy(data + static_cast<std::size_t>(y) * stride + x * 4, &p, 4);
        }
    // cairo must be told of pixels written directly into its buffer before it reads the surface.
    cairo_surface_mark_dirty(s);
    std::vector<std::uint8_t> out;
    const auto status = cairo_surface_write_to_png_stream(s, append_png, &out);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("PNG schreiben fehlgeschlagen");
    return out;
}

std::vector<std::uint8_t> pe_with_icon(int side, const std::function<std::uint32_t(int, int)>& argb) {
    auto image = icon_dib_32(side, side, argb);
    // The size is read before image is moved into the resource list. Icon id 1 in the group must
    // match the id of the type 3 resource below, which is how a reader finds the picture.
    auto group = group_icon({{side, side, 32, 1, static_cast<std::uint32_t>(image.size())}});
    return build_pe({{3, 1, std::move(image)}, {14, 101, std::move(group)}});
}

}  // namespace reelvane::test
