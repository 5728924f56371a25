/*
 * Cuts a time range out of a clip without encoding anything again. A first pass over the source
 * finds the keyframe at or before the start; a second copies the packets from there to the end
 * into a spool file. The MP4 writer then reads them back into a part file beside the target, which
 * is synced and renamed into place. Both passes try a seek and are run again from the start of the
 * file if it landed too late. Times are 100 ns ticks, track 0 is the video and the audio tracks
 * follow from 1.
 */
#include "media/lossless_cut.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "base/numeric.hpp"
#include "platform/atomic_file.hpp"
#include "platform/fd_io.hpp"
#include "platform/ffmpeg_demux.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/clip_select.hpp"
#include "recorder/mp4_writer.hpp"
#include "video/h264.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using platform::av_error_text;
using platform::to_ticks;

// 2.5 s becomes 25000000 ticks. A plain cast of a double outside the 64-bit range would be
// undefined, hence the saturating one.
std::int64_t cut_ticks(double seconds) { return saturating_cast<std::int64_t>(seconds * 1e7); }

// Takes pictures in decode order and returns false once one lies past the start, which ends the
// search. With keyframes at 0, 20000000 and 40000000 and a start of 30000000, the one at 20000000
// remains; a keyframe exactly at the start counts.
bool KeyframeSearch::feed(std::int64_t pts, bool keyframe) {
    if (pts > start_) return false;
    if (keyframe) keyframe_ = pts;
    return true;
}

CutFilter::CutFilter(std::int64_t keyframe, std::int64_t end, std::size_t audio_streams)
    : keyframe_(keyframe), end_(end), audio_done_(audio_streams, false) {}

// The end is tested on the decode time, which rises from packet to packet, while display times
// jump. With an end of 100, a picture with pts 120 and dts 90 is kept, since one shown at 100 may
// still follow it and need it. Pictures shown before the keyframe are dropped.
CutAction CutFilter::video(std::int64_t pts, std::int64_t dts) {
    if (video_done_) return CutAction::drop;
    if (dts > end_) {
        video_done_ = true;
        return CutAction::stream_done;
    }
    return pts < keyframe_ ? CutAction::drop : CutAction::keep;
}

// Sound is not reordered, so its display time can decide the end. A packet exactly at end_ is
// still kept; the first one past it closes that track alone and is not kept itself.
CutAction CutFilter::audio(std::size_t position, std::int64_t pts) {
    if (position >= audio_done_.size() || audio_done_[position]) return CutAction::drop;
    if (pts > end_) {
        audio_done_[position] = true;
        return CutAction::stream_done;
    }
    return pts < keyframe_ ? CutAction::drop : CutAction::keep;
}

void CutFilter::mark_stream_done(bool video, std::size_t position) {
    if (video)
        video_done_ = true;
    else if (position < audio_done_.size())
        audio_done_[position] = true;
}

// For the end of the file: a source that stops before the selection does has no packet past end_
// to set these flags.
void CutFilter::mark_all_done() {
    video_done_ = true;
    std::fill(audio_done_.begin(), audio_done_.end(), true);
}

// all_of is true for an empty list, so a clip without sound is finished as soon as its video is.
bool CutFilter::finished() const {
    return video_done_ && std::all_of(audio_done_.begin(), audio_done_.end(), [](bool d) { return d; });
}

namespace {

// Reads bits from the highest of each byte down. Running out gives nullopt, and the bits read up
// to then are used up.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<unsigned> take(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (pos_ >= bytes_.size() * 8) return std::nullopt;
            // Bit 11, for example, is in byte 1 and is moved down by 4 places.
            v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return v;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Looked up with the 4-bit rate index of an AAC configuration: 0 to 12 are here, 13 and 14 are
// refused, and 15 announces a rate written out.
constexpr unsigned kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// The rates whose index the MP4 writer knows; any other would be written as 48000.
constexpr unsigned kWriterRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000};

}  // namespace

// Reads the fields in their bit order, so none can be skipped. The bytes 0x12 0x10 give 00010 for
// object type 2, 0100 for index 4 and so 44100 Hz, 0010 for 2 channels and a frame flag of 0.
std::optional<AacConfig> parse_aac_config(std::span<const std::uint8_t> extradata) {
    BitReader bits(extradata);
    AacConfig c;
    auto object = bits.take(5);
    if (!object) return std::nullopt;
    c.object_type = *object;
    // 31 is an escape: the type is 32 plus the next 6 bits, so a 10 there means type 42.
    if (c.object_type == 31) {
        auto ext = bits.take(6);
        if (!ext) return std::nullopt;
        c.object_type = 32 + *ext;
    }
    auto index = bits.take(4);
    if (!index) return std::nullopt;
    if (*index == 15) {
        auto rate = bits.take(24);
        if (!rate) return std::nullopt;
        c.sample_rate = *rate;
    } else if (*index < std::size(kAacRates)) {
        c.sample_rate = kAacRates[*index];
    } else {
        return std::nullopt;
    }
    auto channels = bits.take(4);
    if (!channels) return std::nullopt;
    c.channels = *channels;
    // GASpecificConfig of the plain AAC object types starts with frameLengthFlag.
    if (c.object_type >= 1 && c.object_type <= 4) {
        // A set flag means frames of 960 samples instead of the usual 1024, which writer_describes
        // refuses.
        auto frame = bits.take(1);
        if (!frame) return std::nullopt;
        c.frame_960 = *frame != 0;
    }
    return c;
}

// Accepts AAC-LC (type 2) in stereo with 1024-sample frames at a rate the writer has an index for.
// The configuration's own rate has to match the track's: one that says 24000 in a 48000 Hz track
// is refused.
bool writer_describes(const AacConfig& c, unsigned track_rate) {
    return c.object_type == 2 && c.channels == 2 && !c.frame_960 && c.sample_rate == track_rate &&
           std::find(std::begin(kWriterRates), std::end(kWriterRates), c.sample_rate) != std::end(kWriterRates);
}

// "clip.mp4" gives "clip.part.mp4" in the same folder, so the final rename stays within one
// directory.
fs::path cut_part_path(const fs::path& target) {
    return target.parent_path() / (target.stem().string() + ".part.mp4");
}

namespace {

// The selection's length: longer than any clip, so it starts at the first keyframe.
constexpr std::uint32_t kAllSeconds = 1000000;
// Packets are gathered up to this many bytes before they are written, which spares a system call
// for each small audio packet.
constexpr std::size_t kSpoolBuffer = 1048576;
// Used where the source gives no picture size or has no audio track.
constexpr std::uint32_t kDefaultWidth = 1920, kDefaultHeight = 1080, kDefaultRate = 48000;
// Seeking lands on a keyframe by its decode time; starting a second earlier
// makes sure the keyframe shown at or before the start is read.
constexpr std::int64_t kSeekLead = 10000000;

std::string failed(std::string_view cause) { return fmt::format("Zuschneiden fehlgeschlagen: {}", cause); }

// FFmpeg names this demuxer with a comma-separated list that contains "mp4", so the name is
// searched rather than compared.
bool is_mp4_family(const AVFormatContext& in) {
    return in.iformat && in.iformat->name && std::string_view(in.iformat->name).find("mp4") != std::string_view::npos;
}

// The MP4 demuxer keeps a sample index per track and seeks every track by
// it, so no packet at or after the seek point is skipped. Other formats
// seek by file position and are read from their start.
bool seek_before(AVFormatContext& in, int video, std::int64_t ticks) {
    // False means that reading goes on from the start of the file, so the callers then skip their
    // check for a missed seek.
    if (!is_mp4_family(in) || ticks <= 0) return false;
    const AVStream* st = in.streams[video];
    return av_seek_frame(&in, video, av_rescale_q(ticks, platform::kTicks100ns, st->time_base), AVSEEK_FLAG_BACKWARD) >= 0;
}

struct PacketTimes {
    std::int64_t pts;
    std::int64_t dts;
};

// A missing time stamp is filled in from the other one; a packet with neither cannot be placed in
// the cut and gives nullopt. The comparisons count on to_ticks passing AV_NOPTS_VALUE through
// unchanged.
std::optional<PacketTimes> packet_times(const AVPacket& pkt, AVRational tb) {
    std::int64_t pts = to_ticks(pkt.pts, tb);
    std::int64_t dts = to_ticks(pkt.dts, tb);
    if (pts == AV_NOPTS_VALUE) pts = dts;
    if (dts == AV_NOPTS_VALUE) dts = pts;
    if (pts == AV_NOPTS_VALUE) return std::nullopt;
    return PacketTimes{pts, dts};
}

// The MP4 header already holds every time stamp; other containers give
// decode times only once FFmpeg has looked at their first packets.
Result<platform::FormatContextPtr> open_source(const fs::path& source) {
    auto in = platform::open_media_input(source, platform::StreamInfo::header);
    if (!in) return std::unexpected(stage_error("Datei öffnen", in.error()));
    if (!is_mp4_family(**in))
        if (const int rc = avformat_find_stream_info(in->get(), nullptr); rc < 0)
            return std::unexpected(stage_error("Datei öffnen", av_error_text(rc)));
    return in;
}

// seek_missed says that the seek landed too late to be used; the caller has to open the source
// again and read from its start.
enum class Pass { done, seek_missed };

// Sets keyframe just when it returns done, so a missed seek leaves the caller's value alone.
Result<Pass> search_pass(const fs::path& source, std::int64_t start, bool try_seek, std::int64_t& keyframe) {
    auto in = open_source(source);
    if (!in) return std::unexpected(in.error());
    const int v = platform::first_stream_of(**in, AVMEDIA_TYPE_VIDEO);
    if (v < 0) return std::unexpected(stage_error("Videotyp lesen", "keine Videospur"));
    platform::keep_only_stream(**in, v);
    const AVRational tb = (*in)->streams[v]->time_base;
    // A start of 50000000 seeks to 40000000. Within the first second there is nothing to gain, and
    // the file is read from its beginning.
    const bool seeked = try_seek && start > kSeekLead && seek_before(**in, v, start - kSeekLead);

    KeyframeSearch search(start);
    platform::PacketPtr pkt(av_packet_alloc());
    bool first = true;
    for (;;) {
        const int rc = av_read_frame(in->get(), pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return std::unexpected(stage_error("Keyframe suchen", av_error_text(rc)));
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        const auto times = pkt->stream_index == v ? packet_times(*pkt, tb) : std::nullopt;
        // Unref resets the packet, so its flag and times have to be read before this.
        av_packet_unref(pkt.get());
        if (!times) continue;
        // The first dated picture shows whether the seek can be trusted to cover the start: if it
        // is no keyframe or lies past the start, the wanted keyframe may be further back.
        if (first && seeked && (!key || times->pts > start)) return Pass::seek_missed;
        first = false;
        if (!search.feed(times->pts, key)) break;
    }
    keyframe = search.keyframe();
    return Pass::done;
}

Result<std::int64_t> find_keyframe(const fs::path& source, std::int64_t start) {
    std::int64_t keyframe = 0;
    auto pass = search_pass(source, start, true, keyframe);
    // Without a seek the pass cannot report a miss, so one repetition is enough.
    if (pass && *pass == Pass::seek_missed) pass = search_pass(source, start, false, keyframe);
    if (!pass) return std::unexpected(pass.error());
    return keyframe;
}

// The packets a cut keeps, in the order it read them: their index and
// parameter sets for the selection, their bytes in an unlinked temporary
// file beside the target (a long section need not fit in memory, and
// nothing of it is left behind whatever happens to the cut).
class CutPackets final : public PacketReader {
public:
    static Result<std::unique_ptr<CutPackets>> create(const fs::path& folder) {
        platform::UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!fd) {
            // File systems without unnamed temporary files: a named one, unlinked at once.
            std::string pattern = (folder / "reelvane-trim-XXXXXX").string();
            // mkostemp writes the chosen name into pattern, which the unlink then uses. The open
            // descriptor keeps the data alive until it is closed.
            fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
            if (!fd) return std::unexpected(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
            ::unlink(pattern.c_str());
        }
        return std::unique_ptr<CutPackets>(new CutPackets(std::move(fd)));
    }

    Status add(std::uint8_t track, const EncodedPacket& p) {
        if (track == 0) {
            // The selection needs the newest picture's time. It is a maximum because display times
            // do not rise steadily in decode order.
            newest_video_ts_ = std::max(newest_video_ts_, p.ts);
            if (p.keyframe) params_.note_keyframe(p);
        }
        // The offset counts written and buffered bytes together, so a flush below does not change
        // it: 1000 written and 200 buffered give 1200 before and after.
        entries_.push_back({.ts = p.ts,
                            .duration = p.duration,
                            .offset = written_ + buffer_.size(),
                            .len = static_cast<std::uint32_t>(p.data.size()),
                            .track = track,
                            .keyframe = static_cast<std::uint8_t>(p.keyframe ? 1 : 0)});
        // Flushes before appending, so the buffer stays within its reserve unless a single packet
        // is larger than that.
        if (buffer_.size() + p.data.size() > kSpoolBuffer)
            if (auto ok = flush(); !ok) return ok;
        buffer_.insert(buffer_.end(), p.data.begin(), p.data.end());
        return {};
    }

    Status flush() {
        if (auto ok = platform::write_all(fd_.get(), buffer_); !ok) return ok;
        written_ += buffer_.size();
        buffer_.clear();
        return {};
    }

    SelectedClip select(std::int64_t end) const { return select_clip(entries_, newest_video_ts_, params_, kAllSeconds, end); }
    const ParameterSets& params() const { return params_; }

    // Only after flush(): every byte is in the file then.
    Status visit(const RingEntry& entry, std::vector<std::uint8_t>& scratch, const Use& use) override {
        // The scratch buffer is reused, so the bytes are good for the length of the call to use
        // and are overwritten by the next visit.
        scratch.resize(entry.len);
        auto read = platform::read_at(fd_.get(), scratch, entry.offset);
        if (!read) return std::unexpected(read.error());
        if (*read < entry.len) return std::unexpected(std::string("unerwartetes Dateiende im Puffer"));
        return use(scratch);
    }

private:
    explicit CutPackets(platform::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kSpoolBuffer); }

    platform::UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::deque<RingEntry> entries_;
    ParameterSets params_;
    std::int64_t newest_video_ts_ = 0;
};

// Everything the copying pass reads from. The demuxer and the filter both have a position, so a
// pass that has to start over needs a newly opened source.
struct CopySource {
    platform::FormatContextPtr in;
    int video = -1;
    std::vector<int> audio;  // stream indices; position p is track p + 1
    platform::BsfPtr bsf;
    std::uint32_t width = kDefaultWidth;
    std::uint32_t height = kDefaultHeight;
    std::uint32_t sample_rate = kDefaultRate;
};

// Refuses what the MP4 writer could not describe correctly, before the cut has created a file.
Result<CopySource> open_copy_source(const fs::path& source) {
    CopySource s;
    auto in = open_source(source);
    if (!in) return std::unexpected(in.error());
    s.in = std::move(*in);
    AVFormatContext& f = *s.in;
    s.video = platform::first_stream_of(f, AVMEDIA_TYPE_VIDEO);
    if (s.video < 0) return std::unexpected(stage_error("Videotyp lesen", "keine Videospur"));
    const AVCodecParameters& vp = *f.streams[s.video]->codecpar;
    // The writer describes its video track as H.264 from the stream's SPS;
    // any other codec would get a header that lies about its samples.
    if (vp.codec_id != AV_CODEC_ID_H264)
        return std::unexpected(stage_error("Videotyp lesen", fmt::format("kein H.264-Video ({})", avcodec_get_name(vp.codec_id))));
    if (vp.width > 0 && vp.height > 0) {
        s.width = static_cast<std::uint32_t>(vp.width);
        s.height = static_cast<std::uint32_t>(vp.height);
    }

    // Audio streams beyond kCutMaxAudioTracks are left out of the cut.
    for (unsigned i = 0; i < f.nb_streams && s.audio.size() < kCutMaxAudioTracks; ++i)
        if (f.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s.audio.push_back(static_cast<int>(i));
    for (std::size_t p = 0; p < s.audio.size(); ++p) {
        const AVCodecParameters& ap = *f.streams[s.audio[p]]->codecpar;
        const unsigned rate = static_cast<unsigned>(std::max(0, ap.sample_rate));
        // The first audio track sets the rate for the file; with 48000 there, a second track of
        // 44100 makes the cut fail.
        if (p == 0) s.sample_rate = rate;
        const auto config = ap.codec_id == AV_CODEC_ID_AAC ? parse_aac_config({ap.extradata, static_cast<std::size_t>(std::max(0, ap.extradata_size))})
                                                           : std::nullopt;
        if (!config || !writer_describes(*config, s.sample_rate) || rate != s.sample_rate)
            return std::unexpected(stage_error(
                "Tontyp lesen", fmt::format("Tonspur {} ist kein AAC-LC in Stereo mit {} Hz wie die erste ({}, {} Kanäle, {} Hz)",
                                            p + 1, s.sample_rate, avcodec_get_name(ap.codec_id), ap.ch_layout.nb_channels, rate)));
    }
    // Streams that are not copied are discarded in the demuxer, so that their packets need not be
    // read and thrown away.
    for (unsigned i = 0; i < f.nb_streams; ++i) {
        const bool wanted = static_cast<int>(i) == s.video || std::find(s.audio.begin(), s.audio.end(), static_cast<int>(i)) != s.audio.end();
        f.streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    // Start codes, with SPS and PPS in front of every IDR picture, as the
    // recorder's encoders deliver them to the MP4 writer.
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    if (!filter) return std::unexpected(stage_error("Videotyp lesen", "h264_mp4toannexb fehlt"));
    AVBSFContext* raw = nullptr;
    if (const int rc = av_bsf_alloc(filter, &raw); rc < 0) return std::unexpected(stage_error("Videotyp lesen", av_error_text(rc)));
    s.bsf.reset(raw);
    // The filter's parameters and time base have to be in place before av_bsf_init, which works
    // from them.
    if (const int rc = avcodec_parameters_copy(s.bsf->par_in, &vp); rc < 0)
        return std::unexpected(stage_error("Videotyp lesen", av_error_text(rc)));
    s.bsf->time_base_in = f.streams[s.video]->time_base;
    if (const int rc = av_bsf_init(s.bsf.get()); rc < 0) return std::unexpected(stage_error("Videotyp lesen", av_error_text(rc)));
    return s;
}

// Copies the kept packets. Sound that arrives before the first picture
// waits, so that the packets are kept in the order a recording pushes them.
Result<Pass> copy_pass(CopySource& s, CutPackets& kept, std::int64_t keyframe, std::int64_t end, bool try_seek) {
    AVFormatContext& f = *s.in;
    // Aims at the keyframe the search found; drain_filter checks on the first picture whether the
    // seek really got there.
    const bool seeked = try_seek && seek_before(f, s.video, keyframe);
    CutFilter filter(keyframe, end, s.audio.size());
    std::vector<std::pair<std::uint8_t, EncodedPacket>> waiting;
    bool video_started = false;
    bool first_video = true;
    platform::PacketPtr pkt(av_packet_alloc());
    platform::PacketPtr out(av_packet_alloc());
    const AVRational vtb = f.streams[s.video]->time_base;

    // Sound read as A1, A2 before the first kept picture V1 is stored as V1, A1, A2; after that
    // the order read is the order kept. If no picture is ever kept, the waiting sound is dropped
    // with the pass.
    auto push = [&](std::uint8_t track, EncodedPacket&& p) -> Status {
        if (track != 0 && !video_started) {
            waiting.emplace_back(track, std::move(p));
            return {};
        }
        if (auto ok = kept.add(track, p); !ok) return ok;
        if (track == 0 && !video_started) {
            video_started = true;
            for (auto& [t, w] : waiting)
                if (auto ok = kept.add(t, w); !ok) return ok;
            waiting.clear();
        }
        return {};
    };

    // Pictures leave the filter one for one; returns false when a seek missed.
    auto drain_filter = [&]() -> Result<bool> {
        for (;;) {
            const int rc = av_bsf_receive_packet(s.bsf.get(), out.get());
            // EAGAIN asks for the next packet, and end of file follows the closing null packet; in
            // both cases the filter has nothing more to give for now.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return std::unexpected(stage_error("Lesen", av_error_text(rc)));
            const auto times = packet_times(*out, vtb);
            const bool key = (out->flags & AV_PKT_FLAG_KEY) != 0;
            // Decided before the picture is pushed, so that an abandoned pass has put nothing into
            // kept. Sound read by then is still in waiting and goes with it.
            if (times && first_video) {
                first_video = false;
                if (seeked && (!key || times->pts > keyframe)) {
                    av_packet_unref(out.get());
                    return false;
                }
            }
            if (times && filter.video(times->pts, times->dts) == CutAction::keep) {
                // The bytes are copied, so the packet can be released and reused right after.
                EncodedPacket p{.data = {out->data, out->data + out->size},
                                .ts = times->pts,
                                .duration = std::max<std::int64_t>(0, to_ticks(out->duration, vtb)),
                                .keyframe = key};
                if (auto ok = push(0, std::move(p)); !ok) {
                    av_packet_unref(out.get());
                    return std::unexpected(ok.error());
                }
            }
            av_packet_unref(out.get());
        }
    };

    // Runs until the video and the audio tracks have all passed the end, since in an interleaved
    // file one track's packets can lag behind another's.
    while (!filter.finished()) {
        const int rc = av_read_frame(&f, pkt.get());
        if (rc == AVERROR_EOF) {
            // The null packet tells the filter that the input is over, so that the drain below
            // brings out whatever it still holds.
            if (const int sent = av_bsf_send_packet(s.bsf.get(), nullptr); sent < 0 && sent != AVERROR_EOF)
                return std::unexpected(stage_error("Lesen", av_error_text(sent)));
            auto drained = drain_filter();
            if (!drained) return std::unexpected(drained.error());
            if (!*drained) return Pass::seek_missed;
            filter.mark_all_done();
            break;
        }
        if (rc < 0) return std::unexpected(stage_error("Lesen", av_error_text(rc)));
        if (pkt->stream_index == s.video) {
            // On success the filter takes over the packet's contents, so just the failing branch
            // releases it, and the continue below skips the common unref.
            if (const int sent = av_bsf_send_packet(s.bsf.get(), pkt.get()); sent < 0) {
                av_packet_unref(pkt.get());
                return std::unexpected(stage_error("Lesen", av_error_text(sent)));
            }
            auto drained = drain_filter();
            if (!drained) return std::unexpected(drained.error());
            if (!*drained) return Pass::seek_missed;
            continue;
        }
        const auto at = std::find(s.audio.begin(), s.audio.end(), pkt->stream_index);
        if (at != s.audio.end()) {
            // The place in the audio list, not the stream index, numbers the track: with audio
            // streams 1 and 3, stream 3 has position 1 and is track 2.
            const auto position = static_cast<std::size_t>(at - s.audio.begin());
            const AVRational atb = f.streams[pkt->stream_index]->time_base;
            const auto times = packet_times(*pkt, atb);
            if (times && filter.audio(position, times->pts) == CutAction::keep) {
                // Marked as a keyframe because an AAC-LC packet can serve as a starting point for
                // decoding.
                EncodedPacket p{.data = {pkt->data, pkt->data + pkt->size},
                                .ts = times->pts,
                                .duration = std::max<std::int64_t>(0, to_ticks(pkt->duration, atb)),
                                .keyframe = true};
                if (auto ok = push(static_cast<std::uint8_t>(position + 1), std::move(p)); !ok) {
                    av_packet_unref(pkt.get());
                    return std::unexpected(ok.error());
                }
            }
        }
        av_packet_unref(pkt.get());
    }
    return Pass::done;
}

// The part file, removed again unless released (when the cut fails).
class OwnedPath {
public:
    explicit OwnedPath(fs::path path) : path_(std::move(path)) {}
    // Empties the source, so that the file is removed by one owner and not by the temporaries it
    // was passed through.
    OwnedPath(OwnedPath&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    OwnedPath& operator=(OwnedPath&&) = delete;
    ~OwnedPath() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Called once the file has been renamed. From then on another cut may create a part file under
    // the same name, which this destructor must leave alone.
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// The part file is ours only once we created it: a second cut onto the same
// target fails instead of writing into the first one's file.
Result<OwnedPath> make_part_file(const fs::path& path) {
    // Creates the file and closes it again at once; the writer gets the path and opens it for
    // itself.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    return OwnedPath(path);
}

// Has to run before the rename, or a power cut could leave the final name on a file whose contents
// never reached the disk. fsync covers the file's data even though another descriptor wrote it.
Status sync_file(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

// Makes the rename itself durable. Errors are ignored, as the finished clip is already in place;
// an empty path, from a target without a folder, means the current one.
void sync_folder(const fs::path& folder) {
    platform::UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

// The part file's final move, onto the first of the names that is free.
Result<fs::path> move_to_free_name(const fs::path& part, fs::path target, const CutNextName& next_name) {
    for (;;) {
        // The rename refuses a taken name by itself; checking first would leave a gap in which
        // another process could create the file.
        const auto moved = rename_no_replace(part, target);
        if (moved) return target;
        auto next = moved.error() == std::errc::file_exists && next_name ? next_name(target) : std::nullopt;
        // Gives up on errors other than a taken name, and when next_name is missing, has no answer
        // or repeats the same name, which would loop for good.
        if (!next || *next == target) return std::unexpected(fmt::format("{}: {}", target.string(), os_error_text(moved.error())));
        target = std::move(*next);
    }
}

Result<CutClip> cut(const fs::path& source, double start_s, double end_s, const fs::path& target,
                    const CutNextName& next_name) {
    const std::int64_t start = cut_ticks(start_s);
    const std::int64_t end = cut_ticks(end_s);
    auto keyframe = find_keyframe(source, start);
    if (!keyframe) return std::unexpected(keyframe.error());

    auto src = open_copy_source(source);
    if (!src) return std::unexpected(src.error());
    // Beside the target, private and unique per cut: two cuts never share it.
    auto kept = CutPackets::create(clip_meta_dir(target.parent_path()));
    if (!kept) return std::unexpected(kept.error());

    auto pass = copy_pass(*src, **kept, *keyframe, end, true);
    // The filter has taken packets and the demuxer has moved on, so the whole source is opened
    // anew, while the empty spool file is used again.
    if (pass && *pass == Pass::seek_missed) {
        // Nothing was kept before the first picture, so nothing is kept yet.
        src = open_copy_source(source);
        if (!src) return std::unexpected(src.error());
        pass = copy_pass(*src, **kept, *keyframe, end, false);
    }
    if (!pass) return std::unexpected(pass.error());
    // Moves the last buffered bytes into the file, which the writer will read from.
    if (auto ok = (*kept)->flush(); !ok) return std::unexpected(stage_error("Lesen", ok.error()));

    ClipSource clip;
    // The index and the parameter sets are taken out here, before the spool is moved into
    // clip.reader below.
    clip.packets = (*kept)->select(end).packets;
    clip.streams.sps = (*kept)->params().sps;
    clip.streams.pps = (*kept)->params().pps;
    // If the kept keyframes brought no complete parameter sets, the filter's output header is
    // searched for them.
    if (clip.streams.sps.empty() || clip.streams.pps.empty()) {
        const AVCodecParameters* par = src->bsf->par_out;
        if (auto found = extract_sps_pps({par->extradata, static_cast<std::size_t>(std::max(0, par->extradata_size))})) {
            clip.streams.sps = std::move(found->first);
            clip.streams.pps = std::move(found->second);
        }
    }
    clip.streams.width = src->width;
    clip.streams.height = src->height;
    clip.streams.sample_rate = src->sample_rate;
    clip.reader = std::move(*kept);
    src->in.reset();  // the source may be the target itself

    // From here on each early return also removes the part file, through the destructor of part.
    auto part = make_part_file(cut_part_path(target));
    if (!part) return std::unexpected(stage_error("MP4 schreiben", part.error()));
    auto written = write_mp4(part->path(), clip);
    if (!written) return std::unexpected(stage_error("MP4 schreiben", written.error()));
    if (auto ok = sync_file(part->path()); !ok) return std::unexpected(stage_error("MP4 schreiben", ok.error()));
    auto final_path = move_to_free_name(part->path(), target, next_name);
    if (!final_path) return std::unexpected(stage_error("Umbenennen", final_path.error()));
    // The order matters: released before the rename, a failed move would leave the part file
    // behind.
    part->release();
    sync_folder(final_path->parent_path());
    return CutClip{std::move(*final_path), written->duration_s};
}

}  // namespace

// Puts the common prefix in front of an error from cut. The path in the result can differ from
// target when next_name had to supply another.
Result<CutClip> cut_clip_remux(const fs::path& source, double start, double end, const fs::path& target,
                               const CutNextName& next_name) {
    auto r = cut(source, start, end, target, next_name);
    if (!r) return std::unexpected(failed(r.error()));
    return r;
}

}  // namespace reelvane
