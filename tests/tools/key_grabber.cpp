// A test X client that holds one key for itself, as another program with the
// same hotkey would: it grabs the key's keycode on the root window (without
// modifiers, or with those named), prints "grabbed" and waits until it is
// killed. Exit code 1 when the server refused every grab.
//
//   key_grabber KEYSYM-NAME [MODIFIERS]   (an X keysym name such as F9;
//                                          modifiers such as control+shift)

#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: key_grabber KEYSYM [MODIFIERS]\n");
        return 2;
    }
    std::uint16_t modifiers = 0;
    if (argc == 3) {
        std::string rest = argv[2];
        while (!rest.empty()) {
            const auto plus = rest.find('+');
            const std::string word = rest.substr(0, plus);
            if (word == "shift") modifiers |= XCB_MOD_MASK_SHIFT;
            else if (word == "control") modifiers |= XCB_MOD_MASK_CONTROL;
            else if (word == "alt") modifiers |= XCB_MOD_MASK_1;
            else if (word == "super") modifiers |= XCB_MOD_MASK_4;
            else return 2;
            rest = plus == std::string::npos ? std::string() : rest.substr(plus + 1);
        }
    }
    const KeySym sym = XStringToKeysym(argv[1]);
    if (sym == NoSymbol) return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
                                       nullptr),
        &std::free);
    if (!map) return 1;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    int grabbed = 0;
    for (int k = 0; k < count; ++k)
        if (syms[k * map->keysyms_per_keycode] == sym) {
            const auto code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
            std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
                xcb_request_check(c, xcb_grab_key_checked(c, 1, screen->root, modifiers, code, XCB_GRAB_MODE_ASYNC,
                                                          XCB_GRAB_MODE_ASYNC)),
                &std::free);
            if (!error) ++grabbed;
        }
    if (grabbed == 0) return 1;
    std::printf("grabbed\n");
    std::fflush(stdout);
    while (true) {
        xcb_generic_event_t* ev = xcb_wait_for_event(c);
        if (ev == nullptr) return 0;
        std::free(ev);
    }
}
