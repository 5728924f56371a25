#include "ui/state/intents_links.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/shell.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

bool open_server_link(std::string_view url, const std::function<void(std::string_view)>& opener) {
    // The desktop's opener also takes local paths; a server's link never is one.
    if (!url.starts_with('/') && is_openable_target(url)) {
        opener(url);
        return true;
    }
    log_line(fmt::format("Link vom Server nicht geöffnet, er ist keine http(s)-Adresse: {}", cut_to_code_points(url, 200)));
    return false;
}

namespace {

struct ApplyLinks {
    UiApp& app;
    void operator()(const DeleteSharedLink& i) const { app.services().remote_delete(app.workers(), app.ui_tx, i.id); }
    void operator()(const OpenServerLink& i) const {
        open_server_link(i.url, [this](std::string_view url) { app.services().shell_open(url); });
    }
    void operator()(const RefreshSharedLinks&) const {
        app.start_remote_list();
        app.start_account(true);
    }
    void operator()(const ShowCloudSettings&) const {
        app.navigate(Page::Settings);
        app.settings_section = SettingsSection::Cloud;
    }
};

}  // namespace

void apply_links_intent(UiApp& app, const SharedLinksIntent& intent) { std::visit(ApplyLinks{app}, intent); }

}  // namespace reelvane::ui
