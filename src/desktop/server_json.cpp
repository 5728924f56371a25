/*
 * Parses a JSON body while watching for repeated keys, and reads required fields out of the
 * result. The field readers share one lookup that reports a wrong container or a missing key, then
 * check the type themselves. Failures come back as empty optionals or error texts, not as parse
 * exceptions.
 */
#include "desktop/server_json.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace reelvane {

std::optional<nlohmann::json> parse_server_json(std::string_view body) {
    using nlohmann::json;
    // One key set per object still open, innermost last, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} is refused.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                    duplicate = true;
                break;
            default: break;
        }
        // Returning true keeps the element; the duplicate is only noted here and judged after the
        // parse.
        return true;
    };
    json value = json::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> json_u64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Reached by signed integers, such as values built in code; the sign check must come before
    // the cast, or -1 would become a huge number.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

namespace {

// The pointer refers into the object, so it must not outlive it.
Result<const nlohmann::json*> field(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::unexpected(std::string("invalid type: expected an object"));
    const auto it = object.find(key);
    if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    return &*it;
}

}  // namespace

Result<std::string> json_text_field(const nlohmann::json& object, std::string_view key) {
    auto f = field(object, key);
    if (!f) return std::unexpected(f.error());
    if (!(*f)->is_string()) return std::unexpected(fmt::format("invalid type for field `{}`", key));
    return (*f)->get<std::string>();
}

Result<std::uint64_t> json_u64_field(const nlohmann::json& object, std::string_view key) {
    auto f = field(object, key);
    if (!f) return std::unexpected(f.error());
    const auto n = json_u64(**f);
    if (!n) return std::unexpected(fmt::format("invalid type for field `{}`", key));
    return *n;
}

}  // namespace reelvane
