// The movie header (moov) of a clip, built in memory.

#include <array>
#include <string_view>

#include "recorder/mp4_writer_internal.hpp"

namespace reelvane::mp4 {

namespace {

// Serialises the movie header into one growing byte vector, with numbers in big-endian order. A
// box is opened with a zero size, filled, and closed, which patches the size in place, so nesting
// is just open and close calls in matching order. write_moov writes the movie-wide fields, then
// the video track, then the sound tracks; the track functions share the small box helpers and take
// timing, sizes and parameter sets from MovieTables. The sample offsets come in separately,
// because the caller must know the header's size before it can place the media data.
class BoxWriter {
public:
    std::vector<std::uint8_t> take() { return std::move(b_); }

    // Returns the box's position as an index, not a pointer, because the vector may reallocate
    // while the box is filled. The four size bytes stay 0 until close() is called with that index.
    std::size_t open(std::string_view type) {
        const std::size_t at = b_.size();
        u32(0);
        fourcc(type);
        return at;
    }
    std::size_t open_full(std::string_view type, std::uint32_t flags) {
        const std::size_t at = open(type);
        u32(flags & 0xFFFFFF);  // version 0
        return at;
    }
    // The size runs from the box's first byte to the current end of the buffer, so inner boxes
    // must be closed first and nothing more may be appended to this one. An empty full box comes
    // to 12 bytes: size, type, version with flags.
    void close(std::size_t at) {
        const auto size = static_cast<std::uint32_t>(b_.size() - at);
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }

    // Keeps the low byte; the wider writers rely on that and pass their value on without masking.
    void u8(std::uint32_t v) { b_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u24(std::uint32_t v) {
        u8(v >> 16);
        u16(v);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v >> 32));
        u32(static_cast<std::uint32_t>(v));
    }
    // Copies exactly four characters, so the view must hold at least four; that is why "url "
    // carries its trailing space.
    void fourcc(std::string_view t) { b_.insert(b_.end(), t.begin(), t.begin() + 4); }
    void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
    void bytes(std::span<const std::uint8_t> v) { b_.insert(b_.end(), v.begin(), v.end()); }
    void text(std::string_view s) { b_.insert(b_.end(), s.begin(), s.end()); }

private:
    std::vector<std::uint8_t> b_;
};

// The identity transform. The first two diagonal values are 16.16 fixed point, the last is 2.30,
// hence 0x40000000 for 1.0.
constexpr std::array<std::uint32_t, 9> kMatrix = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void matrix(BoxWriter& w) {
    for (auto v : kMatrix) w.u32(v);
}

// The index AAC uses for a sampling rate in its decoder configuration. A rate outside the table
// gets the index of 48000.
std::uint32_t frequency_index(std::uint32_t rate) {
    switch (rate) {
        case 96000: return 0;
        case 88200: return 1;
        case 64000: return 2;
        case 48000: return 3;
        case 44100: return 4;
        case 32000: return 5;
        case 24000: return 6;
        case 22050: return 7;
        case 16000: return 8;
        default: return 3;
    }
}

// Two or three tracks have their own name lists. With other counts track 0 is "Reelvane Audio",
// and an index past the list gives "Ton", for example k = 1 of four tracks.
std::string_view audio_track_name(std::size_t count, std::size_t k) {
    static constexpr std::string_view two[] = {"Spiel + Mikrofon", "Spur 2"};
    static constexpr std::string_view three[] = {"Spiel + Mikrofon", "Spiel", "Mikrofon"};
    static constexpr std::string_view other[] = {"Reelvane Audio"};
    std::span<const std::string_view> names = other;
    if (count == 2) names = two;
    if (count == 3) names = three;
    return k < names.size() ? names[k] : "Ton";
}

// The duration is in the movie's timescale, milliseconds here, not in the track's own. Volume is
// 8.8 fixed point (0x0100 is full, 0 for video), width and height are 16.16.
void tkhd(BoxWriter& w, std::uint32_t flags, std::uint32_t track_id, std::uint32_t duration_ms,
          std::uint16_t alternate_group, std::uint16_t volume, std::uint32_t width, std::uint32_t height) {
    const auto at = w.open_full("tkhd", flags);
    w.u32(0);
    w.u32(0);
    w.u32(track_id);
    w.u32(0);
    w.u32(duration_ms);
    w.zeros(8);
    w.u16(0);
    w.u16(alternate_group);
    w.u16(volume);
    w.u16(0);
    matrix(w);
    w.u32(width << 16);
    w.u32(height << 16);
    w.close(at);
}

// The two fields use different clocks: the duration counts movie milliseconds, media_time counts
// units of the track's own timescale.
struct Edit {
    std::uint32_t duration_ms;
    std::uint32_t media_time;
};

void edts(BoxWriter& w, std::span<const Edit> edits) {
    const auto at = w.open("edts");
    const auto el = w.open_full("elst", 0);
    w.u32(static_cast<std::uint32_t>(edits.size()));
    for (const auto& e : edits) {
        w.u32(e.duration_ms);
        w.u32(e.media_time);
        // The playback rate as 16.16 fixed point, 1.0, in two halves.
        w.u16(1);
        w.u16(0);
    }
    w.close(el);
    w.close(at);
}

void mdhd(BoxWriter& w, std::uint32_t timescale, std::uint64_t duration) {
    const auto at = w.open_full("mdhd", 0);
    w.u32(0);
    w.u32(0);
    w.u32(timescale);
    w.u32(static_cast<std::uint32_t>(duration));
    w.u16(0x55C4);  // "und"
    w.u16(0);
    w.close(at);
}

void hdlr(BoxWriter& w, std::string_view handler, std::string_view name) {
    const auto at = w.open_full("hdlr", 0);
    w.u32(0);
    w.fourcc(handler);
    w.zeros(12);
    w.text(name);
    w.u8(0);
    w.close(at);
}

void dinf(BoxWriter& w) {
    const auto at = w.open("dinf");
    const auto dr = w.open_full("dref", 0);
    w.u32(1);
    // Flag 1 says that the media data lies in the same file, so the box carries no location.
    w.close(w.open_full("url ", 1));
    w.close(dr);
    w.close(at);
}

// stsd with its single sample entry, opened up to the entry's own fields.
std::pair<std::size_t, std::size_t> open_sample_entry(BoxWriter& w, std::string_view type) {
    const auto stsd = w.open_full("stsd", 0);
    w.u32(1);
    const auto entry = w.open(type);
    w.zeros(6);
    w.u16(1);  // data reference index
    // Both boxes are still open: the caller adds the codec fields, then closes the entry before
    // stsd.
    return {stsd, entry};
}

// Writes (count, value) pairs; the durations 3000, 3000, 3001 become (2, 3000), (1, 3001).
void runs(BoxWriter& w, std::string_view type, const Runs& r) {
    const auto at = w.open_full(type, 0);
    w.u32(static_cast<std::uint32_t>(r.size()));
    for (const auto& [count, value] : r) {
        w.u32(count);
        w.u32(value);
    }
    w.close(at);
}

void sample_tables_tail(BoxWriter& w, const std::vector<std::uint32_t>& sizes, const std::vector<std::uint64_t>& offsets,
                        bool wide) {
    // One entry covers the track: from chunk 1 on, one sample per chunk, sample description 1.
    // Chunk offsets are therefore sample offsets, and `offsets` must have as many elements as
    // `sizes`, in the same order.
    auto at = w.open_full("stsc", 0);
    w.u32(1);
    w.u32(1);
    w.u32(1);
    w.u32(1);
    w.close(at);
    at = w.open_full("stsz", 0);
    // A common size of 0 means that the sizes differ and a table follows.
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(sizes.size()));
    for (auto s : sizes) w.u32(s);
    w.close(at);
    at = w.open_full(wide ? "co64" : "stco", 0);
    w.u32(static_cast<std::uint32_t>(offsets.size()));
    for (auto o : offsets) {
        if (wide)
            w.u64(o);
        else
            w.u32(static_cast<std::uint32_t>(o));
    }
    w.close(at);
}

void video_trak(BoxWriter& w, const MovieTables& t, const std::vector<std::uint64_t>& offsets) {
    const auto& v = t.video;
    const auto trak = w.open("trak");
    tkhd(w, 3, 1, v.duration_ms, 0, 0, t.width, t.height);
    // Playback starts `shift` into the media, which cancels the shift that the composition offsets
    // carry.
    const Edit edit{v.duration_ms, v.shift};
    edts(w, std::span(&edit, 1));
    const auto mdia = w.open("mdia");
    mdhd(w, kVideoTimescale, v.media_duration);
    hdlr(w, "vide", "Tarnwick Video");
    const auto minf = w.open("minf");
    auto at = w.open_full("vmhd", 1);
    w.zeros(8);
    w.close(at);
    dinf(w);
    const auto stbl = w.open("stbl");

    const auto [stsd, avc1] = open_sample_entry(w, "avc1");
    w.zeros(16);
    w.u16(t.width);
    w.u16(t.height);
    w.u32(0x00480000);
    w.u32(0x00480000);
    w.u32(0);
    w.u16(1);
    w.zeros(32);
    w.u16(0x0018);
    w.u16(0xFFFF);
    // The decoder needs the SPS and PPS here. Profile, compatibility and level are copied from SPS
    // bytes 1 to 3, so the SPS must have at least four bytes; check_clip makes sure of it.
    at = w.open("avcC");
    w.u8(1);
    w.u8(t.sps[1]);
    w.u8(t.sps[2]);
    w.u8(t.sps[3]);
    // The low two bits hold the length-prefix size minus one: 3 means the 4-byte lengths that
    // write_length_prefixed puts before each unit.
    w.u8(0xFF);
    // The low five bits count the SPS: one.
    w.u8(0xE1);
    w.u16(static_cast<std::uint32_t>(t.sps.size()));
    w.bytes(t.sps);
    w.u8(1);
    w.u16(static_cast<std::uint32_t>(t.pps.size()));
    w.bytes(t.pps);
    w.close(at);
    at = w.open("colr");
    w.fourcc("nclx");
    w.u16(1);
    w.u16(1);
    w.u16(1);
    w.u8(0);
    w.close(at);
    w.close(avc1);
    w.close(stsd);

    runs(w, "stts", v.stts);
    // The table is empty when every picture is shown at its decode time; a missing ctts means just
    // that.
    if (!v.ctts.empty()) runs(w, "ctts", v.ctts);
    // Lists the keyframes by sample number, counted from 1, as the places a player can seek to.
    at = w.open_full("stss", 0);
    w.u32(static_cast<std::uint32_t>(v.sync.size()));
    for (auto s : v.sync) w.u32(s);
    w.close(at);
    sample_tables_tail(w, v.sizes, offsets, t.wide);

    w.close(stbl);
    w.close(minf);
    w.close(mdia);
    w.close(trak);
}

// MPEG-4 descriptor header: tag, then the length in the four-byte form.
void descriptor(BoxWriter& w, std::uint8_t tag, std::uint32_t len) {
    w.u8(tag);
    w.u8(0x80);
    w.u8(0x80);
    w.u8(0x80);
    // Only this byte carries the length, seven bits of it, so `len` must stay below 128.
    w.u8(len);
}

void esds(BoxWriter& w, std::uint32_t sample_rate) {
    // Lengths leave out a descriptor's own 5-byte header but include those nested in it: the
    // decoder configuration is 13 + 5 + 2 = 20 bytes, the outer one 3 + 5 + 20 + 5 + 1 = 34. A
    // field added below must be counted here too.
    constexpr std::uint32_t kDsi = 2, kDecoderConfig = 13 + 5 + kDsi, kSl = 1;
    constexpr std::uint32_t kEs = 3 + 5 + kDecoderConfig + 5 + kSl;
    const auto at = w.open_full("esds", 0);
    descriptor(w, 3, kEs);
    w.u16(2);
    w.u8(0);
    descriptor(w, 4, kDecoderConfig);
    w.u8(0x40);
    w.u8(0x15);
    w.u24(0);
    w.u32(160000);
    w.u32(160000);
    descriptor(w, 5, kDsi);
    // Object type 2 (AAC-LC), the rate index and two channels, packed from the top bit. For 48000
    // Hz: 4096 + 384 + 16 = 0x1190.
    w.u16((2u << 11) | (frequency_index(sample_rate) << 7) | (2u << 3));
    descriptor(w, 6, kSl);
    w.u8(2);
    w.close(at);
}

void audio_trak(BoxWriter& w, const MovieTables& t, std::size_t k, const std::vector<std::uint64_t>& offsets) {
    const auto& a = t.audio[k];
    const std::size_t count = t.audio.size();
    const auto trak = w.open("trak");
    // Track 1 is the video, so sound track k gets id k + 2. Only the first sound track is enabled,
    // and several share alternate group 1, so that a player picks one instead of playing all of
    // them together.
    tkhd(w, k == 0 ? 3 : 2, static_cast<std::uint32_t>(k + 2), a.duration_ms + a.delay_ms, count > 1 ? 1 : 0, 0x0100, 0, 0);
    std::vector<Edit> edits;
    // An empty edit (media time -1) holds the track back until its first sample is due. With a
    // delay of 40 ms and 2000 ms of sound the edits are (40, empty) and (2000, 0), and the track
    // lasts 2040 ms.
    if (a.delay_ms != 0) edits.push_back({a.delay_ms, 0xFFFFFFFF});
    edits.push_back({a.duration_ms, 0});
    edts(w, edits);
    const auto mdia = w.open("mdia");
    mdhd(w, t.sample_rate, std::uint64_t{a.sizes.size()} * kAudioFrameSamples);
    hdlr(w, "soun", audio_track_name(count, k));
    const auto minf = w.open("minf");
    auto at = w.open_full("smhd", 0);
    w.u16(0);
    w.u16(0);
    w.close(at);
    dinf(w);
    const auto stbl = w.open("stbl");
    const auto [stsd, mp4a] = open_sample_entry(w, "mp4a");
    w.zeros(8);
    w.u16(2);
    w.u16(16);
    w.u16(0);
    w.u16(0);
    w.u32((t.sample_rate & 0xFFFF) << 16);
    esds(w, t.sample_rate);
    w.close(mp4a);
    w.close(stsd);
    runs(w, "stts", Runs{{static_cast<std::uint32_t>(a.sizes.size()), kAudioFrameSamples}});
    sample_tables_tail(w, a.sizes, offsets, t.wide);
    w.close(stbl);
    w.close(minf);
    w.close(mdia);
    w.close(trak);
}

}  // namespace

// `offsets` holds the video's list first, then one per sound track. Their values do not affect the
// header's size, only their number and `wide` do, so callers can measure it with placeholder
// offsets and call again with the real ones.
std::vector<std::uint8_t> write_moov(const MovieTables& t, std::span<const std::vector<std::uint64_t>> offsets) {
    BoxWriter w;
    const auto moov = w.open("moov");
    const auto mvhd = w.open_full("mvhd", 0);
    w.u32(0);
    w.u32(0);
    // 1000 units per second, which makes the track and edit durations milliseconds.
    w.u32(1000);
    w.u32(t.movie_ms);
    w.u32(0x00010000);
    w.u16(0x0100);
    w.zeros(10);
    matrix(w);
    w.zeros(24);
    // The next free track id: with three sound tracks, ids 1 to 4 are taken and this is 5.
    w.u32(static_cast<std::uint32_t>(t.audio.size() + 2));
    w.close(mvhd);
    video_trak(w, t, offsets[0]);
    for (std::size_t k = 0; k < t.audio.size(); ++k) audio_trak(w, t, k, offsets[k + 1]);
    w.close(moov);
    return w.take();
}

}  // namespace reelvane::mp4
