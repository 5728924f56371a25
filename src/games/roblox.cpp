/*
 * Follows the newest player log for join lines and turns the place id found there into a name fit
 * for a clip file name. Log reading and look-up meet in one RobloxPlaceState:
 * roblox_place_from_logs sets place_id, roblox_lookup_due judges it, and roblox_lookup_run stores
 * either the name or the next waiting time. A look-up takes two web requests, place to universe
 * and universe to game, and holds the mutex only while it stores the outcome, so logs can be read
 * meanwhile.
 */
#include "games/roblox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/update_build.hpp"
#include "games/installed.hpp"
#include "games/unicode_internal.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

// One call reads at most this much of a log; the rest follows on the next call.
constexpr std::uint64_t kLogChunk = 16u << 20;
// A reply of the web API is small; anything larger is refused.
constexpr std::size_t kMaxReplyBytes = 1u << 20;
// Place names go into clip file names.
constexpr std::size_t kPlaceNameBytes = 100;

constexpr std::string_view kJoinText = "! Joining game '";
constexpr std::string_view kPlaceText = " place ";

// Goes by modification time, not by file name. A file that vanishes or can't be examined during
// the listing is skipped through its own error code tec, so it doesn't end the loop as an error in
// ec would. An unreadable or absent folder gives nullopt.
std::optional<fs::path> newest_player_log(const fs::path& dir) {
    std::optional<fs::path> newest;
    std::optional<fs::file_time_type> newest_time;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_roblox_player_log(it->path().filename().string())) continue;
        std::error_code tec;
        if (!it->is_regular_file(tec)) continue;
        const auto t = it->last_write_time(tec);
        if (tec) continue;
        // With equal times the file listed later wins, and the listing order of a folder is
        // unspecified.
        if (!newest_time || t >= *newest_time) {
            newest = it->path();
            newest_time = t;
        }
    }
    return newest;
}

// Only the two ends are touched: "- Sky. Base -" becomes "Sky. Base". Text made up of edge
// characters alone becomes empty, which roblox_place_name then reports as an error.
std::string trim_place_ends(std::string text) {
    auto edge = [](char c) { return c == '-' || c == '.' || c == ',' || c == ' '; };
    std::size_t b = 0, e = text.size();
    while (b < e && edge(text[b])) ++b;
    while (e > b && edge(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Transport failures and malformed JSON both come back as error text, so the caller has one
// failure path. The result may be any JSON type, so callers must check it for an object before
// they use its fields.
Result<nlohmann::json> roblox_get_json(platform::HttpClient& client, const std::string& url) {
    // The status is not looked at: an error reply in JSON fails the caller's field test.
    auto reply = client.fetch({"GET", url, {}, {}}, kMaxReplyBytes);
    if (!reply) return std::unexpected(reply.error().text);
    try {
        return nlohmann::json::parse(reply->body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

// Since the record is never destroyed, a look-up thread still running while the program exits
// finds a valid mutex.
SharedRobloxPlace& roblox_place_state() {
    static auto* shared = new SharedRobloxPlace;  // never destroyed
    return *shared;
}

std::optional<fs::path> roblox_log_dir() {
    const auto roots = launcher_roots();
    if (!roots) return std::nullopt;
    return wine_local_app_data(*roots) / "Roblox" / "logs";
}

// Case-sensitive: "a_Player_1.log" passes, "a_player_1.log" and "a_Player_CrashHandler.log" do
// not.
bool is_roblox_player_log(std::string_view name) {
    return name.find("_Player_") != std::string_view::npos && name.find("CrashHandler") == std::string_view::npos &&
           name.ends_with(".log");
}

// "! Joining game 'ab' place 1818 at x" gives 1818: the digits are read up to the first other
// character. No digit at all, or a number beyond 64 bits, gives nullopt rather than a partial id.
std::optional<std::uint64_t> roblox_join_place_id(std::string_view line) {
    const auto join = line.find(kJoinText);
    if (join == std::string_view::npos) return std::nullopt;
    // The search starts at the join text, so an earlier " place " in the line can't be taken for
    // the id.
    const auto place = line.find(kPlaceText, join);
    if (place == std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    std::size_t digits = 0;
    for (std::size_t i = place + kPlaceText.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        const std::uint64_t d = static_cast<std::uint64_t>(line[i] - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With id
        // 1844674407370955161 a next digit 5 still fits and gives UINT64_MAX; a 6 lowers the limit
        // to 1844674407370955160 and is refused.
        if (id > (UINT64_MAX - d) / 10) return std::nullopt;  // overflow
        id = id * 10 + d;
    }
    if (digits == 0) return std::nullopt;
    return id;
}

void roblox_place_from_logs(RobloxPlaceState& state) {
    if (const auto dir = roblox_log_dir()) roblox_place_from_logs(state, *dir);
}

void roblox_place_from_logs(RobloxPlaceState& state, const fs::path& log_dir) {
    const auto newest = newest_player_log(log_dir);
    if (!newest) return;
    // A different newest log starts afresh: the old offset means nothing in it, and the old place
    // must not outlive its log.
    if (state.log_path != newest) {
        state.log_path = newest;
        state.log_offset = 0;
        state.place_id = 0;
    }
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO since it was listed.
    platform::UniqueFd fd(::open(newest->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return;
    struct stat st {};
    const std::uint64_t length = ::fstat(fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (length < state.log_offset) state.log_offset = 0;  // the file was cut
    if (length == state.log_offset) return;
    // A backlog is worked off over several calls: 40 MiB of new text takes about three, each
    // ending at a line feed.
    const std::uint64_t want = std::min(length - state.log_offset, kLogChunk);
    std::string bytes(static_cast<std::size_t>(want), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(state.log_offset + got));
        // pread may be interrupted or return less than asked, hence the loop. On a real error the
        // offset hasn't moved yet, so the next call reads the same bytes again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // The file shrank after fstat; what was read so far is still used.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    const auto last_feed = bytes.rfind('\n');
    if (last_feed == std::string::npos) {
        // An unfinished line is read again next time, unless it alone fills
        // a whole chunk: then it is no log line worth waiting for.
        if (got == kLogChunk) state.log_offset += got;
        return;
    }
    // Counted in raw bytes before the UTF-8 repair, which may change the length. With offset 100,
    // 50 bytes read and the last line feed at index 39, the offset becomes 140 and the 10 bytes of
    // the unfinished line are read again next time.
    state.log_offset += last_feed + 1;
    const std::string text = to_valid_utf8(std::string_view(bytes).substr(0, last_feed + 1));
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string_view line(text.data() + pos, eol - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        pos = eol + 1;
        if (const auto id = roblox_join_place_id(line)) {
            state.place_id = *id;
            return;  // later join lines of the same new text are not looked at
        }
    }
}

// Works in two passes: the first drops bracketed parts and replaces unwanted characters, the
// second collapses white space. "[UPD] Pet  World! (x2)" becomes "Pet World!". A name wholly in
// brackets comes out empty.
std::string clean_place_name(std::string_view raw) {
    using games_internal::is_alphanumeric;
    using games_internal::next_code_point;
    std::string kept;
    int depth = 0;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t at = pos;
        const UChar32 c = next_code_point(raw, pos);
        if (c == '(' || c == '[' || c == 0x3010) {
            // One counter serves all bracket kinds, so "(a]" counts as closed. An opening bracket
            // that is never closed drops the rest of the name.
            ++depth;
            continue;
        }
        if (c == ')' || c == ']' || c == 0x3011) {
            // Stops at 0, so a stray closing bracket doesn't cancel the next opening one.
            depth = std::max(0, depth - 1);
            continue;
        }
        if (depth > 0) continue;
        const bool keep = is_alphanumeric(c) || c == ' ' || c == '-' || c == '\'' || c == '!' || c == '&' || c == '.' ||
                          c == ',' || c == '+';
        if (keep && c != 0xFFFD) kept.append(raw.substr(at, pos - at));
        else kept += ' ';
    }
    // Runs of white space become one blank, the ends are trimmed.
    std::string joined;
    pos = 0;
    bool pending_blank = false;
    while (pos < kept.size()) {
        const std::size_t at = pos;
        const UChar32 c = next_code_point(kept, pos);
        if (games_internal::is_white_space(c)) {
            // A blank is written only once another character follows, so leading and trailing
            // white space never reaches the result.
            pending_blank = !joined.empty();
            continue;
        }
        if (pending_blank) joined += ' ';
        pending_blank = false;
        joined.append(kept, at, pos - at);
    }
    std::string name = trim_place_ends(std::move(joined));
    // Trimmed a second time because the cut can leave a blank or dash at the new end.
    if (name.size() > kPlaceNameBytes) name = trim_place_ends(std::string(cut_to_bytes(name, kPlaceNameBytes)));
    return name;
}

platform::HttpClientOptions roblox_http_options() {
    auto options = http_client_builder();
    options.https_only = true;
    options.follow_redirects = true;
    options.limits.connect_timeout = std::chrono::seconds(10);
    options.limits.total_timeout = std::chrono::seconds(20);
    return options;
}

// The games service is asked by universe id, so the place id has to be translated first. Each
// reply is checked field by field, and an unexpected shape becomes an error instead of an
// exception. The name comes from the first entry of "data", as one universe is asked for.
Result<std::string> roblox_place_name(std::uint64_t place_id, const RobloxEndpoints& endpoints) {
    auto client = platform::HttpClient::create(endpoints.http);
    if (!client) return std::unexpected(client.error());
    const auto universe =
        roblox_get_json(*client, fmt::format("{}/universes/v1/places/{}/universe", endpoints.universes, place_id));
    if (!universe) return std::unexpected(universe.error());
    const auto id = universe->is_object() ? universe->find("universeId") : universe->end();
    // A negative, fractional or quoted id is refused here too, since it isn't an unsigned JSON
    // number.
    if (!universe->is_object() || id == universe->end() || !id->is_number_unsigned())
        return std::unexpected(std::string("keine Universe-ID"));
    const auto games =
        roblox_get_json(*client, fmt::format("{}/v1/games?universeIds={}", endpoints.games, id->get<std::uint64_t>()));
    if (!games) return std::unexpected(games.error());
    const auto data = games->is_object() ? games->find("data") : games->end();
    if (!games->is_object() || data == games->end() || !data->is_array() || data->empty() ||
        !data->front().is_object() || !data->front().contains("name") || !data->front()["name"].is_string())
        return std::unexpected(std::string("kein Name"));
    std::string name = clean_place_name(data->front()["name"].get<std::string>());
    if (name.empty()) return std::unexpected(std::string("leerer Name"));
    return name;
}

// No place, a look-up already running or a known name all rule out a new one. The caller should
// set lookup_running before it releases the lock, or a second look-up could start for the same id.
// `now` must come from the clock that sets next_try.
bool roblox_lookup_due(const RobloxPlaceState& state, std::chrono::steady_clock::time_point now) {
    if (state.place_id == 0 || state.lookup_running || state.place_names.contains(state.place_id)) return false;
    const auto it = state.backoff.find(state.place_id);
    return it == state.backoff.end() || now >= it->second.next_try;
}

void roblox_lookup_run(SharedRobloxPlace& shared, std::uint64_t place_id, const RobloxEndpoints& endpoints,
                       const std::function<std::chrono::steady_clock::time_point()>& now,
                       const std::function<void(std::string_view)>& log) {
    Result<std::string> name = std::unexpected(std::string("Abfrage fehlgeschlagen"));
    try {
        name = roblox_place_name(place_id, endpoints);
    } catch (const std::exception& e) {
        // Whatever happens, lookup_running must be cleared below.
        name = std::unexpected(std::string(e.what()));
    }
    std::lock_guard lock(shared.mutex);
    auto& state = shared.state;
    // Cleared ahead of both outcomes; while it is set, roblox_lookup_due refuses every place.
    state.lookup_running = false;
    if (name) {
        state.place_names[place_id] = *name;
        state.backoff.erase(place_id);
        return;
    }
    // Both log and now are called with the mutex held, so neither may lock it again.
    log(fmt::format("Roblox-Spielname für Place {} nicht geladen: {}", place_id, name.error()));
    auto& b = state.backoff[place_id];
    // A first failure finds a fresh entry with delay 0. The waits run 30, 60, 120, 240, 480, 960
    // and then 1800 s, where 1920 is capped. Each counts from the end of the failed attempt.
    b.delay = b.delay.count() == 0 ? kRobloxFirstRetry : std::min(b.delay * 2, kRobloxLongestRetry);
    b.next_try = now() + b.delay;
}

void roblox_lookup_thread(std::uint64_t place_id) {
    roblox_lookup_run(
        roblox_place_state(), place_id, RobloxEndpoints{}, [] { return std::chrono::steady_clock::now(); },
        [](std::string_view line) { log_line(line); });
}

}  // namespace reelvane
