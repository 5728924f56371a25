/*
 * Copies the overlay part of the settings by value, naming the fields in their order of
 * declaration, as C++ requires of designated initializers.
 */
#include "video/overlay_config.hpp"

#include "core/settings.hpp"

namespace reelvane {

OverlayConfig copy_capture_settings(const Settings& s) {
    return OverlayConfig{
        .cam_device = s.cam_device,
        .cam_pos = s.cam_pos,
        .cam_shape = s.cam_shape,
        .input_pos = s.input_pos,
        .cam_size = s.cam_size,
        .input_style = s.input_style,
        .cam_style = s.cam_style,
        .facecam = s.facecam,
        .input_overlay = s.input_overlay,
    };
}

}  // namespace reelvane
