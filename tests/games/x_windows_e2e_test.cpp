// The X window readers against windows this test makes itself: owner pids
// through X-Resource, the open/minimised/owned/titled tests, the client list
// of a window manager, and both kinds of window icon.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "platform/x_windows.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using platform::TopWindow;

// An X client in this process that makes windows the way odd programs do.
class OwnWindows : public test::XSessionTest {
protected:
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;

    void SetUp() override {
        test::XSessionTest::SetUp();
        c = xcb_connect(nullptr, nullptr);
        // xcb_connect does not return null on failure. It hands back a connection in an error
        // state, so this is the check that counts.
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    void TearDown() override {
        // Closing the connection also makes the server destroy the windows and pixmaps created
        // through it, so the tests do not free them one by one.
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if no client has named it yet. The reply is
        // allocated by the library and belongs to the caller, hence the free.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    xcb_window_t window(std::uint16_t w, std::uint16_t h, const char* title, bool map = true, bool override_redirect = false) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {override_redirect ? 1u : 0u};
        xcb_create_window(c, screen->root_depth, id, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        // A null title leaves the name property off entirely, which differs from setting an empty
        // one.
        if (title)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(std::strlen(title)), title);
        if (map) xcb_map_window(c, id);
        return id;
    }
    // Waits for a reply to a harmless request. The server handles one connection's requests in
    // order, so once the reply is here, everything sent before has taken effect and other
    // connections can see it. Without this the readers could look before the windows exist.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The result points into the given list, so the list must outlive it and stay unchanged.
    static const TopWindow* find(const std::vector<TopWindow>& ws, xcb_window_t id) {
        const auto it = std::find_if(ws.begin(), ws.end(), [&](const TopWindow& w) { return w.id == id; });
        return it == ws.end() ? nullptr : &*it;
    }
};

TEST_F(OwnWindows, RootChildrenWithoutAWindowManager) {
    const xcb_window_t plain = window(640, 480, "Spiel");  // no _NET_WM_PID: the pid comes from X-Resource
    const xcb_window_t untitled = window(300, 200, nullptr);
    const xcb_window_t owned = window(400, 300, "Dialog");
    // The transient hint naming another window is what makes this one count as owned.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owned, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &plain);
    const xcb_window_t withdrawn = window(800, 600, "Versteckt", false);
    const xcb_window_t popup = window(100, 100, "Menü", true, true);
    sync();

    const auto ws = platform::list_top_windows();
    const TopWindow* p = find(ws, plain);
    ASSERT_TRUE(p);
    // The windows belong to this process's own connection, so the server reports the test's pid
    // for them.
    EXPECT_EQ(p->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(p->visible);
    EXPECT_TRUE(p->titled);
    EXPECT_FALSE(p->owned);
    EXPECT_FALSE(p->iconic);
    EXPECT_EQ(p->width, 640);
    EXPECT_EQ(p->height, 480);
    ASSERT_TRUE(find(ws, untitled));
    EXPECT_FALSE(find(ws, untitled)->titled);
    ASSERT_TRUE(find(ws, owned));
    EXPECT_TRUE(find(ws, owned)->owned);
    ASSERT_TRUE(find(ws, withdrawn));
    // A window that was never mapped is still listed, only marked as not visible. Callers have to
    // test the flag themselves.
    EXPECT_FALSE(find(ws, withdrawn)->visible);
    EXPECT_FALSE(find(ws, popup));  // override-redirect windows are no top-level windows
}

TEST_F(OwnWindows, ClientListOfAWindowManager) {
    const xcb_window_t listed = window(640, 480, "Gelistet");
    const xcb_window_t unlisted = window(640, 480, "Nicht gelistet");
    // Minimised by the "window manager": unmapped, WM_STATE Iconic.
    const xcb_window_t minimised = window(1920, 1080, "Minimiert", false);
    // WM_STATE holds two values, the state and the icon window. Here they are Iconic and none.
    const std::uint32_t iconic[] = {3, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, minimised, atom("WM_STATE"), atom("WM_STATE"), 32, 2, iconic);
    const xcb_window_t list[] = {listed, minimised};
    // Once the root window carries this list, it replaces the walk over the root's children. The
    // unlisted window is mapped and titled, yet must not appear.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2, list);
    sync();

    const auto ws = platform::list_top_windows();
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0].id, listed);
    EXPECT_EQ(ws[1].id, minimised);
    EXPECT_TRUE(ws[1].iconic);
    EXPECT_TRUE(ws[1].visible);  // a minimised window still counts as open
    EXPECT_FALSE(find(ws, unlisted));
}

TEST_F(OwnWindows, IconsFromNetWmIconAndFromWmHints) {
    const xcb_window_t net = window(300, 300, "Netz-Icon");
    // Two sizes: 16 (too small) and 96; the 96 one is taken for a 64 tile.
    std::vector<std::uint32_t> data{16, 16};
    // Each size is stored as width, height and then width times height pixels, one 32-bit ARGB
    // value each. The two icons differ in colour, so the pixel check below also tells which one
    // was read.
    data.insert(data.end(), 16 * 16, 0xff0000ffu);
    data.insert(data.end(), {96, 96});
    data.insert(data.end(), 96 * 96, 0x80ff0000u);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, net, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(data.size()), data.data());

    // An old-style icon: a 24-bit pixmap with a 1-bit mask hiding its left half.
    const xcb_window_t hinted = window(300, 300, "Hint-Icon");
    const xcb_pixmap_t pix = xcb_generate_id(c), mask = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pix, screen->root, 32, 32);
    xcb_create_pixmap(c, 1, mask, screen->root, 32, 32);
    const xcb_gcontext_t gc = xcb_generate_id(c), mgc = xcb_generate_id(c);
    const std::uint32_t green[] = {0x00ff00};
    xcb_create_gc(c, gc, pix, XCB_GC_FOREGROUND, green);
    const xcb_rectangle_t all{0, 0, 32, 32}, right{16, 0, 16, 32};
    xcb_poly_fill_rectangle(c, pix, gc, 1, &all);
    const std::uint32_t zero[] = {0}, one[] = {1};
    // A new pixmap's content is undefined, so the whole mask is cleared before its right half is
    // set. Otherwise the left half could hold stray bits.
    xcb_create_gc(c, mgc, mask, XCB_GC_FOREGROUND, zero);
    xcb_poly_fill_rectangle(c, mask, mgc, 1, &all);
    xcb_change_gc(c, mgc, XCB_GC_FOREGROUND, one);
    xcb_poly_fill_rectangle(c, mask, mgc, 1, &right);
    // Bits 2 and 5 declare the icon pixmap and the icon mask as valid, and their ids belong in the
    // fields at index 3 and 7. Without its bit a field is to be ignored.
    const std::uint32_t hints[9] = {(1u << 2) | (1u << 5), 0, 0, pix, 0, 0, 0, mask, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, hinted, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    sync();

    const auto a = platform::read_window_icon(net);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 96);
    // The stored 0x80ff0000 comes out as the bytes red 255, green 0, blue 0, alpha 0x80: alpha
    // moves from the top to the end, and the colour is not scaled by it.
    EXPECT_EQ(std::vector<std::uint8_t>(a->rgba.begin(), a->rgba.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 0x80}));

    const auto b = platform::read_window_icon(hinted);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width, 32);
    // Four bytes per pixel, rows 32 pixels wide: (24, 10) starts at byte (10 * 32 + 24) * 4 =
    // 1376.
    auto px = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 32 + x) * 4;
        return std::vector<std::uint8_t>(b->rgba.begin() + i, b->rgba.begin() + i + 4);
    };
    EXPECT_EQ(px(24, 10), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    // Column 4 lies in the masked half. Only its alpha is compared, as the colour of a hidden
    // pixel does not matter.
    EXPECT_EQ(px(4, 10)[3], 0);

    EXPECT_FALSE(platform::read_window_icon(window(10, 10, "Ohne")));
}

TEST(NetWmIconValue, ChoosesAndStopsAtBrokenEntries) {
    // Three icons of 2, 128 and 64 pixels, with 64 wanted. The 128 one comes first and is large
    // enough, but the closer fit behind it must win.
    std::vector<std::uint32_t> v{2, 2, 1, 2, 3, 4, 128, 128};
    v.insert(v.end(), 128 * 128, 7);
    v.insert(v.end(), {64, 64});
    v.insert(v.end(), 64 * 64, 9);
    auto best = platform::pick_net_wm_icon(v.data(), v.size(), 64);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->width, 64);
    // A length that runs past the data ends the parse; what came before counts.
    std::vector<std::uint32_t> cut{2, 2, 1, 2, 3, 4, 100, 100, 5};
    best = platform::pick_net_wm_icon(cut.data(), cut.size(), 64);
    ASSERT_TRUE(best);
    // The 100 by 100 entry announces 10000 pixels and has one. The 2 by 2 icon before it is
    // smaller than wanted but the only one left, so it is returned.
    EXPECT_EQ(best->width, 2);
    // The product of these sides is 4900000000, more than 32 bits can hold, so the length check
    // has to cope with such sizes. No entry comes before it, so there is no icon at all.
    std::vector<std::uint32_t> huge{70000, 70000, 1};
    EXPECT_FALSE(platform::pick_net_wm_icon(huge.data(), huge.size(), 64));
    // With a length of one there is a width but no height, which is not even a full header.
    EXPECT_FALSE(platform::pick_net_wm_icon(huge.data(), 1, 64));
}

}  // namespace
}  // namespace reelvane
