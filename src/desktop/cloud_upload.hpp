#pragma once
// Chunked, resumable upload of one clip to the cloud server: chunks of at
// most 32 MiB, each one POST; the server answers with how many bytes it holds
// and the next chunk starts there. A failed send is tried again twice, 2 s
// apart; the final reply carries the share link.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "desktop/cloud.hpp"
#include "desktop/transfer_progress.hpp"

namespace reelvane {

inline constexpr std::uint64_t kUploadChunkBytes = std::uint64_t{32} << 20;
inline constexpr std::string_view kUploadNotFinishedText = "Server hat den Upload nicht abgeschlossen.";

struct UploadResult {
    std::string id;
    std::string url;
    std::uint64_t used = 0;
    std::uint64_t quota = 0;
    friend bool operator==(const UploadResult&, const UploadResult&) = default;
};

// (bytes sent of the file, file size); called on the uploading thread.
using UploadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Lower-case hex of the nanoseconds since 1970, then of the process id.
std::string make_upload_id(std::chrono::system_clock::time_point now, unsigned pid);

// The file name announced to the server: the last path component when it is
// UTF-8, else "clip.mp4".
std::string upload_file_name(const std::filesystem::path& path);

Result<UploadResult> cloud_upload_clip(const CloudConnection& connection, const std::filesystem::path& path,
                                       std::string_view title, std::string_view game, const UploadProgress& progress,
                                       const platform::HttpClientOptions& http = cloud_http_client());

// Worker body of the share panel: the connection from the settings file,
// progress into `progress` with a repaint request each time, one reply (the
// window's Uploaded message wraps it), then a repaint request.
using UploadedReply = std::function<void(Result<UploadResult>)>;
void cloud_upload_thread(const UploadedReply& reply, const std::filesystem::path& path, const std::string& title,
                         const std::string& game, TransferProgressShare progress);

}  // namespace reelvane
