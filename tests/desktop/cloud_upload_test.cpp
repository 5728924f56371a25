/*
 * Drives cloud_upload_clip against a loopback TLS server and checks both what goes over the wire
 * and what the caller gets back. A test writes a file, scripts the replies for /api/clips/chunk
 * and hands both to upload(), which runs one whole transfer and returns the result, the logged
 * requests and the progress calls. The replies steer the sender: "received" sets the next offset,
 * and a reply with the clip's id and url ends the upload. When a script is shorter than the number
 * of requests, its last reply is repeated, and the cases where the sender gives up depend on that.
 */
#include "desktop/cloud_upload.hpp"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/loopback_ca.hpp"

namespace reelvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// 32 MiB, 32 * 1024 * 1024, the length at which the sender cuts a chunk. The offset cases sit on
// this edge: a file of exactly this size, and files one byte longer.
constexpr std::uint64_t kChunk = 33554432;
const std::string kFinal = R"({"id":"c1","url":"https://s/c1","used":100,"quota":1000})";

// A file of n bytes whose every position holds a different pattern, so a
// chunk read from the wrong offset changes its hash.
std::string patterned(std::uint64_t n) {
    std::string bytes(n, '\0');
    // The product is computed in 64 bits: the last index of a file one byte over 32 MiB, 33554432,
    // gives about 8.9e16, so nothing wraps before the shift.
    for (std::uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

// {end} is a placeholder, not JSON. The server has to put the end of the chunk there, or the case
// that expects kUploadNotFinishedText for this reply would get kDecodeText instead.
json ack_end() { return {{"body", R"({"received":{end}})"}}; }
json final_reply() { return {{"body", kFinal}}; }

class ChunkedUpload : public test::LoopbackTls {
protected:
    // What one transfer left behind, from both sides: result and progress come from the client,
    // chunks from the server's log, in order of arrival.
    struct Run {
        Result<UploadResult> result;
        std::vector<test::LoggedRequest> chunks;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    };

    // Starts a fresh server for each call, so the log holds the requests of this transfer alone
    // and the scripted replies begin again at the first one.
    Run upload(const fs::path& file, const json& replies, std::string_view title = "Sieg", std::string_view game = "Minecraft") {
        auto server = serve({{"/api/clips/chunk", replies}});
        // A server that does not start comes back as a failed result, so the caller's ASSERT_TRUE
        // prints "no server".
        if (!server) return {std::unexpected(std::string("no server")), {}, {}};
        // The empty error only fills the place until cloud_upload_clip returns; run must exist
        // before the call because the progress callback writes into it.
        Run run{std::unexpected(std::string()), {}, {}};
        const auto conn = make_cloud_connection(server->url(""), "tok").value();
        run.result = cloud_upload_clip(
            conn, file, title, game, [&](std::uint64_t done, std::uint64_t total) { run.progress.emplace_back(done, total); },
            trusting(cloud_http_client()));
        run.chunks = server->requests("/api/clips/chunk");
        return run;
    }
    // Cases in a loop reuse the name clip.mp4, so each one replaces the file of the case before
    // it.
    fs::path make_file(const std::string& name, const std::string& bytes) {
        const auto path = dir_.path() / name;
        test::write_text(path, bytes);
        return path;
    }

    test::TempDir dir_{"reelvane-upload"};
};

TEST_F(ChunkedUpload, ChunksOf32MiBFromTheRightOffsets) {
    // offsets[i] and lengths[i] describe the i-th request expected, not the i-th part of the file:
    // a resend appears as a second entry. With "received" 1234 of 5000 bytes the next request
    // starts at 1234 and carries the remaining 3766.
    const struct {
        const char* name;
        std::uint64_t size;
        json replies;
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint64_t> lengths;
    } cases[] = {
        {"exactly 32 MiB is one chunk", kChunk, json::array({final_reply()}), {0}, {kChunk}},
        {"one byte more needs a second chunk", kChunk + 1, json::array({ack_end(), final_reply()}), {0, kChunk}, {kChunk, 1}},
        {"no \"received\": the chunk counts as arrived", kChunk + 1, json::array({{{"body", "{}"}}, final_reply()}),
         {0, kChunk}, {kChunk, 1}},
        {"\"received\" 0 sends the first chunk again", 5000, json::array({{{"body", R"({"received":0})"}}, final_reply()}),
         {0, 0}, {5000, 5000}},
        {"\"received\" mid-chunk resumes there", 5000, json::array({{{"body", R"({"received":1234})"}}, final_reply()}),
         {0, 1234}, {5000, 3766}},
        {"an early final reply ends the upload", kChunk + 1, json::array({final_reply()}), {0}, {kChunk}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = patterned(c.size);
        const auto file = make_file("clip.mp4", bytes);
        const auto run = upload(file, c.replies);
        ASSERT_TRUE(run.result) << run.result.error();
        EXPECT_EQ(*run.result, (UploadResult{"c1", "https://s/c1", 100, 1000}));
        // Fatal on purpose, since the loop below uses the index of a logged chunk to read offsets
        // and lengths.
        ASSERT_EQ(run.chunks.size(), c.offsets.size());
        for (std::size_t i = 0; i < run.chunks.size(); ++i) {
            const auto& chunk = run.chunks[i];
            EXPECT_EQ(chunk.headers.at("x-offset"), std::to_string(c.offsets[i]));
            EXPECT_EQ(chunk.headers.at("x-total"), std::to_string(c.size));
            // The announced length and the bytes that really arrived are checked separately, then
            // the hash ties them to the right part of the file.
            EXPECT_EQ(chunk.headers.at("content-length"), std::to_string(c.lengths[i]));
            EXPECT_EQ(chunk.body_len, c.lengths[i]);
            EXPECT_EQ(chunk.body_sha256, test::sha256_hex(std::string_view(bytes).substr(c.offsets[i], c.lengths[i])));
            // Every chunk, resends included, must carry the id of the first one.
            EXPECT_EQ(chunk.headers.at("x-upload-id"), run.chunks[0].headers.at("x-upload-id"));
        }
    }
}

// Names are percent-encoded byte by byte from their UTF-8 form: ä is C3 A4 and a space is 20,
// which gives %C3%A4%20b.
TEST_F(ChunkedUpload, HeadersOfAChunk) {
    const auto file = make_file("ä b.mp4", patterned(1000));
    const auto run = upload(file, json::array({final_reply()}), "ä b", "Rocket League");
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_EQ(run.chunks.size(), 1u);
    const auto& h = run.chunks[0].headers;
    EXPECT_EQ(run.chunks[0].method, "POST");
    EXPECT_EQ(h.at("authorization"), "Bearer tok");
    EXPECT_EQ(h.at("user-agent"), "Reelvane");
    EXPECT_EQ(h.at("x-filename"), "%C3%A4%20b.mp4");
    EXPECT_EQ(h.at("x-title"), "%C3%A4%20b");
    EXPECT_EQ(h.at("x-game"), "Rocket%20League");
    EXPECT_FALSE(h.contains("content-type"));
    EXPECT_FALSE(h.contains("expect"));
    EXPECT_FALSE(h.contains("transfer-encoding"));
    // Hex of the nanoseconds, then of our process id.
    const std::string pid_hex = fmt::format("{:x}", ::getpid());
    const auto& id = h.at("x-upload-id");
    // The upload runs inside the test process, so getpid() here gives the same number as in the
    // id.
    EXPECT_TRUE(id.ends_with(pid_hex)) << id;
    // Nanoseconds since 1970 passed 16^15, about 1.15e18, and so take 16 hex digits; asking for 15
    // leaves one to spare.
    EXPECT_GE(id.size(), pid_hex.size() + 15);
}

// The bytes FF and FE never occur in valid UTF-8, yet Linux allows them in a file name. The upload
// still succeeds; only the announced name falls back.
TEST_F(ChunkedUpload, NameThatIsNotUtf8IsAnnouncedAsClipMp4) {
    const auto file = make_file("\xff\xfe.mp4", patterned(10));
    const auto run = upload(file, json::array({final_reply()}));
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(run.chunks.at(0).headers.at("x-filename"), "clip.mp4");
}

TEST_F(ChunkedUpload, ProgressEndsWithTheWholeFile) {
    // 786449 bytes, still a single chunk. The odd 17 bytes at the end must be counted too for the
    // last call to report the full size.
    const std::uint64_t size = 3 * 262144 + 17;
    const auto run = upload(make_file("clip.mp4", patterned(size)), json::array({final_reply()}));
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), std::make_pair(size, size));
    // Progress may repeat a value but must not go back.
    for (std::size_t i = 1; i < run.progress.size(); ++i) EXPECT_LE(run.progress[i - 1].first, run.progress[i].first);
}

TEST_F(ChunkedUpload, EndsWithoutAFinalReply) {
    // sends tells giving up at once from trying again: a reply that makes no headway is allowed
    // three sends, while a refusal or an unreadable reply ends the upload after one.
    const struct {
        const char* name;
        json replies;
        std::size_t sends;
        std::string want;
    } cases[] = {
        {"all bytes acknowledged, no url", json::array({ack_end()}), 1, std::string(kUploadNotFinishedText)},
        {"\"received\" never moves", json::array({{{"body", R"({"received":0})"}}}), 3, std::string(kUploadNotFinishedText)},
        {"413 is not tried again", json::array({{{"status", 413}, {"body", "zu groß"}}}), 1,
         "Server antwortet mit 413 Payload Too Large"},
        {"refusal with a text", json::array({{{"status", 507}, {"body", R"({"error":"Speicher voll"})"}}}), 1,
         "Speicher voll"},
        {"reply not JSON", json::array({{{"body", "<html>"}}}), 1, std::string(kDecodeText)},
        {"final reply without quota", json::array({{{"body", R"({"id":"c","url":"u","used":1})"}}}), 1,
         "missing field `quota`"},
        {"final reply with negative used", json::array({{{"body", R"({"id":"c","url":"u","used":-1,"quota":1})"}}}), 1,
         "invalid type for field `used`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = upload(make_file("clip.mp4", patterned(4000)), c.replies);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), c.want);
        EXPECT_EQ(run.chunks.size(), c.sends);
    }
}

// Three attempts are the limit: two drops followed by a final reply succeed, three drops fail.
TEST_F(ChunkedUpload, LostConnectionsAreTriedAgainTwoSecondsApart) {
    const auto drop = json{{"drop", 1000}};
    const auto run = upload(make_file("clip.mp4", patterned(100000)), json::array({drop, drop, final_reply()}));
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_EQ(run.chunks.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        // The 0.05 seconds below two allow for jitter in when the server notes each request.
        EXPECT_GE(run.chunks[i].time - run.chunks[i - 1].time, 1.95);
        EXPECT_EQ(run.chunks[i].headers.at("x-offset"), "0");
    }

    const auto lost = upload(make_file("clip.mp4", patterned(100000)), json::array({drop}));
    ASSERT_FALSE(lost.result);
    EXPECT_EQ(lost.chunks.size(), 3u);
    // The server was reached before the connection broke, so the text must differ from the one for
    // a port where nobody listens.
    EXPECT_NE(lost.result.error(), kServerUnreachableText);
    EXPECT_FALSE(lost.result.error().empty());
}

// The server is up for the empty and the missing file, so an empty log shows that both were
// refused before any request went out.
TEST_F(ChunkedUpload, FilesThatCannotBeSent) {
    const auto empty = upload(make_file("leer.mp4", ""), json::array({final_reply()}));
    EXPECT_EQ(empty.result.error(), "Die Datei ist leer.");
    EXPECT_TRUE(empty.chunks.empty());

    const auto missing = upload(dir_.path() / "fehlt.mp4", json::array({final_reply()}));
    EXPECT_EQ(missing.result.error(), "Datei nicht lesbar: No such file or directory (os error 2)");
    EXPECT_TRUE(missing.chunks.empty());

    const auto closed =
        cloud_upload_clip(make_cloud_connection(fmt::format("https://127.0.0.1:{}", test::closed_port()), "t").value(),
                          make_file("clip.mp4", "x"), "t", "g", {}, trusting(cloud_http_client()));
    EXPECT_EQ(closed.error(), kServerUnreachableText);
}

}  // namespace
}  // namespace reelvane
