/*
 * Loads a whole MP4 file into memory and parses it into a tree of boxes, so that tests can find a
 * box by its path and read its fields. The constructor fills the byte buffer first and then builds
 * the tree from it; the public calls after that just read the two. A lookup yields a box with
 * absolute file offsets, and these lead to the big-endian field readers, on which the table
 * helpers for timing, sizes and offsets are built. A missing box, a size that does not fit its
 * parent and a number read past the end throw std::runtime_error, which ends the test with a text.
 */
#pragma once
// A small reader of the MP4 box tree, for tests that check the writer's
// output field by field.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelvane::test {

// Holds offsets into the file and no bytes, so its content is read through the Mp4Boxes that
// parsed it. The size includes the header, and end() is one past the last byte.
struct Box {
    std::string type;
    std::size_t start = 0;   // file offset of the size field
    std::size_t header = 8;  // 16 with a 64-bit size
    std::uint64_t size = 0;
    // Also empty for container types that children_at() does not list.
    std::vector<Box> children;
    std::size_t payload() const { return start + header; }
    std::size_t end() const { return start + size; }
};

class Mp4Boxes {
public:
    // A file that cannot be opened gives no bytes and an empty tree; the first get() then throws.
    explicit Mp4Boxes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        top_ = parse(0, bytes_.size());
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<Box>& top() const { return top_; }

    // "moov/trak#1/mdia/hdlr": #n picks the n-th (0-based) box of that type.
    const Box& get(std::string_view path) const {
        const std::vector<Box>* level = &top_;
        const Box* found = nullptr;
        while (!path.empty()) {
            const auto slash = path.find('/');
            std::string_view part = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
            std::size_t nth = 0;
            if (const auto hash = part.find('#'); hash != std::string_view::npos) {
                nth = std::stoul(std::string(part.substr(hash + 1)));
                part = part.substr(0, hash);
            }
            found = nullptr;
            // The counter goes down just for boxes of the wanted type, because && skips it for the
            // others. With "trak#1" the first trak lowers it from 1 to 0 and the second one
            // matches.
            for (const auto& b : *level)
                if (b.type == part && nth-- == 0) {
                    found = &b;
                    break;
                }
            if (!found) throw std::runtime_error("no box " + std::string(part));
            level = &found->children;
        }
        return *found;
    }
    bool has(std::string_view path) const {
        try {
            get(path);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    std::vector<std::string> child_types(std::string_view path) const {
        std::vector<std::string> out;
        for (const auto& c : get(path).children) out.push_back(c.type);
        return out;
    }

    std::uint64_t u(std::size_t at, int bytes) const {
        // Checked before the loop, so a truncated file gives a text instead of a stray read.
        if (at + bytes > bytes_.size()) throw std::runtime_error("read past the end");
        std::uint64_t v = 0;
        // MP4 stores numbers with the high byte first: 00 00 01 40 becomes 0x140 = 320.
        for (int i = 0; i < bytes; ++i) v = (v << 8) | bytes_[at + i];
        return v;
    }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(u(at, 4)); }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(u(at, 2)); }
    std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(u(at, 1)); }
    // Field of a full box, counted in bytes after its version and flags.
    std::uint32_t full_u32(const Box& b, std::size_t field_offset) const { return u32(b.payload() + 4 + field_offset); }
    // The first four bytes are one byte of version and three of flags; the mask removes the
    // version.
    std::uint32_t flags(const Box& b) const { return u32(b.payload()) & 0xFFFFFF; }
    std::string text(std::size_t at, std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + at, n);
    }

    // (count, value) pairs of stts/ctts.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs(const Box& b) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        const std::uint32_t n = full_u32(b, 0);
        // After the four bytes of the count each entry takes eight, so entry 1 has its count at 12
        // and its value at 16.
        for (std::uint32_t i = 0; i < n; ++i) out.emplace_back(full_u32(b, 4 + 8 * i), full_u32(b, 8 + 8 * i));
        return out;
    }
    // Entries of stss, stsz (per-sample sizes) or stco/co64 under a stbl.
    std::vector<std::uint32_t> sync_samples(const Box& stbl) const { return list32(child(stbl, "stss"), 0); }
    // In stsz a common sample size stands before the count, hence the four bytes to skip.
    std::vector<std::uint32_t> sample_sizes(const Box& stbl) const { return list32(child(stbl, "stsz"), 4); }
    // Accepts both widths and returns 64-bit values, so callers compare offsets without knowing
    // which form was written. The entries begin after four bytes of version and flags and four of
    // the count.
    std::vector<std::uint64_t> chunk_offsets(const Box& stbl) const {
        std::vector<std::uint64_t> out;
        for (const auto& c : stbl.children) {
            if (c.type != "stco" && c.type != "co64") continue;
            const int w = c.type == "co64" ? 8 : 4;
            const std::uint32_t n = full_u32(c, 0);
            for (std::uint32_t i = 0; i < n; ++i) out.push_back(u(c.payload() + 8 + w * i, w));
        }
        return out;
    }
    // Looks at direct children and returns the first of the type.
    static const Box& child(const Box& parent, std::string_view type) {
        for (const auto& c : parent.children)
            if (c.type == type) return c;
        throw std::runtime_error("no box " + std::string(type));
    }

private:
    // skip is the number of bytes between the flags and the entry count.
    std::vector<std::uint32_t> list32(const Box& b, std::size_t skip) const {
        std::vector<std::uint32_t> out;
        const std::uint32_t n = full_u32(b, skip);
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(full_u32(b, skip + 4 + 4 * i));
        return out;
    }

    // Where the children of a container start, counted from its payload.
    static std::size_t children_at(const std::string& type) {
        static const std::set<std::string> plain = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"};
        if (plain.count(type)) return 0;
        // Four bytes of version and flags and four of the entry count come before the entries.
        if (type == "stsd" || type == "dref") return 8;
        // A sample entry begins with 8 common bytes; a video entry adds 70 and a sound entry 20
        // before its child boxes.
        if (type == "avc1") return 78;
        if (type == "mp4a") return 28;
        return std::string::npos;
    }

    // Parses the boxes that fill the range from up to, but not including, to, and calls itself for
    // known containers.
    std::vector<Box> parse(std::size_t from, std::size_t to) const {
        std::vector<Box> out;
        std::size_t at = from;
        while (at + 8 <= to) {
            Box b;
            b.start = at;
            b.size = u32(at);
            b.type = text(at + 4, 4);
            // A size of 1 means that the real size follows the type as 64 bits. A size of 0 means
            // that the box runs to the end of its surroundings.
            if (b.size == 1) {
                b.size = u(at + 8, 8);
                b.header = 16;
            } else if (b.size == 0) {
                b.size = to - at;
            }
            // A size of at least the header makes every round advance, and the upper bound keeps a
            // child inside its parent.
            if (b.size < b.header || at + b.size > to) throw std::runtime_error("bad box size at " + std::to_string(at));
            if (const auto c = children_at(b.type); c != std::string::npos) b.children = parse(b.payload() + c, b.end());
            out.push_back(std::move(b));
            // b has been moved from by now, so the size is read from the stored box.
            at += out.back().size;
        }
        // A rest of fewer than eight bytes cannot be a box, so the children have to fill their
        // parent exactly.
        if (at != to) throw std::runtime_error("trailing bytes in box at " + std::to_string(from));
        return out;
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<Box> top_;
};

}  // namespace reelvane::test
