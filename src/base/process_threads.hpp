#pragma once
// Short threads started by free functions that have no object to own them
// (a file dialog, a call to the file manager, the wait for a child we do not
// keep): the process owns them. Those that have ended are joined as the next
// one starts; when the process ends through exit the rest are asked to stop
// and joined, each within kThreadEndLimit.

#include <functional>
#include <stop_token>
#include <string>

namespace reelvane {

// Runs body on a new thread named `name`. A body that may wait long looks at
// its stop token. Throws std::system_error when no thread can be created.
void start_process_thread(std::string name, std::function<void(std::stop_token)> body);

}  // namespace reelvane
