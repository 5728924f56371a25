#pragma once
// Test media made by Debian's ffmpeg, and the independent tools (ffprobe,
// ffmpeg, ImageMagick) that check what the program wrote. A missing tool
// throws with the package to install.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

namespace reelvane::test {

// Runs a tool to its end (60 s at most); throws when it cannot start or hangs.
platform::RunResult run_tool(std::vector<std::string> argv);
// "ffmpeg -v error -y" with these arguments; throws with ffmpeg's text when it fails.
void ffmpeg(std::vector<std::string> args);

// H.264 in MP4, made from testsrc2 and sine tones.
struct ClipSpec {
    double seconds = 10;
    int bframes = 2;
    int gop = 45;            // pictures
    int fps = 30;
    std::string size = "320x240";
    int audio_tracks = 1;    // stereo AAC-LC, 48 kHz, each its own tone
    int audio_channels = 2;
    std::string audio_filter;  // applied to every track, e.g. a silent gap
    std::string video_codec = "libx264";
};
void make_clip(const std::filesystem::path& out, const ClipSpec& spec);

// ffprobe -show_streams -show_format as JSON.
nlohmann::json probe(const std::filesystem::path& file);
std::vector<nlohmann::json> probe_streams(const std::filesystem::path& file, const std::string& type);
// Video frames as ffprobe reports them (pts_time, key_frame, pict_type).
std::vector<nlohmann::json> probe_video_frames(const std::filesystem::path& file);
// ffmpeg -v error decoding every stream: its messages (empty when clean).
std::string decode_errors(const std::filesystem::path& file);
// Per picture "pts,md5" in display order, through ffmpeg's framemd5.
struct PictureHash {
    double time = 0;
    std::string md5;
};
std::vector<PictureHash> picture_hashes(const std::filesystem::path& file);
// Width and height through ImageMagick's identify, and the mean colour (0..255 each).
struct ImageFacts {
    std::string format;
    int width = 0;
    int height = 0;
    double red = 0, green = 0, blue = 0;
};
ImageFacts identify_image(const std::filesystem::path& file);

double number(const nlohmann::json& v);

}  // namespace reelvane::test
