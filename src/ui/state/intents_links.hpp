#pragma once
// What the page of shared links and the share panel ask of the app while
// they draw; carried out after the frame.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace reelvane::ui {

class UiApp;

// The bin of a row: the shared clip is deleted on the server at once,
// without a question.
struct DeleteSharedLink {
    std::string id;
};
// "Öffnen" of a row, "Im Browser öffnen" of the share panel.
struct OpenServerLink {
    std::string url;
};
// "Aktualisieren": the list of shared clips and, quietly, the account.
struct RefreshSharedLinks {};
// "Zu den Einstellungen": the settings page at its Cloud section.
struct ShowCloudSettings {};

using SharedLinksIntent = std::variant<DeleteSharedLink, OpenServerLink, RefreshSharedLinks, ShowCloudSettings>;

void apply_links_intent(UiApp& app, const SharedLinksIntent& intent);

// A server's link goes to the opener only when it is http(s); anything else
// is logged and dropped. True when it was handed on.
bool open_server_link(std::string_view url, const std::function<void(std::string_view)>& opener);

}  // namespace reelvane::ui
