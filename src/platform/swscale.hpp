#pragma once
// Owner of a libswscale context.

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>

namespace reelvane::platform {

struct SwsContextFree {
    void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

}  // namespace reelvane::platform
