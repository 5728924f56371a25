/*
 * Sends a video file through the GPU converter and the encoder, and writes the result as an MP4
 * or, in raw mode, as plain NV12 pictures. FrameSource decodes into one shared BGRA buffer, at
 * which a single CapturedFrame points; the converter turns it into a pool picture for the encoder.
 * Encoded packets pass through a replay ring in a temporary folder, whose snapshot becomes the
 * MP4. Output is written under a temporary name and renamed at the end, so a failed run leaves an
 * existing output untouched. encoder_test_bank reports the outcome only through the log.
 */
#include "app/test_bank.hpp"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "platform/ffmpeg_demux.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/mp4_writer.hpp"
#include "recorder/replay_ring.hpp"
#include "video/convert.hpp"
#include "video/encoder.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Nearly 28 hours, used for the ring and for the snapshot, so that the start of an ordinary input
// is not dropped as too old.
constexpr std::uint32_t kRingSeconds = 100000;
constexpr std::uint32_t kQuality = 15;
constexpr auto kWaitLimit = 5s;

// A fresh private folder for the work ring, removed with everything in it
// however the run ends.
class WorkFolder {
public:
    static Result<WorkFolder> make() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string templ = (base / "tw-encbench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so templ holds the real folder name
        // afterwards. The folder is created for the current user only.
        if (mkdtemp(templ.data()) == nullptr) return std::unexpected("Arbeitsordner: " + os_error_text(errno));
        return WorkFolder(templ);
    }
    // The source must end up empty, or its destructor would delete the folder that the new object
    // has taken over.
    WorkFolder(WorkFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    explicit WorkFolder(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// The output's temporary name beside it; moved onto the output on success,
// removed otherwise.
class PartFile {
public:
    static Result<PartFile> beside(const fs::path& output) {
        if (output.empty()) return std::unexpected(std::string("Ausgabedatei fehlt"));
        // A bare file name has an empty parent path; "." then puts the temporary file into the
        // working folder. For clips/out.mp4 the name looks like clips/.out.mp4.Ab3xYz, in the same
        // folder, so the later rename does not cross file systems.
        const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
        // fmt rather than "." + name: GCC 12 at -O3 takes that concatenation for an overlapping copy.
        std::string templ = (dir / fmt::format(".{}.XXXXXX", output.filename().string())).string();
        // mkstemp creates the file and thereby reserves the name. The descriptor closes on return,
        // and the writers open the file again by its path.
        platform::UniqueFd fd(mkstemp(templ.data()));
        if (!fd) return std::unexpected(fmt::format("{}: {}", output.string(), os_error_text(errno)));
        return PartFile(templ, output);
    }
    // Emptying the source's part_ keeps its destructor from removing the file that now belongs to
    // the new object.
    PartFile(PartFile&& o) noexcept : part_(std::exchange(o.part_, {})), output_(std::move(o.output_)) {}
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile() {
        std::error_code ec;
        if (!part_.empty()) fs::remove(part_, ec);
    }
    const fs::path& path() const { return part_; }
    // To be called once the data is written and the file closed. The rename replaces an existing
    // output in one step; if it fails, part_ stays set and the destructor removes the temporary
    // file.
    Status commit() {
        std::error_code ec;
        fs::rename(part_, output_, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", output_.string(), os_error_text(ec.value())));
        part_.clear();
        return {};
    }

private:
    PartFile(fs::path part, fs::path output) : part_(std::move(part)), output_(std::move(output)) {}
    fs::path part_;
    fs::path output_;
};

// The input decoded in-process into packed BGRA pictures of the expected size.
class FrameSource {
public:
    static Result<FrameSource> open(const fs::path& input, std::uint32_t width, std::uint32_t height) {
        if (input.empty()) return std::unexpected(std::string("Eingabedatei fehlt"));
        auto format = platform::open_media_input(input);
        if (!format) return std::unexpected(fmt::format("{}: {}", input.string(), format.error()));
        const int stream = platform::first_stream_of(**format, AVMEDIA_TYPE_VIDEO);
        if (stream < 0) return std::unexpected(fmt::format("{}: kein Videostrom", input.string()));
        auto decoder = platform::open_stream_decoder(*(*format)->streams[stream], 0);
        if (!decoder) return std::unexpected(fmt::format("{}: {}", input.string(), decoder.error()));
        // Other streams are of no use here; next() still compares the stream index before it
        // decodes a packet.
        platform::keep_only_stream(**format, stream);
        FrameSource src;
        src.format_ = std::move(*format);
        src.decoder_ = std::move(*decoder);
        src.stream_ = stream;
        src.width_ = width;
        src.height_ = height;
        // One packet and one frame are reused for the whole input; they are unreferenced after
        // each use.
        src.packet_.reset(av_packet_alloc());
        src.frame_.reset(av_frame_alloc());
        return src;
    }

    // Fills `bgra` (width × height × 4 bytes) with the next picture; false at
    // the end of the input.
    Result<bool> next(std::vector<std::uint8_t>& bgra) {
        // Asks the decoder for a picture first and reads another packet only when it wants more
        // input. One packet may yield no picture or several, so reads and pictures do not pair up.
        for (;;) {
            const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (got == 0) return convert(bgra);
            if (got == AVERROR_EOF) return false;
            if (got != AVERROR(EAGAIN)) return std::unexpected("Dekodieren: " + platform::av_error_text(got));
            // The end of the input has already been signalled, so there is nothing left to feed
            // and the loop must not read again.
            if (flushed_) return false;
            const int read = av_read_frame(format_.get(), packet_.get());
            if (read == AVERROR_EOF) {
                flushed_ = true;
                // A null packet starts draining: pictures the decoder held back for reordering
                // still come out in the next turns.
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            if (read < 0) return std::unexpected("Lesen: " + platform::av_error_text(read));
            int sent = 0;
            if (packet_->stream_index == stream_) sent = avcodec_send_packet(decoder_.get(), packet_.get());
            // Releases packets of other streams too, and comes before the error check so that a
            // failed send does not keep the data.
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) return std::unexpected("Dekodieren: " + platform::av_error_text(sent));
        }
    }

private:
    FrameSource() = default;

    Result<bool> convert(std::vector<std::uint8_t>& bgra) {
        const AVFrame& f = *frame_;
        // Checked for every picture, because the buffer has room for exactly width × height × 4
        // bytes and a larger picture would be written past its end.
        if (static_cast<std::uint32_t>(f.width) != width_ || static_cast<std::uint32_t>(f.height) != height_) {
            std::string error = fmt::format("Eingabevideo hat {}×{} statt {}×{}", f.width, f.height, width_, height_);
            av_frame_unref(frame_.get());
            return std::unexpected(std::move(error));
        }
        // Built from the first picture, which tells the pixel format, and then reused. Source and
        // target have the same size, so this is a format change, not a resize.
        if (!sws_) {
            sws_.reset(sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
            if (!sws_) return std::unexpected(std::string("Bildformat der Eingabe nicht umwandelbar"));
        }
        std::uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        // Packed BGRA fills only the first plane. Its rows follow each other without padding, 7680
        // bytes for a width of 1920, which is also the stride that run_test_bank gives its
        // CapturedFrame.
        const int dst_stride[4] = {static_cast<int>(width_ * 4), 0, 0, 0};
        sws_scale(sws_.get(), f.data, f.linesize, 0, f.height, dst, dst_stride);
        av_frame_unref(frame_.get());
        return true;
    }

    platform::FormatContextPtr format_;
    platform::CodecContextPtr decoder_;
    platform::PacketPtr packet_;
    platform::FramePtr frame_;
    platform::SwsPtr sws_;
    int stream_ = -1;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool flushed_ = false;
};

// A converted picture, waiting (1 ms at a time, 5 s at most) for a free
// pool picture; `while_waiting` runs before each wait.
Result<ConvertedFrame> convert_waiting(GpuConverter& converter, const CapturedFrame& frame, const fs::path& log,
                                       const std::function<Status()>& while_waiting) {
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
        auto converted = converter_convert(converter, frame, nullptr, log);
        if (!converted) return std::unexpected(converted.error());
        // An empty result means that no pool picture is free yet, not a failure. The time limit is
        // checked only after a try, so at least one is made.
        if (*converted) return **converted;
        if (std::chrono::steady_clock::now() >= until) return std::unexpected(std::string("kein freier Platz (5 s)"));
        if (while_waiting) {
            // The encoder is emptied from this same thread, so without this call its finished
            // packets would lie there during the whole wait.
            if (auto ok = while_waiting(); !ok) return std::unexpected(ok.error());
        }
        std::this_thread::sleep_for(1ms);
    }
}

Result<std::string> run_raw(FrameSource& source, GpuConverter& converter, const CapturedFrame& frame,
                            std::vector<std::uint8_t>& buffer, const TestBankJob& job, const fs::path& log) {
    auto part = PartFile::beside(job.output);
    if (!part) return std::unexpected(part.error());
    FILE* out = std::fopen(part->path().c_str(), "wb");
    if (out == nullptr) return std::unexpected(fmt::format("{}: {}", job.output.string(), os_error_text(errno)));
    // Declared after part and therefore destroyed before it: on an early return the file is closed
    // first and then removed.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(out, &std::fclose);
    std::setvbuf(out, nullptr, _IOFBF, 8192);
    std::uint64_t k = 0;
    for (;;) {
        auto more = source.next(buffer);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // No waiting here: the picture is read and its in_use flag cleared within the same turn,
        // so a full pool is an error.
        auto converted = converter_convert(converter, frame, nullptr, log);
        if (!converted) return std::unexpected(converted.error());
        if (!*converted) return std::unexpected(std::string("kein freier Platz"));
        bool written = true;
        // Rows are written one by one because the pitch can be wider than the picture. NV12 chroma
        // has half the rows but full-width ones, as U and V alternate: 1920×1080 gives 2073600 +
        // 1036800 = 3110400 bytes. After a short write the remaining rows are skipped.
        auto read = (*converted)->picture->read([&](const Nv12Planes& p) {
            for (std::uint32_t y = 0; y < p.height && written; ++y)
                written = std::fwrite(p.luma + std::size_t{y} * p.luma_pitch, 1, p.width, out) == p.width;
            for (std::uint32_t y = 0; y < p.height / 2 && written; ++y)
                written = std::fwrite(p.chroma + std::size_t{y} * p.chroma_pitch, 1, p.width, out) == p.width;
        });
        (*converted)->in_use->store(false);
        if (!read) return std::unexpected(read.error());
        if (!written) return std::unexpected(fmt::format("{}: {}", job.output.string(), os_error_text(errno)));
        ++k;
    }
    // Pushes the data out of the stdio buffer and then to the disk before the rename, so that the
    // output name does not come to stand for a half-written file. Write errors held back by
    // buffering show up here.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0)
        return std::unexpected(fmt::format("{}: {}", job.output.string(), os_error_text(errno)));
    closer.reset();
    if (auto ok = part->commit(); !ok) return std::unexpected(ok.error());
    return fmt::format("{} Bilder roh (NV12) geschrieben", k);
}

}  // namespace

std::uint32_t test_bank_cap(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                            std::optional<std::uint32_t> native_cap) {
    if (native_cap) return *native_cap;
    // 1920×1080 at 60 frames gives exactly 50, and other formats scale with their pixel rate:
    // 3840×2160 at 60 gives 200, cut to 150, and 1280×720 at 30 gives 11, raised to 30. The
    // product needs 64 bits. A given native_cap is taken as it is, outside these limits too. The
    // unit is Mbit/s, as run_test_bank multiplies it by 1000000.
    const std::uint64_t computed = std::uint64_t{width} * height * fps * 50 / 124416000;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(computed, 30, 150));
}

std::size_t test_bank_profile_row(std::optional<std::uint32_t> tw_profile) {
    if (!tw_profile) return 0;
    // A number beyond the table picks its last row instead of reading past the end; without a
    // number row 0 is used.
    return std::min<std::size_t>(*tw_profile, kEncoderProfiles.size() - 1);
}

Status check_test_bank_format(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
    // Even sizes are needed because NV12 stores chroma at half the width and height.
    const auto ok = [](std::uint32_t v) { return v >= 16 && v <= 8192 && v % 2 == 0; };
    if (!ok(width) || !ok(height))
        return std::unexpected(fmt::format("Größe {}×{} nicht möglich (gerade Zahlen von 16 bis 8192)", width, height));
    // The lower limit also protects run_test_bank, which divides by the frame rate and takes a
    // remainder with it.
    if (fps < 1 || fps > 240) return std::unexpected(fmt::format("Bildrate {} nicht möglich (1 bis 240)", fps));
    return {};
}

Result<std::string> run_test_bank(const TestBankJob& job, const fs::path& log) {
    if (auto ok = check_test_bank_format(job.width, job.height, job.fps); !ok) return std::unexpected(ok.error());
    const bool raw = env_set("TW_BENCH_RAW");
    const std::uint32_t cap = test_bank_cap(job.width, job.height, job.fps, env_u32("TW_NATIVE_CAP"));
    const std::size_t row = test_bank_profile_row(env_u32("TW_PROFILE"));

    auto source = FrameSource::open(job.input, job.width, job.height);
    if (!source) return std::unexpected(source.error());
    const auto primary = find_monitor("");
    auto gpu = detect_gpu(primary ? primary->handle : 0, log);
    if (!gpu) return std::unexpected("Grafikkarte: " + gpu.error());

    std::vector<std::uint8_t> buffer(std::size_t{job.width} * 4 * job.height);
    // Points into buffer, so a newly decoded picture is seen without building another frame;
    // buffer must keep its size and place from here on.
    const CapturedFrame frame{buffer.data(), job.width, job.height, job.width * 4, 1, nullptr};

    // The encoder is set up in raw mode too: its settings size the converter's pool.
    const EncoderParams params{job.width, job.height, job.fps, kQuality, cap};
    auto encoder = open_profile_encoder(*gpu, params, row, log);
    if (!encoder) return std::unexpected(encoder.error());
    VideoEncoder& enc = **encoder;
    // Comes after the encoder because the converter is told whether the encoder's settings text
    // speaks of B-frames.
    auto converter = converter_new(*gpu, job.width, job.height, job.fps, text_says_b_frames(enc.settings_text()), log);
    if (!converter) return std::unexpected("Umrechnung: " + converter.error());
    if (raw) return run_raw(*source, **converter, frame, buffer, job, log);

    // Declared before the ring, so on leaving the function the ring is destroyed first and its
    // folder removed afterwards.
    auto work = WorkFolder::make();
    if (!work) return std::unexpected(work.error());
    auto opened = ReplayRing::open({.dir = work->path(), .seconds = kRingSeconds, .recording_id = 1});
    if (!opened) return std::unexpected(opened.error());
    SharedRing ring(std::move(*opened));

    std::uint64_t byte_counter = 0;
    std::vector<EncodedPacket> packets;
    // Takes finished packets from the encoder into the ring. It runs after each accepted picture
    // and also during waits, so output does not pile up in the encoder.
    const auto move_packets = [&]() -> Status {
        if (auto taken = enc.take_packets(packets); !taken) return std::unexpected("Encoder: " + taken.error());
        return push_packets_to_ring(ring, packets, byte_counter);
    };
    // Timestamps count 100 ns units. The unrounded step is multiplied by the picture number, so
    // errors do not add up: 60 steps cut to 166666 would end at 9999960, 40 units short of one
    // second.
    const double frame_ticks = 10000000.0 / job.fps;
    const std::uint64_t target_bps = std::uint64_t{cap} * 1000000;
    std::uint64_t k = 0;
    for (;;) {
        auto more = source->next(buffer);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // One limit for all tries with the same picture; convert_waiting sets a further limit of
        // its own for each call.
        const auto until = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
            auto converted = convert_waiting(**converter, frame, log, move_packets);
            if (!converted) return std::unexpected(converted.error());
            const auto ts = saturating_cast<std::int64_t>(frame_ticks * static_cast<double>(k));
            auto taken = enc.submit_frame(*converted, ts);
            if (!taken) return std::unexpected(taken.error());
            if (*taken) break;
            // The encoder wants its output taken first; the same picture is converted again.
            if (std::chrono::steady_clock::now() >= until)
                return std::unexpected(std::string("Encoder nimmt seit 5 s kein Bild an"));
            if (auto ok = move_packets(); !ok) return std::unexpected(ok.error());
            std::this_thread::sleep_for(1ms);
        }
        ++k;
        if (auto ok = move_packets(); !ok) return std::unexpected(ok.error());
        // Once per second of video, the bits of that second are compared with the target: at a cap
        // of 50, 7000000 bytes are 56000000 bits against 50000000. The counter restarts so that
        // the next call sees only its own second.
        if (k % job.fps == 0) {
            enc.adapt_qp(byte_counter * 8, target_bps, log);
            byte_counter = 0;
        }
    }
    // The encoder may still hold pictures after the last submit; without draining, the end of the
    // video would be missing.
    if (auto drained = enc.drain(packets, kWaitLimit); !drained) return std::unexpected("Encoder: " + drained.error());
    if (auto pushed = push_packets_to_ring(ring, packets, byte_counter); !pushed) return std::unexpected(pushed.error());

    auto snapshot = ring.snapshot(kRingSeconds, std::nullopt);
    if (!snapshot) return std::unexpected(snapshot.error());
    ClipSource& clip = snapshot->clip;
    // The run feeds only video, so the audio list is emptied, and the stream sizes are filled in
    // from the job.
    clip.packets.audio.clear();
    clip.streams.width = job.width;
    clip.streams.height = job.height;
    clip.streams.sample_rate = 48000;
    // Created only now, so a run that fails while encoding leaves no temporary file beside the
    // output.
    auto part = PartFile::beside(job.output);
    if (!part) return std::unexpected(part.error());
    auto written = write_mp4(part->path(), clip);
    if (!written) return std::unexpected(written.error());
    if (auto ok = part->commit(); !ok) return std::unexpected(ok.error());
    // Pictures in and frames out stand side by side, so a lost picture shows in the log line.
    return fmt::format("{} Bilder rein, {} raus, {:.1f} s, {:.1f} MB · {}", k, written->frames, written->duration_s,
                       static_cast<double>(written->bytes) / 1048576.0, enc.settings_text());
}

void encoder_test_bank(const TestBankJob& job) {
    const auto log = recorder_log_path();
    // Without a log path the run still goes ahead, with an empty path handed to everything that
    // logs.
    const fs::path log_path = log ? *log : fs::path();
    auto result = run_test_bank(job, log_path);
    recorder_log(log_path, result ? "TESTBANK OK: " + *result : "TESTBANK FEHLER: " + result.error());
}

}  // namespace reelvane::video
