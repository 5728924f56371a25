/*
 * Follows an update check from its smallest part to the whole: version parsing and comparison,
 * strict reading of the manifest, the verdict on it, and the decision whether to show a balloon.
 * The last tests run check_for_update over HTTPS against a loopback server, where these steps work
 * together. A check ends as Available, NoUpdate or Failed, and the tests tell these apart by the
 * variant held in its result. The version compared against is 0.6.16 throughout.
 */
#include "desktop/update_check.hpp"

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/loopback_ca.hpp"

namespace reelvane {
namespace {

using nlohmann::json;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ParseVersion, PartsAndTheirFaults) {
    // White space around the text and leading small "v"s are dropped, then "." and "-" separate
    // the parts. A part that is not a number in range becomes 0 but keeps its place: "1.2.3-beta"
    // gives 1, 2, 3, 0, and "0.x.99" gives 0, 0, 99. A capital "V" is not stripped, so "V1" is one
    // unreadable part. One more than the 64-bit maximum also becomes 0 instead of wrapping or
    // clamping.
    const struct {
        const char* text;
        Version want;
    } cases[] = {
        {" v0.6.16 ", {0, 6, 16}},
        {"vv1", {1}},
        {"V1", {0}},
        {"1.2.", {1, 2, 0}},
        {"", {0}},
        {"1.2.3-beta", {1, 2, 3, 0}},
        {"2.0-rc1", {2, 0, 0}},
        {"+", {0}},
        {"+7.+1", {7, 1}},
        {"18446744073709551615", {kMax}},
        {"18446744073709551616.1", {0, 1}},
        {"0.x.99", {0, 0, 99}},
        {"1..2", {1, 0, 2}},
        {"\t1.2\n", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version(c.text), c.want);
    }
}

// Varies the remote version while the default platform entry stays valid, so a result other than
// Available comes from the comparison.
UpdateCheck check_against_current(const std::string& version, std::map<std::string, Platform> platforms = {
                                                                   {"linux-x86_64", {"https://dl/x", "c2ln"}}}) {
    return evaluate_manifest(Manifest{version, "", std::move(platforms)}, "0.6.16");
}

TEST(EvaluateManifest, OnlyANewerVersionIsAnUpdate) {
    // "0.6.16-1" counts as newer because the dash starts a fourth part: 0, 6, 16, 1 against 0, 6,
    // 16. "0.x.99" reads as 0, 0, 99 and loses at the second part, whatever follows.
    const struct {
        const char* remote;
        bool newer;
    } cases[] = {
        {"0.6.16", false}, {"v0.6.16", false}, {"0.6.16.0", false}, {"0.6.15.99", false}, {"0.x.99", false},
        {"0.6.17", true},  {"0.7", true},      {"1", true},         {"0.6.16-1", true},  {"v0.6.17", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        const auto check = check_against_current(c.remote);
        EXPECT_EQ(std::holds_alternative<UpdateCheck::Available>(check.result), c.newer);
        // Checking both alternatives also catches a Failed result, which would satisfy neither row
        // type.
        EXPECT_EQ(std::holds_alternative<UpdateCheck::NoUpdate>(check.result), !c.newer);
    }
    // Compared as unsigned numbers, not as signed ones or as text.
    EXPECT_GT(compare_versions({kMax}, {std::uint64_t{1} << 63}), 0);
    // As text, "10" would sort before "9".
    EXPECT_GT(compare_versions({0, 10}, {0, 9}), 0);
    EXPECT_EQ(compare_versions({1}, {1, 0, 0}), 0);
}

TEST(EvaluateManifest, AvailableCarriesTheManifestAsWritten) {
    const auto check = evaluate_manifest(
        Manifest{"v0.6.17", "Neu: alles", {{"linux-x86_64", {"https://dl/a", "U0lH"}}, {"windows-x86_64", {"w", "w"}}}},
        "0.6.16");
    const auto* found = std::get_if<UpdateCheck::Available>(&check.result);
    ASSERT_TRUE(found);
    // The "v" is stripped for comparing but kept in the reported version. Address and signature
    // come from the Linux entry, not from the Windows one beside it.
    EXPECT_EQ(found->info, (UpdateInfo{"v0.6.17", "0.6.16", "Neu: alles", "https://dl/a", "U0lH"}));
}

TEST(EvaluateManifest, NewerVersionWithoutOurPlatformFails) {
    // No entry at all, another system's entry, and a key that differs in one capital letter: the
    // lookup is exact. The version is compared first, so a manifest without platforms is a failure
    // just when it offers something newer.
    for (auto platforms : {std::map<std::string, Platform>{}, std::map<std::string, Platform>{{"windows-x86_64", {"u", "s"}}},
                           std::map<std::string, Platform>{{"Linux-x86_64", {"u", "s"}}}}) {
        const auto check = check_against_current("0.6.17", platforms);
        const auto* failed = std::get_if<UpdateCheck::Failed>(&check.result);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->text, "Kein Linux-Update in der Update-Datei");
    }
    // An older version needs no platform entry.
    EXPECT_TRUE(std::holds_alternative<UpdateCheck::NoUpdate>(check_against_current("0.6.1", {}).result));
}

TEST(ParseManifest, StrictReading) {
    // A well-formed member spliced into most bodies, so that a rejected body fails for the fault
    // its row names.
    const std::string platform = R"("platforms":{"linux-x86_64":{"url":"https://dl/x","signature":"c2ln"}})";
    // Notes may be missing and unknown keys are ignored, but a known key of the wrong type rejects
    // the whole manifest. So does a repeated key, at the top or nested, and anything but white
    // space after the closing brace.
    const struct {
        const char* name;
        std::string body;
        bool valid;
    } cases[] = {
        {"complete", R"({"version":"0.6.17","notes":"n",)" + platform + "}", true},
        {"no notes", R"({"version":"0.6.17",)" + platform + "}", true},
        {"white space around", " \n\t{\"version\":\"1\"," + platform + "}\r\n ", true},
        {"unknown keys", R"({"version":"1","x":[1,{"y":2}],)" + platform + "}", true},
        {"no platforms", R"({"version":"0.6.17","notes":"n"})", false},
        {"no version", "{" + platform + "}", false},
        {"version a number", R"({"version":17,)" + platform + "}", false},
        {"notes a number", R"({"version":"1","notes":3,)" + platform + "}", false},
        {"platform without signature", R"({"version":"1","platforms":{"linux-x86_64":{"url":"u"}}})", false},
        {"platforms a list", R"({"version":"1","platforms":[]})", false},
        {"trailing bytes", R"({"version":"1",)" + platform + "} x", false},
        {"two documents", R"({"version":"1",)" + platform + "}{}", false},
        {"duplicate key", R"({"version":"1","version":"2",)" + platform + "}", false},
        {"duplicate nested key",
         R"({"version":"1","platforms":{"linux-x86_64":{"url":"a","url":"b","signature":"s"}}})", false},
        {"not an object", "[]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_manifest(c.body).has_value(), c.valid);
    }
    const auto m = parse_manifest(R"({"version":"0.6.17",)" + platform + "}");
    ASSERT_TRUE(m);
    // Missing notes read as an empty string, not as a failure.
    EXPECT_EQ(m->notes, "");
    EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://dl/x");
}

UpdateCheck available(const std::string& version) {
    return {UpdateCheck::Available{UpdateInfo{version, "0.6.16", "", "u", "s"}}};
}

TEST(UpdateLoopStep, OneBalloonPerVersionAndNoneWhileAWindowExists) {
    // The rows form one sequence and depend on their order, because last_seen carries over. 0.6.18
    // is found while a window exists: no balloon appears, yet the version counts as seen, so none
    // follows after the window has closed. A failed check in between does not forget 0.6.17
    // either.
    const struct {
        const char* name;
        UpdateCheck check;
        bool window;
        bool stored;
        std::optional<std::string> balloon_text;
    } passes[] = {
        {"first find", available("0.6.17"), false, true, "Version 0.6.17 – öffne Reelvane zum Installieren."},
        {"same again", available("0.6.17"), false, true, std::nullopt},
        {"check failed", {UpdateCheck::Failed{"x"}}, false, false, std::nullopt},
        {"nothing new", {UpdateCheck::NoUpdate{}}, false, false, std::nullopt},
        {"same after a failure", available("0.6.17"), false, true, std::nullopt},
        {"newer while the window is open", available("0.6.18"), true, true, std::nullopt},
        {"that one after the window closed", available("0.6.18"), false, true, std::nullopt},
        {"newer again", available("0.6.19"), false, true, "Version 0.6.19 – öffne Reelvane zum Installieren."},
    };
    std::optional<std::string> last_seen;
    for (const auto& p : passes) {
        SCOPED_TRACE(p.name);
        const auto step = update_loop_step(last_seen, p.check, p.window);
        // The pending update follows the current check alone: set for an available version even
        // without a balloon, empty after a failure or when nothing is new.
        EXPECT_EQ(step.pending.has_value(), p.stored);
        // Stops here on a mismatch, because the expected text is dereferenced below.
        ASSERT_EQ(step.balloon.has_value(), p.balloon_text.has_value());
        if (step.balloon) {
            EXPECT_EQ(step.balloon->title, "Reelvane-Update verfügbar");
            EXPECT_EQ(step.balloon->text, *p.balloon_text);
        }
    }
    EXPECT_EQ(last_seen, "0.6.19");
}

class UpdateServer : public test::LoopbackTls {
protected:
    static UpdateSource source(const std::string& endpoint) { return UpdateSource{endpoint, trusting(update_http_client())}; }
    // For a server that never answers.
    static UpdateSource impatient_source(const std::string& endpoint) {
        return UpdateSource{endpoint, trusting_impatient(update_http_client())};
    }
    static std::string failure_text(const UpdateCheck& check) {
        const auto* failed = std::get_if<UpdateCheck::Failed>(&check.result);
        return failed ? failed->text : "(no failure)";
    }
    static inline const std::string kManifest =
        R"({"version":"v0.6.17","notes":"Fehler behoben","platforms":{"linux-x86_64":{"url":"https://dl/Reelvane","signature":"U0lH"}}})";
};

TEST_F(UpdateServer, FindsTheUpdateAndAsksPastCaches) {
    // Each path maps to a list of answers; the inner braces of key and value become one JSON
    // object.
    auto server = serve({{"/update/latest.json", json::array({{{"body", kManifest}}})}});
    ASSERT_TRUE(server);
    const auto check = check_for_update(source(server->url("/update/latest.json")));
    const auto* found = std::get_if<UpdateCheck::Available>(&check.result);
    ASSERT_TRUE(found) << failure_text(check);
    EXPECT_EQ(found->info, (UpdateInfo{"v0.6.17", "0.6.16", "Fehler behoben", "https://dl/Reelvane", "U0lH"}));
    const auto seen = server->requests("/update/latest.json");
    // A single request also proves that the check neither repeats nor probes first.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Reelvane");
    EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
}

TEST_F(UpdateServer, FailureTexts) {
    test::SilentListener mute;
    // "Prüfung fehlgeschlagen" covers the cases without a usable response: an error status, a
    // failed send or no address. "Datei unlesbar" means that the server answered with success but
    // its body was rejected. The huge body has 2 << 20 = 2097152 bytes, twice the limit of
    // 1048576.
    auto server = serve({
        {"/missing.json", json::array({{{"status", 404}, {"body", "<h1>weg</h1>"}}})},
        {"/teapot.json", json::array({{{"status", 599}}})},
        {"/trailing.json", json::array({{{"body", kManifest + " x"}}})},
        {"/duplicate.json", json::array({{{"body", R"({"version":"1","version":"2","platforms":{}})"}}})},
        {"/huge.json", json::array({{{"body", std::string(2 << 20, ' ')}}})},
        {"/quiet.json", json::array({{{"silent", true}}})},
        {"/moved.json", json::array({{{"status", 302}, {"headers", {{"Location", "/real.json"}}}}})},
        {"/real.json", json::array({{{"body", R"({"version":"0.6.16","platforms":{}})"}}})},
    });
    ASSERT_TRUE(server);
    // Compared by prefix, since the detail after "error sending request: " is left open. The
    // closed port needs no short time-out because the connection itself fails.
    const struct {
        std::string endpoint;
        std::string want_prefix;
        bool silent = false;  // the time-out is the answer
    } cases[] = {
        {server->url("/missing.json"), "Update-Prüfung fehlgeschlagen: Server antwortet mit 404 Not Found"},
        {server->url("/teapot.json"), "Update-Prüfung fehlgeschlagen: Server antwortet mit 599 <unknown status code>"},
        {server->url("/trailing.json"), "Update-Datei unlesbar: error decoding response body"},
        {server->url("/duplicate.json"), "Update-Datei unlesbar: error decoding response body"},
        {server->url("/huge.json"), "Update-Datei unlesbar: response body larger than 1048576 bytes"},
        {server->url("/quiet.json"), "Update-Prüfung fehlgeschlagen: error sending request: ", true},
        {fmt::format("https://127.0.0.1:{}/update/latest.json", test::closed_port()),
         "Update-Prüfung fehlgeschlagen: error sending request: "},
        {fmt::format("https://127.0.0.1:{}/update/latest.json", mute.port()),
         "Update-Prüfung fehlgeschlagen: error sending request: ", true},
        {"", "Update-Prüfung fehlgeschlagen: Keine Update-Adresse eingebaut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The silent endpoints end by time-out, so they get the client made for that; the others
        // keep the normal one.
        const auto text = failure_text(check_for_update(c.silent ? impatient_source(c.endpoint) : source(c.endpoint)));
        EXPECT_TRUE(text.starts_with(c.want_prefix)) << text;
    }
    // The update client follows a redirect to the manifest.
    EXPECT_TRUE(std::holds_alternative<UpdateCheck::NoUpdate>(check_for_update(source(server->url("/moved.json"))).result));
}

}  // namespace
}  // namespace reelvane
