/*
 * Checks how a running Roblox client's place is found in its logs and turned into a name fit for
 * display and file names. The pure helpers come first: picking the place id out of a log line,
 * recognising player logs and cleaning names. Then a temporary folder plays the client's log
 * folder, and one state object carries the current log, the read offset and the place id from call
 * to call. Last, a loopback HTTPS server answers the two requests of a name lookup, place to
 * universe and universe to name, and a hand-moved clock drives the retry delays.
 */
#include "games/roblox.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "support/loopback_ca.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using test::write_text;

TEST(RobloxLogLines, JoinLinesAndTheirPlaceIds) {
    // The last two number cases sit on either side of the largest 64-bit value:
    // 18446744073709551615 is taken, one more gives no id rather than a wrapped one.
    const struct {
        const char* line;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"2025-01-01T10:00:00.000Z,1.0,abc,6 [FLog::Output] ! Joining game 'a1b2' place 920587237 at 10.0.0.1",
         920587237},
        {"! Joining game 'x' ... later text place 42", 42},           // " place " anywhere after the join text
        {"place 7 ! Joining game 'x' nothing after", std::nullopt},  // the place text must follow
        {"! Joining game 'x' place ", std::nullopt},
        {"! Joining game 'x' place abc", std::nullopt},
        {"! Joining game 'x' place 18446744073709551615", 18446744073709551615ull},
        {"! Joining game 'x' place 18446744073709551616", std::nullopt},  // overflows
        {"Joining game 'x' place 5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(roblox_join_place_id(c.line), c.want);
    }
    EXPECT_TRUE(is_roblox_player_log("0.600.1_20250101T100000Z_Player_A1B2C_last.log"));
    // The player marker alone is not enough: crash handler logs carry it as well, and the name
    // must also end in ".log".
    EXPECT_FALSE(is_roblox_player_log("0.600.1_20250101T100000Z_Player_A1B2C_CrashHandler_last.log"));
    EXPECT_FALSE(is_roblox_player_log("0.600.1_Player_x.log.bak"));
    EXPECT_FALSE(is_roblox_player_log("0.600.1_Studio_x.log"));
}

TEST(RobloxNames, CleanPlaceName) {
    // Bracketed parts go with their content, and a closing bracket need not match the kind that
    // opened: in "(nested [deep) still) Tower" the depth runs 1, 2, 1, 0, and only "Tower" is
    // left. A closing bracket with no opener is dropped alone and its text stays. Control
    // characters and invalid bytes part words like a blank does, and runs of blanks shrink to one.
    const struct {
        const char* raw;
        const char* want;
    } cases[] = {
        {"[UPDATE] Grow a Garden \xF0\x9F\x8C\xB1", "Grow a Garden"},
        {"\xE3\x80\x90NEW\xE3\x80\x91 Adopt Me!", "Adopt Me!"},
        {"\xF0\x9F\x8C\xB1\xF0\x9F\x8C\xBB", ""},
        {"Brookhaven \xF0\x9F\x8F\xA1RP", "Brookhaven RP"},
        {"(nested [deep) still) Tower", "Tower"},
        {"closing) too] many )) Obby", "closing too many Obby"},
        {"--- Ship, Sail & Co. +2 ...", "Ship, Sail & Co. +2"},
        {"Über\tStraße\n«Kampf»", "Über Straße Kampf"},
        {"Tab\x01Name", "Tab Name"},
        {"a\xff" "b", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(clean_place_name(c.raw), c.want);
    }
    // Capped for file names on a character boundary, the ends trimmed again.
    const std::string long_name = std::string(98, 'x') + " \xC3\xA4\xC3\xA4";
    // The raw name has 103 bytes. A cut at 100 would split the first two-byte letter, so it moves
    // back to 99, and trimming the blank now at the end leaves 98.
    EXPECT_EQ(clean_place_name(long_name), std::string(98, 'x'));
    EXPECT_EQ(clean_place_name(std::string(300, 'y')).size(), 100u);
}

// A Roblox log folder that the test writes like the client does.
class RobloxLogFolder : public ::testing::Test {
protected:
    test::TempDir dir{"reelvane-roblox"};
    RobloxPlaceState state;

    fs::path log(const std::string& name) { return dir / name; }
    // Each call opens and closes the file, so the bytes are on disk before the next read. Binary
    // mode keeps the written length equal to the offsets that the tests compare.
    void append(const fs::path& file, std::string_view text) {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << text;
    }
    void read() { roblox_place_from_logs(state, dir.path()); }
    // Ages the older file instead of touching the newer one, since files written in quick
    // succession may share a time stamp. Both files must exist already, or reading and setting the
    // times throws.
    void make_newer(const fs::path& newer, const fs::path& older) {
        fs::last_write_time(older, fs::last_write_time(newer) - 10s);
    }
};

TEST_F(RobloxLogFolder, FollowsTheNewestPlayerLog) {
    const auto first = log("0.1_20250101T100000Z_Player_AAAA_last.log");
    append(first, "start\n! Joining game 'j' place 100 at x\n");
    append(log("0.1_20250101T110000Z_Player_BBBB_CrashHandler_last.log"), "! Joining game 'j' place 666\n");
    append(log("notes.txt"), "! Joining game 'j' place 667\n");
    // The text file, like the crash handler log, is now newer than the real log. If names were not
    // checked, place 666 or 667 would win.
    make_newer(log("notes.txt"), first);
    read();
    EXPECT_EQ(state.place_id, 100u);
    EXPECT_EQ(state.log_path, first);
    EXPECT_EQ(state.log_offset, fs::file_size(first));

    // Only new bytes are read; two joins in them: the first one counts.
    append(first, "! Joining game 'j' place 200\r\n! Joining game 'j' place 300\n");
    read();
    // The join to 300 is consumed along with the first one. It is not picked up by a later call,
    // as the offset check below shows.
    EXPECT_EQ(state.place_id, 200u);

    // A join line without its line feed yet is left for the next call.
    const auto before = state.log_offset;
    append(first, "noise\n! Joining game 'j' place 40");
    read();
    EXPECT_EQ(state.place_id, 200u);
    // Only the six bytes of "noise" and its line feed are consumed. Taking the unfinished line
    // would have reported place 40, while the finished one says 400.
    EXPECT_EQ(state.log_offset, before + 6);
    append(first, "0 tail\n");
    read();
    EXPECT_EQ(state.place_id, 400u);

    // A restarted client writes a newer log: the place is unknown until its join.
    const auto second = log("0.1_20250101T120000Z_Player_CCCC_last.log");
    append(second, "booting\n");
    make_newer(second, first);
    read();
    EXPECT_EQ(state.log_path, second);
    // The old place must not outlive its log, or the earlier game would be reported while the new
    // client is still starting.
    EXPECT_EQ(state.place_id, 0u);
    append(second, "! Joining game 'k' place 500\n");
    read();
    EXPECT_EQ(state.place_id, 500u);

    // A log cut below the offset is read again from its start.
    { std::ofstream(second, std::ios::trunc) << "! Joining game 'k' place 9\n"; }
    make_newer(second, first);
    read();
    EXPECT_EQ(state.place_id, 9u);
    // The rewritten log has 27 bytes against an old offset of 37, which is how the cut shows.
    // Reading on from 37 would never find this join.
    EXPECT_EQ(state.log_offset, fs::file_size(second));
}

TEST_F(RobloxLogFolder, NothingThereChangesNothing) {
    state.place_id = 5;
    roblox_place_from_logs(state, dir / "missing");
    read();
    // Neither a missing folder nor an empty one resets a place that is already known.
    EXPECT_EQ(state.place_id, 5u);
    EXPECT_FALSE(state.log_path);
}

// The two Roblox endpoints served over HTTPS on the loopback interface,
// with a certificate of the test's own CA.
class LoopbackRobloxApi : public test::LoopbackTls {
protected:
    std::unique_ptr<test::LoopbackServer> server;
    RobloxEndpoints endpoints;

    static nlohmann::json reply(const std::string& body) { return nlohmann::json::array({{{"body", body}}}); }

    void SetUp() override {
        nlohmann::json routes = nlohmann::json::object();
        // Routes are keyed by the whole request path, query included, so a lookup that asks with
        // the wrong id finds no reply.
        auto place = [&](int id, const std::string& body) {
            routes[fmt::format("/universes/v1/places/{}/universe", id)] = reply(body);
        };
        auto universe = [&](int id, const std::string& body) {
            routes[fmt::format("/v1/games?universeIds={}", id)] = reply(body);
        };
        // Places 2 to 4 fail at the first request because they give no usable universe id. Places
        // 5 to 8 get through to universes 15 to 18 and fail at the second.
        place(1, R"({"universeId": 11})");
        place(2, R"({"placeId": 2})");
        place(3, R"({"universeId": -3})");
        place(4, R"({"universeId": 1.5})");
        place(5, R"({"universeId": 15})");
        place(6, R"({"universeId": 16})");
        place(7, R"({"universeId": 17})");
        place(8, R"({"universeId": 18})");
        routes["/universes/v1/places/99/universe"] =
            nlohmann::json::array({{{"status", 404}, {"body", R"({"errors":[{"message":"not found"}]})"}}});
        universe(11, R"({"data":[{"id":11,"name":"[UPDATE] Grow a Garden \ud83c\udf31"},{"name":"second"}]})");
        universe(15, R"({"data":[]})");
        universe(16, R"({"data":[{"name":"\ud83c\udf31\ud83c\udf3b"}]})");
        universe(17, "not json at all");
        std::string big = "[";
        // Builds 1228803 bytes of valid JSON, above the limit of 1048576, so only the size can be
        // the reason for refusal.
        for (int i = 0; i < 600 * 1024; ++i) big += "0,";
        universe(18, big + "0]");
        server = serve(routes);
        ASSERT_TRUE(server);
        const std::string base = server->url("");
        endpoints.universes = base;
        endpoints.games = base;
        // Starts from the lookup's own HTTP options and adds trust in the test's CA, so the limits
        // and headers under test stay the real ones.
        endpoints.http = trusting(roblox_http_options());
    }
};

TEST_F(LoopbackRobloxApi, NameAndEveryFailureText) {
    const auto name = roblox_place_name(1, endpoints);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Grow a Garden");
    const auto asked = server->requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].path, "/universes/v1/places/1/universe");
    // The 11 comes from the first reply, which shows that the two requests are chained.
    EXPECT_EQ(asked[1].path, "/v1/games?universeIds=11");
    EXPECT_EQ(asked[0].headers.at("user-agent"), "Reelvane");

    const struct {
        std::uint64_t place;
        const char* error;
    } failures[] = {
        {2, "keine Universe-ID"},  // no such field
        {3, "keine Universe-ID"},  // negative
        {4, "keine Universe-ID"},  // fractional
        {99, "keine Universe-ID"}, // a 404 reply in JSON fails the field test
        {5, "kein Name"},          // empty data array
        {6, "leerer Name"},        // a name of emoji only
        {8, "response body larger than 1048576 bytes"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.place);
        const auto r = roblox_place_name(f.place, endpoints);
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), f.error);
    }
    const auto not_json = roblox_place_name(7, endpoints);
    ASSERT_FALSE(not_json);
    // The parser's message goes on with details of its own, so only a part of it is compared.
    EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
}

TEST_F(LoopbackRobloxApi, HttpsOnlyWithCheckedCertificates) {
    RobloxEndpoints plain = endpoints;
    // Host and port stay those of the running server, so the scheme is the only thing that can
    // cause the refusal.
    plain.universes = "http://127.0.0.1:" + std::to_string(server->port());
    const auto refused = roblox_place_name(1, plain);
    ASSERT_FALSE(refused);
    RobloxEndpoints untrusted = endpoints;
    untrusted.http.ca_bundle.reset();  // the system's store does not know the test's CA
    const auto unknown = roblox_place_name(1, untrusted);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(server->requests().empty());  // neither reached the server with a request
}

TEST_F(LoopbackRobloxApi, LookupStoresTheNameOrBacksOff) {
    SharedRobloxPlace shared;
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    std::vector<std::string> logged;
    // Holds the time by reference: moving the variable moves the lookup's clock, and half an hour
    // of delay passes without waiting.
    auto clock = [&] { return now; };
    auto log = [&](std::string_view line) { logged.emplace_back(line); };

    shared.state.place_id = 1;
    EXPECT_TRUE(roblox_lookup_due(shared.state, now));
    // The caller sets this mark before starting a lookup, and the run clears it at the end. While
    // it is set no second lookup is due.
    shared.state.lookup_running = true;
    EXPECT_FALSE(roblox_lookup_due(shared.state, now));
    roblox_lookup_run(shared, 1, endpoints, clock, log);
    EXPECT_FALSE(shared.state.lookup_running);
    EXPECT_EQ(shared.state.place_names.at(1), "Grow a Garden");
    EXPECT_FALSE(roblox_lookup_due(shared.state, now));  // known: never asked again
    EXPECT_TRUE(logged.empty());

    shared.state.place_id = 5;
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < 8; ++i) {
        // Being due again also proves that the failed run before cleared its running mark.
        ASSERT_TRUE(roblox_lookup_due(shared.state, now));
        shared.state.lookup_running = true;
        roblox_lookup_run(shared, 5, endpoints, clock, log);
        const auto& b = shared.state.backoff.at(5);
        waits.push_back(b.delay);
        // Not due one second before the delay ends. The time then moves to exactly its end, where
        // the next round demands that it is due.
        EXPECT_FALSE(roblox_lookup_due(shared.state, now + b.delay - 1s));
        now += b.delay;
    }
    // The delay doubles from 30 seconds. After 960 it would be 1920, so it is held at 1800 and
    // stays there.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{30s, 60s, 120s, 240s, 480s, 960s, 1800s, 1800s}));
    ASSERT_EQ(logged.size(), 8u);
    EXPECT_EQ(logged[0], "Roblox-Spielname für Place 5 nicht geladen: kein Name");
    // A failure is not stored as an empty name, since a known name would end the retries.
    EXPECT_FALSE(shared.state.place_names.contains(5));
}

}  // namespace
}  // namespace reelvane
