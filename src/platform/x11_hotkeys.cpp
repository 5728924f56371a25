/*
 * Translates settings key codes to keysyms, grabs the matching chords on the root window, and
 * reports which registered ids were pressed. A grab resolves its keysyms to keycodes through a
 * cached keyboard mapping and is registered only if the server grants all of it. Reading events
 * matches presses against those registrations and, after a layout change, reloads the mapping and
 * grabs each chord anew. The mapping must therefore be loaded before the first grab, which
 * connecting does.
 */
#include "platform/x11_hotkeys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB header names a field "explicit"; C++ reserves that word.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "platform/session_loss.hpp"
#include "platform/xcb.hpp"

namespace reelvane::platform {

std::vector<std::uint32_t> keysyms_for_key_code(std::uint16_t vk) {
    // Lowercase comes first because a grab uses the first keysym that has a keycode. The uppercase
    // keysym has the same value as the key code, so 'A' gives XK_a and then 0x41.
    if (vk >= 'A' && vk <= 'Z') return {static_cast<std::uint32_t>(XK_a + (vk - 'A')), static_cast<std::uint32_t>(vk)};
    if (vk >= '0' && vk <= '9') return {static_cast<std::uint32_t>(XK_0 + (vk - '0'))};
    // The function keysyms are consecutive: 0x74 gives XK_F1 + 4, which is XK_F5.
    if (vk >= 0x70 && vk <= 0x87) return {static_cast<std::uint32_t>(XK_F1 + (vk - 0x70))};
    if (vk >= 0x60 && vk <= 0x69) return {static_cast<std::uint32_t>(XK_KP_0 + (vk - 0x60))};
    switch (vk) {
        case 0x20: return {XK_space};
        case 0x0D: return {XK_Return};
        case 0x09: return {XK_Tab};
        case 0x08: return {XK_BackSpace};
        case 0x1B: return {XK_Escape};
        case 0x2D: return {XK_Insert};
        case 0x2E: return {XK_Delete};
        case 0x24: return {XK_Home};
        case 0x23: return {XK_End};
        case 0x21: return {XK_Prior};
        case 0x22: return {XK_Next};
        case 0x26: return {XK_Up};
        case 0x28: return {XK_Down};
        case 0x25: return {XK_Left};
        case 0x27: return {XK_Right};
        case 0x2C: return {XK_Print};
        case 0x91: return {XK_Scroll_Lock};
        case 0x13: return {XK_Pause};
        case 0x14: return {XK_Caps_Lock};
        case 0xC0: return {XK_grave};
        case 0xBD: return {XK_minus};
        case 0xBB: return {XK_equal};
        case 0xDB: return {XK_bracketleft};
        case 0xDD: return {XK_bracketright};
        case 0xDC: return {XK_backslash};
        case 0xBA: return {XK_semicolon};
        case 0xDE: return {XK_apostrophe};
        case 0xBC: return {XK_comma};
        case 0xBE: return {XK_period};
        case 0xBF: return {XK_slash};
        case 0xE2: return {XK_less};  // the extra key beside left Shift on ISO keyboards
        case 0x6B: return {XK_KP_Add};
        case 0x6D: return {XK_KP_Subtract};
        case 0x6A: return {XK_KP_Multiply};
        case 0x6F: return {XK_KP_Divide};
        case 0x6E: return {XK_KP_Decimal};
        case 0xB3: return {XF86XK_AudioPlay};
        case 0xB0: return {XF86XK_AudioNext};
        case 0xB1: return {XF86XK_AudioPrev};
        default: return {};
    }
}

std::optional<std::uint16_t> key_code_for_keysym(std::uint32_t keysym) {
    // Built from the table above, so the two directions cannot disagree.
    static const std::vector<std::pair<std::uint32_t, std::uint16_t>> inverse = [] {
        std::vector<std::pair<std::uint32_t, std::uint16_t>> out;
        for (unsigned vk = 0; vk <= 0xFF; ++vk)
            for (const std::uint32_t sym : keysyms_for_key_code(static_cast<std::uint16_t>(vk)))
                out.emplace_back(sym, static_cast<std::uint16_t>(vk));
        // Sorted by keysym for the binary search. Being stable, the sort would let the lower key
        // code win if two ever shared a keysym.
        std::ranges::stable_sort(out, {}, &std::pair<std::uint32_t, std::uint16_t>::first);
        return out;
    }();
    const auto it = std::ranges::lower_bound(inverse, keysym, {}, &std::pair<std::uint32_t, std::uint16_t>::first);
    // lower_bound stops at the next larger keysym when the wanted one is absent, so equality has
    // to be checked.
    if (it == inverse.end() || it->first != keysym) return std::nullopt;
    return it->second;
}

namespace {

// In the row order of the server's modifier mapping, so that a row number there indexes the mask
// here.
constexpr std::uint16_t kModMasks[] = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1,
                                       XCB_MOD_MASK_2,     XCB_MOD_MASK_3,    XCB_MOD_MASK_4,       XCB_MOD_MASK_5};

// One key grab as sent to the server; mods includes any lock bits, unlike the mods of a
// Registration.
struct Combo {
    xcb_keycode_t keycode = 0;
    std::uint16_t mods = 0;
};

// A chord that is wanted and what it currently resolves to. The id, keysyms and modifiers stay
// fixed; the other fields are worked out again by each grab, since they depend on the keyboard
// layout.
struct Registration {
    int id = 0;
    std::vector<std::uint32_t> keysyms;
    KeyModifiers modifiers;
    std::uint16_t mods = 0;  // the X modifier bits of the chord, without the locks
    std::vector<xcb_keycode_t> keycodes;
    std::vector<Combo> combos;  // what the server granted
};

}  // namespace

struct X11KeyGrabs::Impl {
    XcbConnection x;
    // Borrowed from x, which owns the connection.
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

    // The keyboard mapping: keysyms_per_keycode entries per keycode from min_keycode on.
    xcb_keycode_t min_keycode = 8;
    std::uint8_t per_keycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    // Zero when no modifier row carries Num Lock; no extra grabs are made for it then.
    std::uint16_t num_lock = 0;
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;

    bool detectable_repeat = false;
    // The one event code shared by the XKB events; empty when XKB could not be used, and then only
    // the core MappingNotify signals a new layout.
    std::optional<std::uint8_t> xkb_event;
    std::vector<Registration> registrations;
    std::set<xcb_keycode_t> down;  // grabbed keys pressed and not yet released
    // Holds at most one event, looked at by is_repeat_pair but not consumed. The queue owns it
    // until next_event hands it out.
    std::deque<xcb_generic_event_t*> pending;

    ~Impl() {
        for (auto* ev : pending) std::free(ev);
    }

    // Whether any column of the keycode's row holds the keysym. With min_keycode 8 and 7 columns,
    // keycode 38 starts at entry 210. Unused slots of the modifier mapping are keycode 0 and fail
    // the first test.
    bool gives(xcb_keycode_t code, xcb_keysym_t sym) const {
        if (code < min_keycode || per_keycode == 0) return false;
        const std::size_t row = static_cast<std::size_t>(code - min_keycode) * per_keycode;
        if (row + per_keycode > keysyms.size()) return false;
        return std::find(keysyms.begin() + static_cast<std::ptrdiff_t>(row),
                         keysyms.begin() + static_cast<std::ptrdiff_t>(row + per_keycode), sym) !=
               keysyms.begin() + static_cast<std::ptrdiff_t>(row + per_keycode);
    }

    // Keycodes that carry the keysym in the first two columns win; the others are returned only
    // when there are none. A key that has the keysym only in column 4 is thus ignored if another
    // has it in column 0.
    std::vector<xcb_keycode_t> keycodes_of(xcb_keysym_t sym) const {
        std::vector<xcb_keycode_t> exact;
        std::vector<xcb_keycode_t> anywhere;
        if (per_keycode == 0) return {};
        const std::size_t count = keysyms.size() / per_keycode;
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t col = 0; col < per_keycode; ++col)
                if (keysyms[k * per_keycode + col] == sym) {
                    const auto code = static_cast<xcb_keycode_t>(min_keycode + k);
                    // The first group, plain or shifted, is the key the user sees for it.
                    (col < 2 ? exact : anywhere).push_back(code);
                    // Each keycode is listed once, even if several of its columns hold the keysym.
                    break;
                }
        return exact.empty() ? anywhere : exact;
    }

    void load_mapping() {
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_keycode = setup->min_keycode;
        // Keycodes 8 to 255 make 248, which still fits in eight bits.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        XcbReply<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, min_keycode, count), nullptr));
        // Emptied first, so a failed request leaves no stale layout: keycodes_of then finds
        // nothing and grabs end in no_key.
        keysyms.clear();
        per_keycode = 0;
        if (map) {
            per_keycode = map->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
            keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
        }
        XcbReply<xcb_get_modifier_mapping_reply_t> modmap(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        // Finds the modifier bit whose row contains a key with one of the wanted keysyms; the
        // lowest such row wins. With 4 keycodes per modifier, a match at index 13 lies in row 3,
        // which is Mod1. It relies on gives, so the keysym table must be filled before it runs.
        auto mask_of = [&](std::initializer_list<xcb_keysym_t> wanted, std::uint16_t fallback) -> std::uint16_t {
            if (!modmap) return fallback;
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modmap.get());
            const int per_mod = modmap->keycodes_per_modifier;
            for (int m = 0; m < 8; ++m)
                for (int i = 0; i < per_mod; ++i)
                    for (const xcb_keysym_t sym : wanted)
                        if (gives(codes[m * per_mod + i], sym)) return kModMasks[m];
            return fallback;
        };
        num_lock = mask_of({XK_Num_Lock}, 0);
        alt = mask_of({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}, XCB_MOD_MASK_1);
        super = mask_of({XK_Super_L, XK_Super_R}, XCB_MOD_MASK_4);
    }

    // Uses the alt and super bits of the current mapping, so the result is outdated once
    // load_mapping has run again; grab recomputes it.
    std::uint16_t chord_mods(const KeyModifiers& m) const {
        std::uint16_t out = 0;
        if (m.shift) out |= XCB_MOD_MASK_SHIFT;
        if (m.control) out |= XCB_MOD_MASK_CONTROL;
        if (m.alt) out |= alt;
        if (m.super) out |= super;
        return out;
    }

    // The bits that tell chords apart. Masking an event's state with them drops Caps Lock and the
    // pointer button bits.
    std::uint16_t relevant_mods() const {
        return static_cast<std::uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt | super);
    }

    // A grab matches the modifier state exactly, so each lock state needs its own. With Num Lock
    // on Mod2 (0x10) these are 0, 0x02, 0x10 and 0x12. The test avoids duplicates when Num Lock
    // sits on the Lock modifier.
    std::vector<std::uint16_t> lock_variants() const {
        std::vector<std::uint16_t> out = {0, XCB_MOD_MASK_LOCK};
        if (num_lock != 0 && num_lock != XCB_MOD_MASK_LOCK) {
            out.push_back(num_lock);
            out.push_back(static_cast<std::uint16_t>(num_lock | XCB_MOD_MASK_LOCK));
        }
        return out;
    }

    void ungrab(Registration& r) {
        // Releases only what was granted, with the keycodes and bits used then, so it works even
        // after the mapping has been reloaded.
        for (const auto& combo : r.combos) xcb_ungrab_key(c, combo.keycode, root, combo.mods);
        r.combos.clear();
        xcb_flush(c);
    }

    // All or nothing: a chord is either held with every lock variant on
    // every keycode, or not at all.
    KeyGrab grab(Registration& r) {
        r.keycodes.clear();
        // The first keysym found on the keyboard decides; later ones are only substitutes and are
        // not grabbed as well.
        for (const auto sym : r.keysyms) {
            r.keycodes = keycodes_of(sym);
            if (!r.keycodes.empty()) break;
        }
        if (r.keycodes.empty()) return KeyGrab::no_key;
        r.mods = chord_mods(r.modifiers);
        // All requests go out before any answer is awaited, which saves a round trip per
        // combination. One keycode with four lock variants makes four requests.
        std::vector<std::pair<Combo, xcb_void_cookie_t>> sent;
        for (const auto code : r.keycodes)
            for (const auto extra : lock_variants()) {
                const Combo combo{code, static_cast<std::uint16_t>(r.mods | extra)};
                sent.emplace_back(combo, xcb_grab_key_checked(c, 1, root, combo.mods, combo.keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        bool refused = false;
        // The loop goes on after a refusal: the combinations granted later must be known too, so
        // that ungrab can give them back.
        for (auto& [combo, cookie] : sent) {
            XcbError error{xcb_request_check(c, cookie)};
            if (error) refused = true;
            else r.combos.push_back(combo);
        }
        // On a lost connection the check above may return no error at all, so the connection is
        // asked separately.
        if (refused || xcb_connection_has_error(c)) {
            ungrab(r);
            return KeyGrab::taken;
        }
        return KeyGrab::grabbed;
    }

    // The event put aside comes before newer ones, which keeps the server's order. The caller must
    // free the result; null means nothing is waiting.
    xcb_generic_event_t* next_event() {
        if (!pending.empty()) {
            auto* ev = pending.front();
            pending.pop_front();
            return ev;
        }
        return xcb_poll_for_event(c);
    }

    // Without detectable auto-repeat a held key arrives as release and press
    // pairs with one time stamp.
    bool is_repeat_pair(const xcb_key_release_event_t& release) {
        // Looks at the event after the release without waiting for one. If there is none, the
        // release counts as real.
        xcb_generic_event_t* ev = pending.empty() ? xcb_poll_for_event(c) : pending.front();
        if (ev == nullptr) return false;
        // Kept before it is examined, so an event that is not the matching press is still
        // delivered by next_event.
        if (pending.empty()) pending.push_back(ev);
        if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev);
        if (press->detail != release.detail || press->time != release.time) return false;
        // Drops the press of the pair. The caller skips the release too, so the key stays in down
        // and the hold counts as one press.
        std::free(pending.front());
        pending.pop_front();
        return true;
    }
};

Result<std::unique_ptr<X11KeyGrabs>> X11KeyGrabs::connect() {
    auto x = XcbConnection::connect();
    if (!x) return std::unexpected(x.error());
    std::unique_ptr<X11KeyGrabs> self(new X11KeyGrabs());
    self->impl_ = std::make_unique<Impl>();
    auto& impl = *self->impl_;
    impl.x = std::move(*x);
    impl.c = impl.x.get();
    impl.root = impl.x.root();

    // The extension data belongs to the connection and must not be freed. XKB requests are made
    // only if the server has the extension.
    if (const auto* ext = xcb_get_extension_data(impl.c, &xcb_xkb_id); ext != nullptr && ext->present) {
        XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            impl.c, xcb_xkb_use_extension(impl.c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (use && use->supported) {
            impl.xkb_event = ext->first_event;
            XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
                impl.c,
                xcb_xkb_per_client_flags(impl.c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
            // The reply tells which flags are in effect. Without one this stays false, and
            // read_events pairs releases with presses itself.
            impl.detectable_repeat = flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) != 0;
            // A client that speaks XKB may not get the core MappingNotify
            // for a new layout: ask for XKB's own notices of it.
            const std::uint16_t which = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
            xcb_xkb_select_events(impl.c, XCB_XKB_ID_USE_CORE_KBD, which, 0, which, parts, parts, nullptr);
        }
    }
    // Loaded after the events are selected, so a layout change in between still brings a notice
    // and a reload.
    impl.load_mapping();
    xcb_flush(impl.c);
    // The requests above only give null replies when the connection fails, so this one test
    // catches it for all of them.
    if (impl.x.broken()) return std::unexpected(x_connection_error_text(xcb_connection_has_error(impl.c)));
    return self;
}

X11KeyGrabs::~X11KeyGrabs() = default;

int X11KeyGrabs::fd() const { return impl_->x.fd(); }

bool X11KeyGrabs::broken() const { return x_connection_broken(impl_->c); }

KeyGrab X11KeyGrabs::grab(int id, const std::vector<std::uint32_t>& keysyms, const KeyModifiers& modifiers) {
    // An id has one chord at most. The old one goes first and does not come back if the new one is
    // refused.
    release(id);
    Registration r{.id = id, .keysyms = keysyms, .modifiers = modifiers};
    const auto outcome = impl_->grab(r);
    if (outcome == KeyGrab::grabbed) impl_->registrations.push_back(std::move(r));
    return outcome;
}

void X11KeyGrabs::release(int id) {
    auto& regs = impl_->registrations;
    for (auto it = regs.begin(); it != regs.end();) {
        if (it->id == id) {
            impl_->ungrab(*it);
            // Once ungrabbed, the key's release may not reach this client. A leftover entry would
            // make the next press look like auto-repeat.
            for (const auto code : it->keycodes) impl_->down.erase(code);
            it = regs.erase(it);
        } else {
            ++it;
        }
    }
}

KeyEvents X11KeyGrabs::read_events() {
    auto& impl = *impl_;
    KeyEvents out;
    bool remap = false;
    // Runs until no event is waiting and does not block; the wrapper frees each event, also on
    // continue.
    while (XcbReply<xcb_generic_event_t> ev{impl.next_event()}) {
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
            if (!impl.down.insert(press->detail).second) continue;  // auto-repeat of a held key
            // Control with F5 while Num Lock is on Mod2 arrives as 0x14; masked it is 0x04, which
            // equals the chord's mods.
            const auto mods = static_cast<std::uint16_t>(press->state & impl.relevant_mods());
            for (const auto& r : impl.registrations)
                if (r.mods == mods && std::find(r.keycodes.begin(), r.keycodes.end(), press->detail) != r.keycodes.end()) {
                    out.pressed.push_back(r.id);
                    // One press reports one id: the earliest registration that matches.
                    break;
                }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(ev.get());
            // With detectable auto-repeat the server sends no releases during a hold, so each
            // release is real and the look ahead is skipped.
            if (!impl.detectable_repeat && impl.is_repeat_pair(*release)) continue;
            impl.down.erase(release->detail);
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev.get());
            // A change of the pointer buttons sends this event too, but does not affect the grabs.
            if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) remap = true;
        } else if (impl.xkb_event && type == *impl.xkb_event) {
            // The second byte is XKB's own event code.
            const std::uint8_t xkb_type = reinterpret_cast<const std::uint8_t*>(ev.get())[1];
            if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) remap = true;
        }
    }
    // Handled after the queue is drained, so a burst of notices costs a single reload.
    if (remap) {
        impl.load_mapping();
        // Keycodes may stand for other keys now, so the record of held ones no longer applies.
        impl.down.clear();
        auto& regs = impl.registrations;
        for (auto it = regs.begin(); it != regs.end();) {
            // Must come before grab, which appends to combos and replaces the keycodes.
            impl.ungrab(*it);
            if (impl.grab(*it) == KeyGrab::grabbed) {
                ++it;
            } else {
                // The chord has no key in the new layout or was refused. Its registration is
                // dropped, so the caller has to grab it again to get it back.
                out.lost.push_back(it->id);
                it = regs.erase(it);
            }
        }
    }
    return out;
}

}  // namespace reelvane::platform
