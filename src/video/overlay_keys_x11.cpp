// Key states of the input overlay from the X server: the keymap vector for
// the keys of the table and XInput2's pointer query for the mouse buttons
// (the core pointer state knows no side buttons). Only the listed keys are
// looked at, once per video frame.

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>

#include "platform/session_loss.hpp"
#include "platform/xcb.hpp"
#include "video/overlay_internal.hpp"

namespace reelvane::video {
namespace {

using platform::XcbReply;

std::array<std::vector<std::uint8_t>, kKeyCount> table_keycodes(xcb_connection_t* c) {
    std::array<std::vector<std::uint8_t>, kKeyCount> out;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> map{
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr)};
    if (!map || map->keysyms_per_keycode == 0) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    const int per = map->keysyms_per_keycode;
    for (int i = 0; i < count && (i + 1) * per <= total; ++i) {
        // The unshifted and shifted symbol of the first group: what the key is labelled with.
        for (int level = 0; level < std::min(per, 2); ++level) {
            const auto sym = syms[i * per + level];
            for (std::size_t k = 0; k < kKeyCount; ++k) {
                const auto wanted = key_keysyms(k);
                auto& codes = out[k];
                const auto code = static_cast<std::uint8_t>(first + i);
                if (std::ranges::find(wanted, sym) != wanted.end() && std::ranges::find(codes, code) == codes.end())
                    codes.push_back(code);
            }
        }
    }
    return out;
}

std::optional<xcb_input_device_id_t> client_pointer(xcb_connection_t* c) {
    if (!platform::xinput2_opcode(c, 0, 0)) return std::nullopt;
    XcbReply<xcb_input_xi_get_client_pointer_reply_t> p{
        xcb_input_xi_get_client_pointer_reply(c, xcb_input_xi_get_client_pointer(c, XCB_NONE), nullptr)};
    if (!p || p->set == 0) return std::nullopt;
    return p->deviceid;
}

class XKeyStates final : public KeyStateSource {
public:
    explicit XKeyStates(platform::XcbConnection conn)
        : conn_(std::move(conn)), keycodes_(table_keycodes(conn_.get())), pointer_(client_pointer(conn_.get())) {}

    std::uint32_t sample() override {
        xcb_connection_t* c = conn_.get();
        if (platform::x_connection_broken(c)) return 0;
        // Both requests go out before either answer is awaited: one round trip per frame.
        const auto keys_cookie = xcb_query_keymap(c);
        std::optional<xcb_input_xi_query_pointer_cookie_t> pointer_cookie;
        if (pointer_) pointer_cookie = xcb_input_xi_query_pointer(c, conn_.root(), *pointer_);
        XcbReply<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(c, keys_cookie, nullptr)};
        XcbReply<xcb_input_xi_query_pointer_reply_t> pointer;
        if (pointer_cookie) pointer.reset(xcb_input_xi_query_pointer_reply(c, *pointer_cookie, nullptr));
        std::span<const std::uint8_t> keymap;
        if (keys) keymap = keys->keys;
        std::span<const std::uint32_t> buttons;
        if (pointer)
            buttons = {xcb_input_xi_query_pointer_buttons(pointer.get()),
                       static_cast<std::size_t>(std::max(xcb_input_xi_query_pointer_buttons_length(pointer.get()), 0))};
        return key_mask_from_x(keycodes_, keymap, buttons);
    }

private:
    platform::XcbConnection conn_;
    std::array<std::vector<std::uint8_t>, kKeyCount> keycodes_;
    std::optional<xcb_input_device_id_t> pointer_;
};

}  // namespace

Result<std::unique_ptr<KeyStateSource>> x11_key_state_source() {
    auto conn = platform::XcbConnection::connect();
    if (!conn) return std::unexpected(stage_error("Tastenzustand", conn.error()));
    return std::unique_ptr<KeyStateSource>(new XKeyStates(std::move(*conn)));
}

}  // namespace reelvane::video
