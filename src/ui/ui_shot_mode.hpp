#pragma once
// "--ui-shot [folder] [--with-update]": the window in its screenshot mode,
// run until it closes by itself.

#include <cstddef>
#include <string>

#include "core/report.hpp"

namespace reelvane::ui {

int run_ui_shot_mode(const Arguments& args, std::size_t switch_pos);

// "{count} {debug list}" of this process's mapped top-level windows, each
// "class \"title\" WxH".
std::string list_own_windows();

}  // namespace reelvane::ui
