/*
 * Runs the HTTP client against servers on the loopback interface and checks both what the caller
 * gets back and what the server saw. A test gives the server a table of paths with their answers,
 * builds a client from options and sends requests through fetch, which collects a body up to a
 * cap, or stream, which hands over head and pieces. A failure carries a kind, a text and the
 * status, which is 0 if no answer head arrived. The server's request log shows whether a refused
 * request ever went out. The status text and URL tests need no server.
 */
#include "platform/http.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/loopback_ca.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using nlohmann::json;

// Shared helpers for the server tests. The routes map a path to an array of answers, each an
// object with fields such as status, body or headers.
class LoopbackHttp : public test::LoopbackTls {
protected:
    static std::unique_ptr<LoopbackServer> serve(const json& routes, bool tls = true) {
        if (tls) return LoopbackTls::serve(routes);
        auto s = LoopbackServer::start(routes, nullptr);
        // Does not end the test, because a function that returns a value cannot use ASSERT. The
        // null pointer returned below makes the caller's ASSERT_TRUE(server) stop it.
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    static HttpClient client(bool trust_test_ca = true, bool follow = false, bool impatient = false) {
        HttpClientOptions o;
        o.user_agent = "Reelvane";
        o.follow_redirects = follow;
        o = impatient ? trusting_impatient(o) : trusting(o);
        // Must come after the helpers that fill in the options, so that no test CA is left in the
        // final set and the server's certificate is unknown to the client.
        if (!trust_test_ca) o.ca_bundle.reset();
        return std::move(*HttpClient::create(o));
    }
};

TEST_F(LoopbackHttp, PostStreamsItsBodyWithOnlyTheHeadersGiven) {
    auto server = serve({{"/up", json::array({{{"status", 201}, {"body", "ok"}}})}});
    ASSERT_TRUE(server);
    std::string payload(300000, '\0');
    // The pattern runs through all 256 byte values, zero included, before it repeats. Text
    // handling that stops at a zero byte, or pieces sent out of place, would thus change the hash
    // compared at the end.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    std::size_t position = 0;
    std::size_t largest_piece = 0;
    // The last number caps the buffer given to the source: 300000 bytes at no more than 100000 a
    // call need at least three calls. The source is set afterwards and shares position and
    // largest_piece with the test by reference.
    HttpRequest request{"POST", server->url("/up"), {{"X-Extra", "a b"}}, HttpBody{payload.size(), {}, 100000}};
    request.body->source = [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        largest_piece = std::max(largest_piece, buffer.size());
        // The rest limits the last piece, and once everything is sent the source returns 0.
        const std::size_t n = std::min(buffer.size(), payload.size() - position);
        std::copy_n(payload.data() + position, n, buffer.data());
        position += n;
        return n;
    };
    auto c = client();
    auto reply = c.fetch(request, 1024);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, "ok");
    EXPECT_LE(largest_piece, 100000u);

    const auto seen = server->requests("/up");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Reelvane");
    EXPECT_EQ(seen[0].headers.at("x-extra"), "a b");
    // The size is known up front, so it is announced and the body is not sent chunked.
    EXPECT_EQ(seen[0].headers.at("content-length"), "300000");
    // libcurl by itself may add a form content type to a POST and an Expect header to a large one.
    // Neither was given by the caller, so neither may reach the server.
    EXPECT_FALSE(seen[0].has("content-type"));
    EXPECT_FALSE(seen[0].has("expect"));
    EXPECT_FALSE(seen[0].has("transfer-encoding"));
    EXPECT_EQ(seen[0].body_sha256, test::sha256_hex(payload));
}

// A status such as 404 still fills the reply with status and body. Callers must look at the status
// themselves, since an error means that the exchange itself failed.
TEST_F(LoopbackHttp, RefusedStatusesAreAnswersNotFailures) {
    auto server = serve({{"/gone", json::array({{{"status", 404}, {"body", "nope"}}})}});
    ASSERT_TRUE(server);
    auto c = client();
    auto reply = c.fetch({"GET", server->url("/gone"), {}, {}}, 1024);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "nope");
}

// Codes outside the table, such as 299 and 599, keep their number and get a fixed placeholder, so
// the text is never empty.
TEST(HttpStatusText, ReasonPhrasesComeFromOurTable) {
    const struct {
        int status;
        const char* want;
    } cases[] = {
        {200, "200 OK"},
        {302, "302 Found"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {413, "413 Payload Too Large"},
        {503, "503 Service Unavailable"},
        {599, "599 <unknown status code>"},
        {299, "299 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(http_status_text(c.status), c.want);
}

// The end of a body can be marked by closing the connection, by chunks or by a length. Only the
// last gives the head a content_length; for the other two it must stay empty, not 0, while the
// body still arrives in full.
TEST_F(LoopbackHttp, BodiesWithoutALengthArriveWhole) {
    const std::string body(150000, 'x');
    auto server = serve({{"/close", json::array({{{"body", body}, {"framing", "close"}}})},
                         {"/chunked", json::array({{{"body", body}, {"framing", "chunked"}}})},
                         {"/length", json::array({{{"body", body}}})}});
    ASSERT_TRUE(server);
    const struct {
        const char* path;
        std::optional<std::uint64_t> length;
    } cases[] = {{"/close", std::nullopt}, {"/chunked", std::nullopt}, {"/length", 150000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto cl = client();
        std::optional<HttpHead> head;
        std::string got;
        auto status = cl.stream(
            {"GET", server->url(c.path), {}, {}},
            [&](const HttpHead& h) {
                EXPECT_FALSE(head) << "head reported twice";
                head = h;
                return true;
            },
            [&](std::span<const char> piece) {
                EXPECT_TRUE(head) << "data before the head";
                got.append(piece.data(), piece.size());
                return true;
            });
        ASSERT_TRUE(status) << status.error().text;
        EXPECT_EQ(*status, 200);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->content_length, c.length);
        EXPECT_EQ(got, body);
    }
}

TEST_F(LoopbackHttp, TruncatedBodyFailsAfterTheHead) {
    auto server = serve({{"/cut", json::array({{{"body", std::string(5000, 'y')}, {"truncate", 1000}}})}});
    ASSERT_TRUE(server);
    auto c = client();
    // The cap of 1 MiB is far above 5000 bytes, so the failure can only come from the body ending
    // early. The status is still 200 because the head had already arrived.
    auto reply = c.fetch({"GET", server->url("/cut"), {}, {}}, 1 << 20);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().status, 200);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::other);
    EXPECT_TRUE(reply.error().text.starts_with("error reading response body")) << reply.error().text;
}

TEST_F(LoopbackHttp, OversizedBodyIsCutOffWithItsStatus) {
    auto server = serve({{"/big", json::array({{{"body", std::string(100000, 'z')}}})}});
    ASSERT_TRUE(server);
    auto c = client();
    // 100000 bytes against a cap of 1000: the caller gets an error and not the first 1000 bytes as
    // if they were the whole body.
    auto reply = c.fetch({"GET", server->url("/big"), {}, {}}, 1000);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::too_large);
    EXPECT_EQ(reply.error().status, 200);
}

TEST_F(LoopbackHttp, SilentServerEndsWithTheStallTimeOut) {
    auto server = serve({{"/quiet", json::array({{{"silent", true}}})}});
    ASSERT_TRUE(server);
    auto c = client(true, false, true);
    auto reply = c.fetch({"GET", server->url("/quiet"), {}, {}}, 1024);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::timed_out) << reply.error().text;
    // The request did reach the server, so the time ran out while waiting for the answer and not
    // while connecting. It was also not sent a second time.
    EXPECT_EQ(server->requests("/quiet").size(), 1u);
}

// A closed port and a name that does not resolve are connect failures; the .invalid domain is
// reserved and has no addresses. The listener that stays silent leaves the https connection
// waiting until time runs out. No head arrives in any case, so the status stays 0.
TEST_F(LoopbackHttp, UnreachableServersAreConnectFailuresOrTimeOuts) {
    test::SilentListener mute;
    const struct {
        std::string url;
        HttpFailureKind want;
    } cases[] = {
        {fmt::format("https://127.0.0.1:{}/x", test::closed_port()), HttpFailureKind::connect},
        {fmt::format("https://127.0.0.1:{}/x", mute.port()), HttpFailureKind::timed_out},
        {"https://name.invalid/x", HttpFailureKind::connect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto cl = client(true, false, true);
        auto reply = cl.fetch({"GET", c.url, {}, {}}, 1024);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, c.want) << reply.error().text;
        EXPECT_EQ(reply.error().status, 0);
    }
}

TEST_F(LoopbackHttp, CertificateOfAnUntrustedCaIsRefused) {
    auto server = serve({{"/x", json::array({{{"body", "secret"}}})}});
    ASSERT_TRUE(server);
    auto c = client(/*trust_test_ca=*/false);
    auto reply = c.fetch({"GET", server->url("/x"), {}, {}}, 1024);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::other) << reply.error().text;
    // The certificate is checked during the TLS handshake, before the request is sent, so the
    // server logs nothing. The kind is other, which keeps this apart from a server that cannot be
    // reached.
    EXPECT_TRUE(server->requests("/x").empty());
}

TEST_F(LoopbackHttp, RedirectsAreFollowedOnlyWhenAsked) {
    auto server = serve({{"/from", json::array({{{"status", 302}, {"headers", {{"Location", "/to"}}}, {"body", "moved"}}})},
                         {"/to", json::array({{{"body", "arrived"}}})}});
    ASSERT_TRUE(server);
    auto stay = client(true, false);
    // Without following, the 302 itself is the reply and the target is never asked.
    auto reply = stay.fetch({"GET", server->url("/from"), {}, {}}, 1024);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 302);
    EXPECT_TRUE(server->requests("/to").empty());

    auto follow = client(true, true);
    reply = follow.fetch({"GET", server->url("/from"), {}, {}}, 1024);
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "arrived");
}

// The plain server is tried directly and as the target of a redirect from the TLS server. The log
// must show one request for /from and none at the plain server, so the rule holds for each hop and
// not just for the first URL.
TEST_F(LoopbackHttp, HttpsOnlyClientsRefusePlainHttpAlsoAfterARedirect) {
    auto plain = serve({{"/to", json::array({{{"body", "in the clear"}}})}}, false);
    ASSERT_TRUE(plain);
    auto tls = serve({{"/from", json::array({{{"status", 302}, {"headers", {{"Location", plain->url("/to")}}}}})}});
    ASSERT_TRUE(tls);
    HttpClientOptions o;
    o.user_agent = "Reelvane";
    o.follow_redirects = true;
    o.https_only = true;
    auto c = std::move(*HttpClient::create(trusting(o)));
    for (const auto& url : {plain->url("/to"), tls->url("/from")}) {
        SCOPED_TRACE(url);
        auto reply = c.fetch({"GET", url, {}, {}}, 1024);
        ASSERT_FALSE(reply);
    }
    EXPECT_TRUE(plain->requests().empty());
    EXPECT_EQ(tls->requests("/from").size(), 1u);
}

TEST_F(LoopbackHttp, TotalTimeOutEndsARequestBeforeTheStallTimeOut) {
    auto server = serve({{"/quiet", json::array({{{"silent", true}}})}});
    ASSERT_TRUE(server);
    HttpClientOptions o;
    o.user_agent = "Reelvane";
    o = trusting(o);
    // Both limits report timed_out, so the kind alone cannot tell them apart. With 120 seconds for
    // a stall and 500 ms in total, only the total limit can end the request quickly.
    o.limits.stall_time = 120s;
    o.limits.total_timeout = 500ms;
    auto c = std::move(*HttpClient::create(o));
    auto reply = c.fetch({"GET", server->url("/quiet"), {}, {}}, 1024);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailureKind::timed_out) << reply.error().text;
}

// These requests are rejected as invalid before anything is sent, as the empty server log shows. A
// line break in a header value would otherwise start a header of its own, here X-Evil. The error
// text must not repeat the value, since it may hold a token.
TEST_F(LoopbackHttp, RequestsThatMustNotBeSent) {
    auto server = serve({{"/x", json::array({{{"body", "ok"}}})}}, /*tls=*/false);
    ASSERT_TRUE(server);
    const struct {
        const char* name;
        HttpRequest request;
    } cases[] = {
        {"file URL", {"GET", "file:///etc/hostname", {}, {}}},
        {"ftp URL", {"GET", fmt::format("ftp://127.0.0.1:{}/x", server->port()), {}, {}}},
        {"header value with a line break", {"GET", server->url("/x"), {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, {}}},
        {"header name with a colon", {"GET", server->url("/x"), {{"X:Y", "1"}}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = client();
        auto reply = cl.fetch(c.request, 1024);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpFailureKind::invalid) << reply.error().text;
        EXPECT_EQ(reply.error().text.find("Bearer"), std::string::npos) << "a header value leaked into the text";
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(LoopbackHttp, FailingOrShortBodySourceFailsTheRequest) {
    auto server = serve({{"/up", json::array({{{"body", "ok"}}})}}, /*tls=*/false);
    ASSERT_TRUE(server);
    // Lives outside the source so that it lasts between calls: the first call delivers 10 bytes
    // and later ones 0, which means the end of the data. That is short of the announced 100000, so
    // the request must fail instead of passing as a shorter upload.
    int calls = 0;
    const struct {
        const char* name;
        BodySource source;
        const char* want;
    } cases[] = {
        {"read error", [&](std::span<char>) -> std::expected<std::size_t, std::string> {
             return std::unexpected(std::string("Eingabe-/Ausgabefehler (os error 5)"));
         },
         "Eingabe-/Ausgabefehler (os error 5)"},
        {"end of file too early",
         [&](std::span<char> b) -> std::expected<std::size_t, std::string> {
             if (calls++ > 0) return 0;
             std::fill_n(b.data(), 10, 'a');
             return 10;
         },
         "ended after 10 of 100000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = client();
        auto reply = cl.fetch({"POST", server->url("/up"), {}, HttpBody{100000, c.source}}, 1024);
        ASSERT_FALSE(reply);
        // Both a read error and an early end get this kind, so a caller can tell a local problem
        // from one with the server. The source's own error text is kept within the failure text.
        EXPECT_EQ(reply.error().kind, HttpFailureKind::body_source);
        EXPECT_NE(reply.error().text.find(c.want), std::string::npos) << reply.error().text;
    }
}

TEST(HttpUrl, SchemeAndHostAsLibcurlReadsThem) {
    const struct {
        const char* url;
        const char* scheme;
        const char* host;
        bool loopback;
    } cases[] = {
        {"HTTPS://Example.COM/a", "https", "example.com", false},
        {"http://localhost:8080", "http", "localhost", true},
        {"http://127.0.0.1", "http", "127.0.0.1", true},
        {"http://127.200.3.4/x", "http", "127.200.3.4", true},
        {"http://[::1]:9/", "http", "::1", true},
        {"http://localhost.evil.example/", "http", "localhost.evil.example", false},
        {"http://127.0.0.1.evil.example/", "http", "127.0.0.1.evil.example", false},
        {"http://128.0.0.1/", "http", "128.0.0.1", false},
        {"http://127.0.0.1@evil.example/", "http", "evil.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = parse_url(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(is_loopback_host(parts->host), c.loopback);
    }
    // Text that does not parse gives an empty result, so callers must check it before reading
    // scheme or host.
    EXPECT_FALSE(parse_url("not a url at all"));
}

}  // namespace
}  // namespace reelvane::platform
