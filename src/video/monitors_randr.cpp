// The monitor list from XRandR: the 1.5 monitors give names, rectangles and
// the primary flag; the active outputs (the "display paths") give EDID names,
// preferred modes and the refresh rates of their CRTCs.

#include <xcb/randr.h>

#include <algorithm>
#include <map>

#include "base/text.hpp"
#include "base/numeric.hpp"
#include "platform/desktop_session.hpp"
#include "platform/xcb.hpp"
#include "video/capture_portal.hpp"
#include "video/monitors.hpp"
#include "video/monitors_internal.hpp"

namespace reelvane::video {
namespace {

using platform::XcbReply;

// EDID base block and up to three extension blocks; more is never needed for the name.
constexpr std::uint32_t kEdidMaxLongs = 512 / 4;
// Counted in code points, not bytes, and applied to the monitor's atom name.
constexpr std::size_t kDeviceNameMaxPoints = 32;

// What read_outputs gathers for one active output. The path goes on to apply_display_paths, while
// the refresh rate is looked up by output id for the monitor that contains the output.
struct OutputFacts {
    DisplayPath path;
    std::uint32_t refresh_hz = 0;  // of the CRTC's current mode, 0 when unknown
};

// Linear search by mode id. The pointer leads into the reply itself, so it must not outlive res;
// an id that is not listed gives nullptr.
const xcb_randr_mode_info_t* find_mode(const xcb_randr_get_screen_resources_current_reply_t* res, xcb_randr_mode_t id) {
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res);
    const int count = xcb_randr_get_screen_resources_current_modes_length(res);
    for (int i = 0; i < count; ++i)
        if (modes[i].id == id) return &modes[i];
    return nullptr;
}

// Gives an empty name when the request fails, the property is absent or it holds no bytes.
std::string read_edid_name(xcb_connection_t* c, xcb_randr_output_t output, xcb_atom_t edid_atom) {
    // The length is requested in 32-bit units, hence 512 / 4 = 128 for 512 bytes.
    XcbReply<xcb_randr_get_output_property_reply_t> prop{xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edid_atom, XCB_ATOM_ANY, 0, kEdidMaxLongs, 0, 0), nullptr)};
    // A missing property is answered with format 0, so the test for 8-bit data also covers outputs
    // without an EDID.
    if (!prop || prop->format != 8) return {};
    const int length = xcb_randr_get_output_property_data_length(prop.get());
    if (length <= 0) return {};
    const std::uint8_t* data = xcb_randr_get_output_property_data(prop.get());
    return edid_product_name(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
}

// Active outputs in the order of the screen resources, keyed by output id.
std::map<xcb_randr_output_t, OutputFacts> read_outputs(xcb_connection_t* c, xcb_window_t root,
                                                       std::vector<xcb_randr_output_t>& order) {
    std::map<xcb_randr_output_t, OutputFacts> out;
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> res{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr)};
    // On failure both the map and order stay empty; the monitors are then listed without rates or
    // paths.
    if (!res) return out;
    const auto edid_atom = platform::intern_atom(c, "EDID", true);
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr)};
        // An output without a CRTC shows nothing at the moment, and neither does a CRTC without a
        // mode further down; both are skipped, so only active outputs remain.
        if (!info || info->crtc == XCB_NONE) continue;
        XcbReply<xcb_randr_get_crtc_info_reply_t> crtc{xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr)};
        if (!crtc || crtc->mode == XCB_NONE) continue;
        OutputFacts facts;
        facts.path.x = crtc->x;
        facts.path.y = crtc->y;
        // The rate is the dot clock over the total dots of a frame: 148500000 / (2200 × 1125) =
        // 60. If the mode is not listed or gives no rate, 0 stays and means unknown.
        if (const auto* mode = find_mode(res.get(), crtc->mode)) {
            const auto hz = mode_refresh_hz(mode->dot_clock, mode->htotal, mode->vtotal, mode->mode_flags);
            if (hz) facts.refresh_hz = saturating_round<std::uint32_t>(*hz);
        }
        // RandR puts the preferred modes first in the list, so with num_preferred above 0 the
        // entry at index 0 is one of them. The length check keeps that access within the list.
        if (info->num_preferred > 0 && xcb_randr_get_output_info_modes_length(info.get()) > 0) {
            const xcb_randr_mode_t preferred = xcb_randr_get_output_info_modes(info.get())[0];
            if (const auto* mode = find_mode(res.get(), preferred); mode && mode->width != 0 && mode->height != 0)
                facts.path.native_size = PixelSize{mode->width, mode->height};
        }
        if (edid_atom) facts.path.friendly_name = read_edid_name(c, outputs[i], *edid_atom);
        // The map sorts by id, so the server's order has to be kept separately. Each id goes into
        // both containers, which the later outputs.at(id) relies on.
        order.push_back(outputs[i]);
        out.emplace(outputs[i], std::move(facts));
    }
    return out;
}

// The extension must be looked up first: xcb shuts the whole connection down when a request is
// sent for an extension the server lacks. The version query also announces 1.5 to the server.
bool has_randr_1_5(xcb_connection_t* c) {
    if (!platform::extension_opcode(c, &xcb_randr_id)) return false;
    XcbReply<xcb_randr_query_version_reply_t> v{
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)};
    // Compares major before minor: 1.4 fails, 1.5 and 2.0 pass.
    return v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
}

}  // namespace

// Joins two views of the screen: the monitors give the entries, the outputs add refresh rates and
// display paths. Any failure before the monitor list has arrived returns an empty vector.
std::vector<MonitorInfo> enumerate_monitors_on(xcb_connection_t* c, xcb_window_t root) {
    std::vector<MonitorInfo> monitors;
    if (c == nullptr || xcb_connection_has_error(c) != 0 || !has_randr_1_5(c)) return monitors;
    // The last argument, 1, asks for active monitors only.
    XcbReply<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr)};
    if (!reply) return monitors;

    std::vector<xcb_randr_output_t> order;
    const auto outputs = read_outputs(c, root, order);

    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        MonitorInfo info;
        info.device_name = std::string(cut_to_code_points(platform::atom_name(c, m->name), kDeviceNameMaxPoints));
        // Widths and heights of 0 and 1 both become 1, so no entry has an empty side.
        info.width = m->width < 2 ? 1 : m->width;
        info.height = m->height < 2 ? 1 : m->height;
        // The name atom serves as the handle; monitor_rect_on compares against the same atom.
        info.handle = m->name;
        info.left = m->x;
        info.top = m->y;
        info.primary = m->primary != 0;
        const xcb_randr_output_t* own = xcb_randr_monitor_info_outputs(m);
        const int own_count = xcb_randr_monitor_info_outputs_length(m);
        // A monitor can span several outputs; the first one with a known rate decides. Outputs
        // that read_outputs skipped are simply not found.
        for (int i = 0; i < own_count; ++i)
            if (const auto found = outputs.find(own[i]); found != outputs.end() && found->second.refresh_hz != 0) {
                info.refresh_hz = found->second.refresh_hz;
                break;
            }
        monitors.push_back(std::move(info));
    }

    // Built from order rather than from the map, so that the paths keep the order of the screen
    // resources.
    std::vector<DisplayPath> paths;
    paths.reserve(order.size());
    for (const auto id : order) paths.push_back(outputs.at(id).path);
    apply_display_paths(monitors, paths);
    sort_monitors(monitors);
    return monitors;
}

// A failed request and a vanished monitor both give nullopt. The version is not checked again
// here, which is why the connection must have been through enumerate_monitors_on.
std::optional<MonitorRect> monitor_rect_on(xcb_connection_t* c, xcb_window_t root, std::uint32_t handle) {
    XcbReply<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr)};
    if (!reply) return std::nullopt;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it))
        if (it.data->name == handle)
            return MonitorRect{it.data->x, it.data->y, it.data->width, it.data->height};
    return std::nullopt;
}

// Without an X connection the XRandR list stays empty, but a Wayland session can still answer from
// the portal's streams.
std::vector<MonitorInfo> enumerate_monitors() {
    std::vector<MonitorInfo> xrandr;
    if (auto conn = platform::XcbConnection::connect()) xrandr = enumerate_monitors_on(conn->get(), conn->root());
    // On Wayland only the portal's streams tell the real monitors; XWayland's
    // view stands in until the first screen cast session has run.
    if (platform::wayland_session())
        if (const auto streams = last_portal_monitors(); !streams.empty()) return monitors_from_portal(streams, xrandr);
    return xrandr;
}

}  // namespace reelvane::video
