#pragma once
// Owner of a libjpeg-turbo handle.

#include <turbojpeg.h>

#include <memory>
#include <type_traits>

namespace reelvane::platform {

struct TjDestroy {
    void operator()(void* h) const noexcept { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<std::remove_pointer_t<tjhandle>, TjDestroy>;

}  // namespace reelvane::platform
