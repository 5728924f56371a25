/*
 * Puts a dock window on an X display over a connection of its own and hands that connection to the
 * returned object. open connects, finds the screen, creates the window, describes it with
 * properties, maps it and waits until the server has worked through these requests. The window has
 * no handle in the object: the server removes it when the destructor closes the connection.
 */
#include "support/dock_window.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace reelvane::test {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Passing 0 has the server create the atom if no client has named it before. A failed request
    // gives a null reply, which becomes XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

std::expected<DockWindow, std::string> DockWindow::open(const std::string& display, std::int16_t x, std::int16_t y,
                                                        std::uint16_t width, std::uint16_t height,
                                                        const std::array<std::uint32_t, 12>& strut) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
    // xcb_connect returns an object even when it fails, and that must be disconnected too. Owning
    // it before the check covers every return below.
    DockWindow dock(c);
    if (xcb_connection_has_error(c)) return std::unexpected("keine Verbindung zu " + display);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display string may name a screen: ":5.1" sets screen_number to 1, so the iterator moves
    // on once from the first.
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;

    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel};
    xcb_create_window(c, screen->root_depth, w, screen->root, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock_type = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    // The properties are sent before the mapping, so whoever reacts to the new window can already
    // read its type and strut.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 1, &dock_type);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(strut.size()), strut.data());
    xcb_map_window(c, w);
    // X handles one client's requests in order, so the answer to this last one proves that the
    // earlier ones were processed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // mapped once this returns
    if (xcb_connection_has_error(c)) return std::unexpected("Dock-Fenster auf " + display + " nicht angelegt");
    return dock;
}

// The source is left with a null connection, so its destructor does not close the one handed over.
DockWindow::DockWindow(DockWindow&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

DockWindow::~DockWindow() {
    if (connection_) xcb_disconnect(connection_);
}

}  // namespace reelvane::test
