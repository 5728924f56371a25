/*
 * Sends a clip file to the server in chunks, one POST after another on the calling thread, until a
 * reply carries the share link. cloud_upload_clip drives two nested loops: the outer one moves the
 * offset by the server's answers, the inner one repeats a send that got no answer. For each send a
 * new ChunkBody feeds the HTTP client from the file and reports progress. The upload id and the
 * total size are fixed before the first chunk and accompany all of them, which ties the requests
 * together.
 */
#include "desktop/cloud_upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "desktop/server_json.hpp"
#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound of one read from the file, and the piece size passed along with the request body.
constexpr std::size_t kPieceBytes = 262144;
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
constexpr int kAttemptsPerChunk = 3;
// A server whose "received" does not move on would keep us sending the same
// chunk for ever.
constexpr int kRepliesWithoutProgress = 3;

// The body of one send of one chunk, read with pread from the chunk's offset.
class ChunkBody {
public:
    // last_report_ starts one second in the past, so the first successful read is reported at
    // once.
    ChunkBody(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t total, const UploadProgress& progress)
        : fd_(fd), position_(offset), left_(length), total_(total), progress_(progress),
          last_report_(Clock::now() - 1s) {}

    std::expected<std::size_t, std::string> read(std::span<char> buffer) {
        // Zero tells the client that the body has ended.
        if (left_ == 0) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), kPieceBytes, left_}));
        ssize_t n = 0;
        do {
            // pread takes an explicit position and leaves the descriptor's own offset alone, so
            // position_ is the only record of where the send stands.
            n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(position_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(os_error_text(errno));
        position_ += static_cast<std::uint64_t>(n);
        left_ -= static_cast<std::uint64_t>(n);
        const auto now = Clock::now();
        // Limits reports to about one per 80 ms, except that the file's last byte is always
        // reported so that the display reaches the full size.
        if (n > 0 && (now - last_report_ > 80ms || position_ == total_)) {
            if (progress_) progress_(position_, total_);
            last_report_ = now;
        }
        return static_cast<std::size_t>(n);
    }

private:
    // Borrowed: the opened file must outlive this object, as it does within one attempt.
    int fd_;
    std::uint64_t position_;
    std::uint64_t left_;
    std::uint64_t total_;
    // A reference, so the caller's function must live as long as the upload.
    const UploadProgress& progress_;
    Clock::time_point last_report_;
};

Result<UploadResult> read_upload_result(const nlohmann::json& j) {
    auto id = json_text_field(j, "id");
    if (!id) return std::unexpected(id.error());
    auto url = json_text_field(j, "url");
    if (!url) return std::unexpected(url.error());
    auto used = json_u64_field(j, "used");
    if (!used) return std::unexpected(used.error());
    auto quota = json_u64_field(j, "quota");
    if (!quota) return std::unexpected(quota.error());
    return UploadResult{*id, *url, *used, *quota};
}

}  // namespace

// The parts are joined without a separator or padding: 255 ns and pid 16 give "ff10". A clock
// before 1970 counts as 0.
std::string make_upload_id(std::chrono::system_clock::time_point now, unsigned pid) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return fmt::format("{:x}{:x}", ns > 0 ? static_cast<unsigned long long>(ns) : 0ULL, pid);
}

std::string upload_file_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return "clip.mp4";
    return name;
}

Result<UploadResult> cloud_upload_clip(const CloudConnection& connection, const std::filesystem::path& path,
                                       std::string_view title, std::string_view game, const UploadProgress& progress,
                                       const platform::HttpClientOptions& http) {
    // Any file the user picked, but never a FIFO or a device: their reads block.
    const platform::FileRules rules{.max_bytes = UINT64_MAX, .links = platform::Links::follow};
    auto checked = platform::open_regular_file(path, rules);
    if (!checked) return std::unexpected(fmt::format("Datei nicht lesbar: {}", checked.error().text));
    const std::uint64_t total = checked->size;
    // Only the size was needed here; each attempt opens the file again.
    checked->fd.reset();
    // An empty file would give a chunk of length 0 and never a useful upload.
    if (total == 0) return std::unexpected(std::string("Die Datei ist leer."));

    const std::string file_name = percent_encode_header(upload_file_name(path));
    // Made once, outside the loops, because a retry or a later chunk with another id would not
    // belong to the same upload.
    const std::string upload_id = make_upload_id(std::chrono::system_clock::now(), static_cast<unsigned>(::getpid()));
    auto client = platform::HttpClient::create(http);
    if (!client) return std::unexpected(fmt::format("HTTP-Client: {}", client.error()));

    std::uint64_t offset = 0;
    int without_progress = 0;
    while (true) {
        // A 70 MiB file goes as 32, 32 and 6 MiB if the server keeps each chunk whole. The
        // subtraction cannot wrap, as the loop ends before offset reaches total.
        const std::uint64_t length = std::min(total - offset, kUploadChunkBytes);
        std::expected<platform::HttpResponse, platform::HttpFailure> reply;
        for (int attempt = 1;; ++attempt) {
            auto file = platform::open_regular_file(path, rules);
            if (!file) return std::unexpected(file.error().text);
            // A new body per attempt starts again at offset, so a retry resends the whole chunk
            // and the reported progress can step back.
            ChunkBody body(file->fd.get(), offset, length, total, progress);
            auto headers = cloud_auth_headers(connection);
            headers.insert(headers.end(), {{"x-upload-id", upload_id},
                                           {"x-offset", std::to_string(offset)},
                                           {"x-total", std::to_string(total)},
                                           {"x-filename", file_name},
                                           {"x-title", percent_encode_header(title)},
                                           {"x-game", percent_encode_header(game)}});
            platform::HttpRequest request{"POST", connection.server_url + "/api/clips/chunk", std::move(headers),
                                          platform::HttpBody{length, [&](std::span<char> b) { return body.read(b); },
                                                             kPieceBytes}};
            reply = client->fetch(request, kMaxReplyBytes);
            // Only a send that got no answer at all is tried again.
            if (reply || reply.error().status != 0) break;
            // Three sends at most with two pauses of 2 s; the count starts afresh for the next
            // chunk.
            if (attempt >= kAttemptsPerChunk) return std::unexpected(transport_error_text(reply.error()));
            std::this_thread::sleep_for(2s);
        }
        if (!reply) {
            const int status = reply.error().status;
            if (!platform::http_success(status))
                return std::unexpected(fmt::format("Server antwortet mit {}", platform::http_status_text(status)));
            // The status was good but the body could not be read, so it is unknown where to go on.
            return std::unexpected(std::string(kDecodeText));
        }
        if (auto ok = cloud_check_status(reply->status, reply->body); !ok) return std::unexpected(ok.error());
        const auto json = parse_server_json(reply->body);
        if (!json) return std::unexpected(std::string(kDecodeText));
        // The link marks the end of the upload, whatever the offset says.
        if (json->is_object() && json->contains("url")) return read_upload_result(*json);

        // Without a usable "received" the chunk counts as stored whole. Otherwise the server's
        // number decides: 20 MiB received of a first 32 MiB chunk makes the next one start at 20
        // MiB.
        std::uint64_t next = offset + length;
        if (json->is_object())
            if (const auto received = json->find("received"); received != json->end())
                if (const auto n = json_u64(*received)) next = *n;
        // The server claims to hold everything but sent no link, and nothing is left to send.
        if (next >= total) return std::unexpected(std::string(kUploadNotFinishedText));
        if (next > offset) {
            without_progress = 0;
        } else if (++without_progress >= kRepliesWithoutProgress) {
            return std::unexpected(std::string(kUploadNotFinishedText));
        }
        offset = next;
    }
}

}  // namespace reelvane
