#pragma once
// Programs we start and do not wait for (a file opener, the freshly
// installed program): a thread the process owns reaps the child, so none
// lingers as a zombie while we run, and the child outlives us when we end
// first (the thread then gives it up).

#include "base/errors.hpp"
#include "platform/process.hpp"

namespace reelvane::platform {

// Returns the child's pid, or the text of the failed start.
Result<pid_t> start_detached_process(const SpawnOptions& options);

}  // namespace reelvane::platform
