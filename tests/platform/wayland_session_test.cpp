// The pieces of the Wayland back ends that need no desktop: which session
// kind the environment names, the portal's object paths, and the check of a
// PipeWire buffer's layout before a picture is read from it.

#include <gtest/gtest.h>

#include "platform/desktop_session.hpp"
#include "platform/pipewire_video.hpp"
#include "platform/portal_request.hpp"

namespace reelvane::platform {
namespace {

TEST(SessionKind, WaylandDisplayOrSessionTypeChooseWayland) {
    const struct {
        const char* name;
        const char* display;
        const char* type;
        bool want;
    } cases[] = {
        {"X11 session", "", "x11", false},
        {"nothing set (a plain X server)", "", "", false},
        {"compositor socket", "wayland-0", "", true},
        {"session type only (XWayland program started by the session)", "", "wayland", true},
        {"tty session with a compositor socket", "wayland-1", "tty", true},
        {"the type is matched exactly", "", "Wayland", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_wayland_session(c.display, c.type), c.want);
    }
}

TEST(PortalPaths, SenderNameWithoutColonAndWithUnderscores) {
    EXPECT_EQ(portal_object_path("request", ":1.42", "reelvane7_0"),
              "/org/freedesktop/portal/desktop/request/1_42/reelvane7_0");
    EXPECT_EQ(portal_object_path("session", ":1.2.3", "t"), "/org/freedesktop/portal/desktop/session/1_2_3/t");
}

// The producer says where the picture lies; a layout that would read past
// the mapped buffer must be refused before any byte is copied.
TEST(PipeWireBuffer, PictureMustLieInsideTheBuffer) {
    const struct {
        const char* name;
        std::uint32_t width, height;
        std::int32_t stride;
        std::uint32_t offset, size, maxsize;
        bool want;
    } cases[] = {
        {"tight rows", 640, 360, 2560, 0, 921600, 921600, true},
        {"padded rows, last row without padding", 640, 360, 2600, 0, 0, 2600 * 359 + 2560, true},
        {"one byte short", 640, 360, 2560, 0, 0, 921599, false},
        {"offset pushes the end out", 640, 360, 2560, 64, 0, 921600, false},
        {"rows narrower than the picture", 640, 360, 2000, 0, 0, 921600, false},
        {"negative stride (bottom-up)", 640, 360, -2560, 0, 0, 921600, false},
        {"chunk claims less than the picture", 640, 360, 2560, 0, 4096, 921600, false},
        {"empty picture", 0, 0, 0, 0, 0, 4096, false},
        {"huge size does not wrap around", 0x40000000, 2, 0x7FFFFFFF, 0, 0, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_fits(c.width, c.height, c.stride, c.offset, c.size, c.maxsize), c.want);
    }
}

}  // namespace
}  // namespace reelvane::platform
