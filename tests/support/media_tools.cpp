/*
 * Makes test clips and measures media files by running ffmpeg, ffprobe and ImageMagick's identify
 * as child processes. Calls go through run_tool, which checks that the program exists and captures
 * its output; the callers then judge the exit code and parse stdout. A tool that cannot run
 * surfaces as std::runtime_error. No state is kept between calls: files on disk are the link
 * between making a clip and probing it.
 */
#include "support/media_tools.hpp"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

#include "support/harness.hpp"

namespace reelvane::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void require(const std::string& program) {
    if (auto ok = require_program(program); !ok) throw std::runtime_error(ok.error());
}

}  // namespace

// argv must hold at least the program name, since front() is read before the vector is moved away.
// A nonzero exit code is not an error here; the result goes back for the caller to judge.
platform::RunResult run_tool(std::vector<std::string> argv) {
    require(argv.front());
    auto r = platform::run_process({.argv = std::move(argv), .out = platform::Stdio::pipe, .err = platform::Stdio::pipe},
                                   std::chrono::seconds(60));
    if (!r) throw std::runtime_error(r.error());
    if (r->timed_out) throw std::runtime_error("Zeitüberschreitung: " + r->err);
    return *r;
}

void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    const auto r = run_tool(std::move(args));
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg: " + r.err);
}

void make_clip(const fs::path& out, const ClipSpec& spec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     fmt::format("testsrc2=size={}:rate={}:duration={}", spec.size, spec.fps, spec.seconds)};
    // The tones lie 110 Hz apart: track 0 is 330 Hz, track 1 is 440 Hz.
    for (int t = 0; t < spec.audio_tracks; ++t)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 fmt::format("sine=frequency={}:sample_rate=48000:duration={}", 330 + 110 * t, spec.seconds)});
    args.insert(args.end(), {"-map", "0:v"});
    // Input 0 is the picture source, so the sound of track t comes from input t + 1.
    for (int t = 0; t < spec.audio_tracks; ++t) args.insert(args.end(), {"-map", fmt::format("{}:a", t + 1)});
    args.insert(args.end(), {"-c:v", spec.video_codec, "-g", std::to_string(spec.gop), "-pix_fmt", "yuv420p"});
    // Equal keyint and min-keyint with scene cuts off put key frames at a fixed distance: gop 45
    // at 30 fps gives one every 1.5 s. bframes has no effect with other codecs.
    if (spec.video_codec == "libx264")
        args.insert(args.end(), {"-bf", std::to_string(spec.bframes), "-preset", "veryfast", "-x264-params",
                                 fmt::format("keyint={}:min-keyint={}:scenecut=0", spec.gop, spec.gop)});
    if (spec.audio_tracks > 0) {
        args.insert(args.end(), {"-c:a", "aac", "-ac", std::to_string(spec.audio_channels), "-b:a", "96k"});
        if (!spec.audio_filter.empty()) args.insert(args.end(), {"-af", spec.audio_filter});
    }
    args.push_back(out.string());
    ffmpeg(std::move(args));
}

json probe(const fs::path& file) {
    const auto r = run_tool({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()});
    if (r.exit_code != 0) throw std::runtime_error("ffprobe: " + r.err);
    return json::parse(r.out);
}

std::vector<json> probe_streams(const fs::path& file, const std::string& type) {
    std::vector<json> out;
    const json all = probe(file);
    for (const auto& s : all["streams"])
        if (s.value("codec_type", "") == type) out.push_back(s);
    return out;
}

std::vector<json> probe_video_frames(const fs::path& file) {
    const auto r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_frames", "-show_entries",
                             "frame=pts_time,key_frame,pict_type", "-of", "json", file.string()});
    if (r.exit_code != 0) throw std::runtime_error("ffprobe: " + r.err);
    const auto j = json::parse(r.out);
    return {j["frames"].begin(), j["frames"].end()};
}

std::string decode_errors(const fs::path& file) {
    const auto r = run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0", "-f", "null", "-"});
    // A failed run yields text even when ffmpeg printed nothing, so an empty result means exit
    // code 0 and no messages.
    return r.exit_code == 0 ? r.err : fmt::format("exit {}: {}", r.exit_code, r.err);
}

std::vector<PictureHash> picture_hashes(const fs::path& file) {
    // passthrough neither drops nor repeats pictures, and copyts keeps the file's own timestamps
    // instead of shifting them.
    const auto r = run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v", "-fps_mode", "passthrough",
                             "-copyts", "-f", "framemd5", "-"});
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg framemd5: " + r.err);
    std::vector<PictureHash> out;
    std::istringstream lines(r.out);
    double tb = 1;
    for (std::string line; std::getline(lines, line);) {
        // This header gives the unit of the timestamps: "#tb 0: 1/15360" sets tb to 1/15360, so a
        // pts of 512 becomes about 0.0333 s. The line itself is then skipped below like the other
        // # lines.
        if (line.starts_with("#tb 0:")) {
            const auto slash = line.find('/');
            tb = std::stod(line.substr(6, slash - 6)) / std::stod(line.substr(slash + 1));
        }
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
        out.push_back({std::stod(f.at(2)) * tb, f.back().substr(f.back().find_first_not_of(' '))});
    }
    return out;
}

ImageFacts identify_image(const fs::path& file) {
    // The fx means run from 0 to 1, hence the factor 255.
    const auto r = run_tool({"identify", "-format", "%m %w %h %[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255]",
                             file.string()});
    if (r.exit_code != 0) throw std::runtime_error("identify: " + r.err);
    ImageFacts f;
    std::istringstream in(r.out);
    in >> f.format >> f.width >> f.height >> f.red >> f.green >> f.blue;
    return f;
}

// ffprobe writes times as JSON strings but sizes such as width as numbers; "1.500000" and 1.5 both
// give 1.5.
double number(const json& v) { return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>(); }

}  // namespace reelvane::test
