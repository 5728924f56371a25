/*
 * Checks how the desktop client talks to a clip server, first through functions that need no
 * network and then through whole calls over TLS to servers on this machine. A connection made from
 * address and token comes first, since each call takes it together with the HTTP client options.
 * The loopback servers answer from a table of replies by path and record what they receive, so a
 * test can judge both the returned value and the request. Failures come back as text meant for the
 * user, which is why most are compared word for word.
 */
#include "desktop/cloud.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/loopback_ca.hpp"

namespace reelvane {
namespace {

using nlohmann::json;

TEST(CloudConnection, TokenGoesOnlyToHttpsOrThisMachine) {
    const std::string https_only = "Die Server-Adresse muss mit https:// beginnen.";
    const struct {
        const char* url;
        const char* token;
        std::string want_error;  // empty: accepted
    } cases[] = {
        {"", "tok", std::string(kNoServerText)},
        {"https://clips.example", "", std::string(kNoServerText)},
        {"https://clips.example", "tok", ""},
        {"HTTPS://Clips.Example/base", "tok", ""},
        {"http://127.0.0.1:8080", "tok", ""},
        {"http://localhost", "tok", ""},
        {"http://[::1]:5000", "tok", ""},
        {"http://clips.example", "tok", https_only},
        {"http://localhost.clips.example", "tok", https_only},
        {"http://127.0.0.1@clips.example", "tok", https_only},
        {"ftp://127.0.0.1", "tok", https_only},
        {"clips.example", "tok", https_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto conn = make_cloud_connection(c.url, c.token);
        // An empty address or token yields the "no server" text instead of the https one: an empty
        // address also lacks https, so emptiness has to be tested before the scheme.
        if (c.want_error.empty()) {
            ASSERT_TRUE(conn) << conn.error();
            // The address is kept exactly as given, capitals and base path included.
            EXPECT_EQ(conn->server_url, c.url);
        } else {
            ASSERT_FALSE(conn);
            EXPECT_EQ(conn.error(), c.want_error);
        }
    }
}

// Encoding goes byte by byte, not by character: "ä" is two bytes in UTF-8 and becomes "%C3%A4",
// and a lone 0xFF, which is not valid UTF-8, still becomes "%FF". The percent sign is encoded too,
// otherwise decoding would be ambiguous. Line breaks turn into "%0D%0A", so a value cannot begin a
// new header line.
TEST(PercentEncodeHeader, EveryByteButTheUnreservedOnes) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"a b/ä~", "a%20b%2F%C3%A4~"},
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"100%\r\n", "100%25%0D%0A"},
        {"\xff", "%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode_header(c.in), c.want) << c.in;
}

// The server's own words are used only when the body is a JSON object with a single "error" that
// is a string. HTML, a number, an array or a repeated "error" key falls back to the status line.
// For a 2xx status the body does not matter, so 204 passes even with an error text in it.
TEST(CloudCheckStatus, ServerErrorTextOrStatusLine) {
    const struct {
        int status;
        const char* body;
        const char* want;  // nullptr: accepted
    } cases[] = {
        {200, "", nullptr},
        {204, "{\"error\":\"egal\"}", nullptr},
        {401, R"({"error":"Zugangsschlüssel ungültig"})", "Zugangsschlüssel ungültig"},
        {401, "<html><body>Unauthorized</body></html>", "Server antwortet mit 401 Unauthorized"},
        {403, R"({"error":5})", "Server antwortet mit 403 Forbidden"},
        {404, R"({"message":"x"})", "Server antwortet mit 404 Not Found"},
        {500, R"(["error"])", "Server antwortet mit 500 Internal Server Error"},
        {409, R"({"error":"a","error":"b"})", "Server antwortet mit 409 Conflict"},
        {599, "", "Server antwortet mit 599 <unknown status code>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = cloud_check_status(c.status, c.body);
        if (c.want == nullptr) {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.want);
        }
    }
}

TEST(CloudReplies, ListAndAccountAreReadStrictly) {
    const std::string clip = R"({"id":"a1","title":"Sieg","game":"Minecraft","size":123,"created":1700000000,"url":"https://s/a1"})";
    // The second size is 2^64 - 1, the largest unsigned 64-bit number; passing through a signed
    // integer or a double would change it. The unknown key "extra" is ignored, so a server may add
    // fields.
    const auto list = parse_remote_clips("[" + clip + R"(,{"id":"b","title":"","game":"","size":18446744073709551615,"created":0,"url":"u","extra":true}])");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], (RemoteClip{"a1", "Sieg", "Minecraft", 123, 1700000000, "https://s/a1"}));
    EXPECT_EQ((*list)[1].size, 18446744073709551615u);
    // An empty array is a valid answer meaning no clips, not a decoding error.
    EXPECT_TRUE(parse_remote_clips("[]").value().empty());

    // One bad entry spoils the whole list: the first body puts a good clip before the incomplete
    // one and is still refused. Numbers are not converted either, so -1 and 1.5 fail rather than
    // being wrapped or rounded.
    const struct {
        const char* name;
        std::string body;
    } unreadable_lists[] = {
        {"missing created", "[" + clip + R"(,{"id":"b","title":"","game":"","size":1,"url":"u"}])"},
        {"negative size", R"([{"id":"b","title":"","game":"","size":-1,"created":0,"url":"u"}])"},
        {"fractional created", R"([{"id":"b","title":"","game":"","size":1,"created":1.5,"url":"u"}])"},
        {"id a number", R"([{"id":7,"title":"","game":"","size":1,"created":1,"url":"u"}])"},
        {"an object", "{}"},
        {"not JSON", "<html>"},
    };
    for (const auto& c : unreadable_lists) {
        SCOPED_TRACE(c.name);
        const auto got = parse_remote_clips(c.body);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), kDecodeText);
    }

    EXPECT_EQ(parse_account(R"({"name":"mira","used":5,"quota":10})").value(), (Account{"mira", 5, 10}));
    for (const char* body : {R"({"name":"mira","used":-1,"quota":10})", R"({"name":"mira","quota":10})", "[]"}) {
        const auto got = parse_account(body);
        ASSERT_FALSE(got) << body;
        EXPECT_EQ(got.error(), kDecodeText);
    }
}

class CloudServer : public test::LoopbackTls {
protected:
    // value() can be called unchecked because a loopback server's address with a non-empty token
    // meets the connection rule.
    static CloudConnection connection_to(const test::LoopbackServer& server) {
        return make_cloud_connection(server.url(""), "geheim-123").value();
    }
    // Builds on the options the program itself uses, so the requests below go out with its real
    // settings.
    static platform::HttpClientOptions http() { return trusting(cloud_http_client()); }
};

TEST_F(CloudServer, RequestsCarryTheTokenAndNothingElse) {
    auto server = serve({
        {"/api/clips", json::array({{{"body", R"([{"id":"a","title":"t","game":"g","size":1,"created":2,"url":"u"}])"}}})},
        {"/api/me", json::array({{{"body", R"({"name":"mira","used":1,"quota":2})"}}})},
        {"/api/clips/a%20b%2Fc", json::array({{{"status", 204}}})},
    });
    ASSERT_TRUE(server);
    const auto conn = connection_to(*server);
    const auto list = cloud_list_clips(conn, http());
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 1u);
    const auto account = cloud_account(conn, http());
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(*account, (Account{"mira", 1, 2}));
    // The id becomes a single path segment: "a b/c" is sent as "a%20b%2Fc". With a bare slash the
    // request would name a different path and miss the scripted reply. The 204 without a body
    // counts as success.
    const auto deleted = cloud_delete_clip(conn, "a b/c", http());
    EXPECT_TRUE(deleted) << deleted.error();

    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 3u);
    const std::pair<const char*, const char*> want[] = {{"GET", "/api/clips"}, {"GET", "/api/me"}, {"DELETE", "/api/clips/a%20b%2Fc"}};
    // Requests are compared by index, so this order must match the order of the calls above.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].second);
        EXPECT_EQ(seen[i].method, want[i].first);
        EXPECT_EQ(seen[i].path, want[i].second);
        EXPECT_EQ(seen[i].headers.at("authorization"), "Bearer geheim-123");
        EXPECT_EQ(seen[i].headers.at("user-agent"), "Reelvane");
        std::set<std::string> names(seen[i].header_names.begin(), seen[i].header_names.end());
        // Comparing the full set makes any additional header fail the test. A header sent twice
        // would not show, because the set merges equal names.
        EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept", "authorization"}));
    }
}

TEST_F(CloudServer, RefusalsAndUnreadableReplies) {
    auto server = serve({
        {"/api/clips", json::array({{{"status", 401}, {"body", R"({"error":"Zugangsschlüssel ungültig"})"}}})},
        {"/api/me", json::array({{{"status", 401}, {"body", "<html>401</html>"}}})},
    });
    ASSERT_TRUE(server);
    const auto conn = connection_to(*server);
    EXPECT_EQ(cloud_list_clips(conn, http()).error(), "Zugangsschlüssel ungültig");
    EXPECT_EQ(cloud_account(conn, http()).error(), "Server antwortet mit 401 Unauthorized");

    // These replies carry no error status, yet neither can be read: one clip lacks most of its
    // fields, and the account reply is cut short. Both must give the decode text and not the one
    // for an unreachable server.
    auto odd = serve({
        {"/api/clips", json::array({{{"body", R"([{"id":"a"}])"}}})},
        {"/api/me", json::array({{{"body", R"({"name":"x","used":1,"quota":2})"}, {"truncate", 10}}})},
    });
    ASSERT_TRUE(odd);
    const auto odd_conn = connection_to(*odd);
    EXPECT_EQ(cloud_list_clips(odd_conn, http()).error(), kDecodeText);
    EXPECT_EQ(cloud_account(odd_conn, http()).error(), kDecodeText);
}

// The target would answer with a valid empty list, so following the redirect would look like
// success. Instead the 302 is reported like other non-2xx replies, and the token never reaches the
// second server. The target starts first because its address goes into the Location header.
TEST_F(CloudServer, RedirectTargetReceivesNothing) {
    auto target = serve({{"/api/clips", json::array({{{"body", "[]"}}})}});
    ASSERT_TRUE(target);
    auto server = serve({{"/api/clips", json::array({{{"status", 302}, {"headers", {{"Location", target->url("/api/clips")}}}}})}});
    ASSERT_TRUE(server);
    EXPECT_EQ(cloud_list_clips(connection_to(*server), http()).error(), "Server antwortet mit 302 Found");
    EXPECT_TRUE(target->requests().empty());
}

TEST_F(CloudServer, UnreachableServers) {
    test::SilentListener mute;
    auto quiet = serve({{"/api/me", json::array({{{"silent", true}}})}});
    ASSERT_TRUE(quiet);
    // Each address fails at a later or different stage: connecting, the TLS handshake, waiting for
    // the reply, and the name lookup, as ".invalid" is reserved and never resolves. The user sees
    // the same text for all four.
    const std::string urls[] = {
        fmt::format("https://127.0.0.1:{}", test::closed_port()),
        fmt::format("https://127.0.0.1:{}", mute.port()),  // TCP accepted, TLS never answered
        quiet->url(""),                                    // answers nothing after the request
        "https://name.invalid",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const auto conn = make_cloud_connection(url, "tok").value();
        // Two of these servers stay silent, so their calls end only when a time limit of the
        // client runs out.
        EXPECT_EQ(cloud_account(conn, trusting_impatient(cloud_http_client())).error(), kServerUnreachableText);
    }
}

TEST_F(CloudServer, CertificateFaultIsShownAsTheClientDescribesIt) {
    auto server = serve({{"/api/me", json::array({{{"body", "{}"}}})}});
    ASSERT_TRUE(server);
    auto untrusting = cloud_http_client();
    // Taking the limits from http() leaves trust in the test certificate as the difference that
    // matters here.
    untrusting.limits = http().limits;
    const auto text = cloud_account(connection_to(*server), untrusting).error();
    EXPECT_NE(text, kServerUnreachableText);
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    // The handshake fails before any request is written, so the token has not left the client.
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace reelvane
