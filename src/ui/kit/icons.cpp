/*
 * Holds the icon drawings as a compile-time table of id and SVG body, and turns an id into pixels
 * in three steps. The body is looked up by a scan of the table, wrapped in a common svg element
 * that supplies the stroke and fill defaults, and handed to the platform's rasteriser. An unknown
 * id is not an error on this path: it yields the fallback body and goes on like any other.
 */
#include "ui/kit/icons.hpp"

#include <array>
#include <utility>

#include "platform/svg.hpp"

namespace reelvane::ui {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Macros rather than constants, because the table joins these paths to their markup by adjacent
// string literals, which works with literals alone. Each path serves two icons, so a change here
// alters both: the star its outlined and filled form, the speaker both "mute" and "volume".
#define REELVANE_STAR_PATH "M12 3.5l2.6 5.3 5.9.9-4.25 4.1 1 5.8L12 16.9l-5.25 2.7 1-5.8L3.5 9.7l5.9-.9z"
#define REELVANE_SPEAKER_PATH "M4 9.5h3.5L12 5.5v13l-4.5-4H4z"

// Shapes inherit the wrapper's fill="none" and white stroke, so a line drawing needs no
// attributes, while a solid shape sets its own fill and usually stroke="none"; "star-fill" keeps
// the stroke and so has the same outer size as "star". The array deduces its length, so a new
// entry needs no count. Ids must stay unique: the lookup returns the first match, and a second
// entry of the same id would never be drawn.
constexpr std::array kIcons{
    Entry{"rec", R"(<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="3.5" fill="#fff" stroke="none"/>)"},
    Entry{"dot", R"(<circle cx="12" cy="12" r="4" fill="#fff" stroke="none"/>)"},
    Entry{"min", R"(<path d="M5 12h14"/>)"},
    Entry{"max", R"(<rect x="5" y="5" width="14" height="14" rx="2"/>)"},
    Entry{"x", R"(<path d="M6 6l12 12M18 6L6 18"/>)"},
    Entry{"grid",
          R"(<path d="M3 3h7.5v7.5H3zM13.5 3H21v7.5h-7.5zM3 13.5h7.5V21H3zM13.5 13.5H21V21h-7.5z" stroke-linejoin="round"/>)"},
    Entry{"link",
          R"(<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1"/>)"
          R"(<path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1"/>)"},
    Entry{"gear",
          R"(<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>)"},
    Entry{"back", R"(<path d="M15 18l-6-6 6-6"/>)"},
    Entry{"play", R"(<path d="M8 5.5v13l11-6.5z" fill="#fff" stroke="none"/>)"},
    Entry{"pause",
          R"(<rect x="6.5" y="5" width="4" height="14" rx="1" fill="#fff" stroke="none"/>)"
          R"(<rect x="13.5" y="5" width="4" height="14" rx="1" fill="#fff" stroke="none"/>)"},
    Entry{"mute", R"(<path d=")" REELVANE_SPEAKER_PATH R"("/><path d="M16 9.5l5 5M21 9.5l-5 5"/>)"},
    Entry{"volume", R"(<path d=")" REELVANE_SPEAKER_PATH R"("/><path d="M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11"/>)"},
    Entry{"full", R"(<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>)"},
    Entry{"star", R"(<path d=")" REELVANE_STAR_PATH R"("/>)"},
    Entry{"star-fill", R"(<path d=")" REELVANE_STAR_PATH R"(" fill="#fff"/>)"},
    Entry{"copy",
          R"(<rect x="8.5" y="8.5" width="12" height="12" rx="2.5"/>)"
          R"(<path d="M15.5 8.5V6a2.5 2.5 0 0 0-2.5-2.5H6A2.5 2.5 0 0 0 3.5 6v7A2.5 2.5 0 0 0 6 15.5h2.5"/>)"},
    Entry{"open", R"(<path d="M14 4h6v6M20 4l-9 9M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10"/>)"},
    Entry{"bolt", R"(<path d="M13 2L4.5 13.5H11L10 22l8.5-11.5H12z"/>)"},
    Entry{"trash", R"(<path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5h9l1-12.5"/>)"},
    Entry{"check", R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)"},
    Entry{"check-box", R"(<rect x="4" y="4" width="16" height="16" rx="4"/><path d="M8.5 12l2.5 2.5 4.5-5"/>)"},
    Entry{"clock", R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>)"},
    Entry{"alert", R"(<path d="M12 8v5M12 16.5v.5"/><circle cx="12" cy="12" r="9"/>)"},
    Entry{"sound", R"(<path d="M11 5L6 9H3v6h3l5 4zM15.5 8.5a5 5 0 010 7M18.5 5.5a9 9 0 010 13"/>)"},
    Entry{"search", R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-3.5-3.5"/>)"},
    Entry{"upload", R"(<path d="M12 15V4M7.5 8.5L12 4l4.5 4.5M5 19.5h14"/>)"},
    Entry{"download", R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14"/>)"},
    Entry{"pencil",
          R"(<path d="M4.5 19.5l1-4.2L15.8 5a2 2 0 0 1 2.8 0l.4.4a2 2 0 0 1 0 2.8L8.7 18.5z"/><path d="M13.8 7l3.2 3.2"/>)"},
    Entry{"folder", R"(<path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>)"},
    Entry{"sliders",
          R"(<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2.2"/><circle cx="9" cy="17" r="2.2"/>)"},
    Entry{"refresh", R"(<path d="M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7"/>)"},
    Entry{"scissors",
          R"(<circle cx="6" cy="6" r="3"/><circle cx="6" cy="18" r="3"/><path d="M8.1 8.1L20 20M14.5 9.5L20 4M8.1 15.9l3.4-3.4"/>)"},
};

#undef REELVANE_STAR_PATH
#undef REELVANE_SPEAKER_PATH

constexpr std::string_view kFallback = R"(<circle cx="12" cy="12" r="2"/>)";

// Derived from the table at compile time, so the list of ids cannot drift from the drawings and
// keeps their order. It has static storage, which keeps the span returned by icon_ids() valid for
// the whole run.
constexpr auto kIds = [] {
    std::array<std::string_view, kIcons.size()> ids{};
    for (std::size_t i = 0; i < kIcons.size(); ++i) ids[i] = kIcons[i].first;
    return ids;
}();

}  // namespace

std::span<const std::string_view> icon_ids() { return kIds; }

// Compares the whole id exactly, so "Play" or an empty id gets the fallback. The view points into
// a string literal and may be kept by the caller.
std::string_view icon_svg_body(std::string_view id) {
    for (const auto& [name, body] : kIcons)
        if (name == id) return body;
    return kFallback;
}

std::string icon_svg_document(std::string_view id) {
    // The stroke width is in view-box units and scales with the icon: at 48 x 48 pixels, 1.8
    // becomes 3.6 pixels.
    std::string doc =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="1.8" )"
        R"(stroke-linecap="round" stroke-linejoin="round">)";
    // The body goes in verbatim, without escaping, so a table entry must be well-formed markup by
    // itself.
    doc += icon_svg_body(id);
    doc += "</svg>";
    return doc;
}

// An error from here comes from the rasteriser and does not tell that the id was unknown; check
// icon_ids() for that.
Result<std::vector<std::uint8_t>> rasterize_icon(std::string_view id, int width, int height) {
    return platform::rasterize_svg(icon_svg_document(id), width, height);
}

}  // namespace reelvane::ui
