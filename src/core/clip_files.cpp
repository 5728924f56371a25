/*
 * Turns a clip path into a library entry and keeps the JSON side file behind it. Reading goes from
 * clip_side_path through a bounded file read, a duplicate-checking parse and meta_from_json to a
 * Meta with a MetaReadState. build_clip_info merges that with the file's own data, repairs a
 * missing duration or a late creation time, and writes back only where writable_back allows it.
 * The date helpers serve parse_clip_name_date, which finds a local time inside a file name. No
 * state is kept between calls.
 */
#include "core/clip_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace fs = std::filesystem;
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kSideFolder = ".tarnwick";
// Our side files are a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMetaFileCap = 1024 * 1024;

// Makes text fit for display: ICU puts a replacement character where bytes are not valid UTF-8.
// The result may no longer name the file, so it must not be used to open one.
std::string lossy_text(const std::string& bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

// Parses and reports whether some object names a member twice.
json parse_rejecting_duplicates(const std::string& text) {
    // One key set per open object, so the same name in a nested object is no duplicate. In
    // {"fav":true,"fav":false} the second insert fails; the parser alone would silently keep the
    // last value.
    bool duplicate = false;
    std::vector<std::set<std::string>> keys;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: keys.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default: break;
        }
        return true;
    };
    json doc = json::parse(text, watch, false);
    // With exceptions off, a syntax error also yields a discarded value. Both cases then fail the
    // is_object test in meta_from_json.
    if (duplicate) return json(json::value_t::discarded);
    return doc;
}

// Accepts whole numbers from 0 up. A negative number, a fraction, or one too large for 64 bits
// (which the parser holds as a double) is refused, and out stays unchanged.
bool read_u64(const json& j, std::uint64_t& out) {
    if (j.is_number_unsigned()) {
        out = j.get<std::uint64_t>();
        return true;
    }
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(j.get<std::int64_t>());
        return true;
    }
    return false;
}

// A known member of the wrong type rejects the whole document; an absent one keeps its default and
// an unknown one is skipped.
std::optional<Meta> meta_from_json(const json& doc) {
    if (!doc.is_object()) return std::nullopt;
    Meta m;
    for (const auto& [key, value] : doc.items()) {
        if (key == "title" || key == "game_id" || key == "game") {
            if (!value.is_string()) return std::nullopt;
            std::string& field = key == "title" ? m.title : key == "game_id" ? m.game_id : m.game;
            field = value.get<std::string>();
        } else if (key == "duration") {
            // We write a duration that is not finite as null; it reads back as unknown.
            if (value.is_null()) m.duration = 0;
            else if (value.is_number()) m.duration = value.get<double>();
            else return std::nullopt;
        } else if (key == "created" || key == "expires") {
            if (!read_u64(value, key == "created" ? m.created : m.expires)) return std::nullopt;
        } else if (key == "fav") {
            if (!value.is_boolean()) return std::nullopt;
            m.fav = value.get<bool>();
        }
    }
    return m;
}

std::uint64_t unix_seconds(std::time_t t) { return t < 0 ? 0 : static_cast<std::uint64_t>(t); }

struct NameDate {
    int year, month, day, hour, minute, second;
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The month must be 1 to 12, as it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Exactly "YYYY-MM-DD HH-MM-SS" with a date and time that exist on the calendar.
std::optional<NameDate> parse_date_window(std::string_view w) {
    // A 'd' stands for a digit, any other character for itself. The window must hold at least 19
    // bytes, since w is indexed without a length check.
    static constexpr std::string_view shape = "dddd-dd-dd dd-dd-dd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            if (w[i] < '0' || w[i] > '9') return std::nullopt;
        } else if (w[i] != shape[i]) {
            return std::nullopt;
        }
    }
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (w[i] - '0');
        return v;
    };
    NameDate d{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    // The month is tested first because days_in_month may only be called with a valid one.
    // 2023-02-29 fails here, 2024-02-29 passes.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    return d;
}

// The round trip that proves a candidate: inside a skipped hour no instant converts back to the
// wanted fields.
bool local_time_is(std::time_t t, const NameDate& d) {
    std::tm lt{};
    if (localtime_r(&t, &lt) == nullptr) return false;
    return lt.tm_year + 1900 == d.year && lt.tm_mon + 1 == d.month && lt.tm_mday == d.day && lt.tm_hour == d.hour &&
           lt.tm_min == d.minute && lt.tm_sec == d.second;
}

// The earliest instant whose local time is d; none inside a skipped hour.
// The zone's offsets a day before and after cover every transition.
std::optional<std::time_t> local_instant(const NameDate& d) {
    std::tm utc{};
    utc.tm_year = d.year - 1900;
    utc.tm_mon = d.month - 1;
    utc.tm_mday = d.day;
    utc.tm_hour = d.hour;
    utc.tm_min = d.minute;
    utc.tm_sec = d.second;
    // Reads the fields as if they were UTC; the real instant is this value minus the zone's
    // offset. For 12:00 at UTC+2 that is 12:00 UTC minus 7200 s, so 10:00 UTC.
    const std::time_t as_utc = timegm(&utc);
    std::optional<std::time_t> best;
    for (const std::time_t probe : {as_utc - 86400, as_utc, as_utc + 86400}) {
        std::tm lt{};
        if (localtime_r(&probe, &lt) == nullptr) continue;
        const std::time_t candidate = as_utc - lt.tm_gmtoff;
        // In a doubled hour two offsets pass the check: 02:30 is 00:30 UTC at +2 and 01:30 UTC at
        // +1. The smaller one is kept.
        if (local_time_is(candidate, d) && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

std::string meta_json_text(const Meta& m) {
    // ordered_json keeps the order of insertion; the plain json type would sort the members by
    // name.
    ordered_json doc = ordered_json::object();
    doc["title"] = m.title;
    doc["game_id"] = m.game_id;
    doc["game"] = m.game;
    doc["duration"] = m.duration;  // not finite: written as null
    doc["created"] = m.created;
    doc["fav"] = m.fav;
    doc["expires"] = m.expires;
    // Names from outside (process names) may hold bytes that are no UTF-8.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// After an invalid or unreadable file the Meta holds only defaults, and storing it would wipe the
// title, favourite mark and expiry still in the file.
bool writable_back(MetaReadState s) { return s == MetaReadState::clean || s == MetaReadState::missing; }

}  // namespace

fs::path clip_meta_dir(const fs::path& folder) {
    // The folder is created on every call, so even asking for a side path to read or delete makes
    // it appear.
    const fs::path dir = (folder.empty() ? fs::path(".") : folder) / kSideFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path clip_side_path(const fs::path& clip, SideFile kind) {
    const char* suffix = kind == SideFile::meta ? ".json" : kind == SideFile::thumbnail ? ".jpg" : ".wave";
    // The suffix follows the whole file name, so X.mp4 and X.mkv in one folder do not share side
    // files.
    return clip_meta_dir(clip.parent_path()) / (clip.filename().string() + suffix);
}

fs::path clip_meta_path(const fs::path& clip) { return clip_side_path(clip, SideFile::meta); }
fs::path clip_thumb_path(const fs::path& clip) { return clip_side_path(clip, SideFile::thumbnail); }

MetaRead read_clip_meta_checked(const fs::path& clip) {
    const fs::path path = clip_meta_path(clip);
    // We write side files ourselves: a link, a FIFO or a huge file in their
    // place is not one of ours and is never followed, waited on or read.
    auto text = platform::read_regular_file(path, {.max_bytes = kMetaFileCap, .links = platform::Links::refuse});
    if (!text) {
        // Absence is normal for a clip without stored data, so it is reported without a log line.
        if (text.error().missing()) return {Meta{}, MetaReadState::missing, {}};
        log_line(platform::skipped_file_line(path, text.error()));
        return {Meta{}, MetaReadState::unreadable, std::move(text.error().text)};
    }
    // An empty file does not parse and ends up as invalid, not as missing.
    auto meta = meta_from_json(parse_rejecting_duplicates(*text));
    if (!meta) return {Meta{}, MetaReadState::invalid, {}};
    return {std::move(*meta), MetaReadState::clean, {}};
}

Meta read_clip_meta(const fs::path& clip) { return read_clip_meta_checked(clip).meta; }

Status write_clip_meta(const fs::path& clip, const Meta& meta) {
    return write_file_atomic(clip_meta_path(clip), meta_json_text(meta), 0644);
}

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<std::uint64_t> parse_clip_name_date(std::string_view name) {
    constexpr std::size_t width = 19;
    if (name.size() < width) return std::nullopt;
    // Slides a 19-byte window over the name; in "Clip 2024-05-01 18-30-00.mp4" it matches at
    // offset 5. A date that does not exist, such as 2024-02-30, does not end the search: a later
    // valid one still counts.
    for (std::size_t start = 0; start + width <= name.size(); ++start) {
        // This test and the next keep both window edges on UTF-8 character boundaries.
        if (is_continuation(name[start])) continue;
        if (start + width < name.size() && is_continuation(name[start + width])) continue;
        const auto date = parse_date_window(name.substr(start, width));
        if (!date) continue;
        if (const auto t = local_instant(*date)) return unix_seconds(*t);
    }
    return std::nullopt;
}

std::optional<ClipInfo> build_clip_info(const fs::path& clip, const DurationProbe& probe) {
    struct stat st {};
    if (::stat(clip.c_str(), &st) != 0) return std::nullopt;
    MetaRead read = read_clip_meta_checked(clip);
    Meta& m = read.meta;
    // Probing happens only while no positive duration is stored. If the result cannot be written
    // back, this entry still shows it and the next call measures again.
    if (m.duration <= 0 && probe) {
        if (const auto measured = probe(clip)) {
            m.duration = *measured;
            if (writable_back(read.state)) (void)write_clip_meta(clip, m);
        }
    }
    const fs::path file_name = clip.filename();
    if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
    const std::string stem = lossy_text(clip.stem().string());

    // A trimmed copy keeps the date of its source in its name; its creation
    // time must not put it after clips saved later than that source.
    if (stem.find("(gekürzt") != std::string::npos) {
        // Two minutes of slack: with a name date of 1000, a creation time of 1120 stays and 1121
        // becomes 1000. Once lowered, the test no longer holds, so the side file is not rewritten
        // on later calls.
        if (const auto t = parse_clip_name_date(stem); t && m.created > *t + 120) {
            m.created = *t;
            if (writable_back(read.state)) (void)write_clip_meta(clip, m);
        }
    }

    ClipInfo info;
    // The path names the file for every later action, so its bytes stay;
    // the texts that are shown get replacement characters.
    info.path = clip.string();
    info.file_name = lossy_text(file_name.string());
    info.title = m.title.empty() ? stem : m.title;
    info.game_id = m.game_id.empty() ? "desktop" : m.game_id;
    info.game = m.game.empty() ? "Desktop" : m.game;
    const fs::path thumb = clip_thumb_path(clip);
    std::error_code ec;
    // symlink_status does not follow links, so a link with no target still counts as an existing
    // thumbnail.
    if (fs::exists(fs::symlink_status(thumb, ec))) info.thumbnail = thumb.string();
    info.size = static_cast<std::uint64_t>(st.st_size);
    // Without a stored creation time the modification time stands in, with 0 for one before 1970.
    info.created = m.created != 0 ? m.created : unix_seconds(st.st_mtim.tv_sec);
    info.duration = m.duration;
    info.expires = m.expires;
    info.fav = m.fav;
    return info;
}

std::string strip_verbatim_prefix(const fs::path& path) {
    std::string text = lossy_text(path.string());
    // The longer prefix must be tested first, as it also begins with the shorter one. Its 8
    // characters give way to two backslashes, so \\?\UNC\host\share becomes \\host\share.
    if (text.starts_with(R"(\\?\UNC\)")) return R"(\\)" + text.substr(8);
    if (text.starts_with(R"(\\?\)")) return text.substr(4);
    return text;
}

Status delete_clip_files(const fs::path& clip) {
    // The clip goes first: if that fails, even because it is already gone, the function returns
    // with the side files intact.
    if (::unlink(clip.c_str()) != 0) return std::unexpected(fmt::format("Löschen fehlgeschlagen: {}", os_error_text(errno)));
    for (const SideFile kind : {SideFile::meta, SideFile::thumbnail, SideFile::waveform}) {
        std::error_code ec;
        // The error code is dropped, so one side file that cannot be removed does not stop the
        // others.
        fs::remove(clip_side_path(clip, kind), ec);
    }
    return {};
}

}  // namespace reelvane
