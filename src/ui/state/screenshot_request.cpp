#include "ui/state/screenshot_request.hpp"

namespace reelvane {

Guarded<ScreenshotRequest>& screenshot_request() {
    static auto* request = new Guarded<ScreenshotRequest>();
    return *request;
}

}  // namespace reelvane
