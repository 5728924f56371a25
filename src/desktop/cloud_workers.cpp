// The cloud workers: one request each with the connection read afresh from
// the settings file, one reply to the window, then a repaint request.

#include <fmt/format.h>

#include "base/ui_context.hpp"
#include "core/settings_file.hpp"
#include "desktop/cloud.hpp"
#include "desktop/cloud_upload.hpp"

namespace reelvane {

// Settings without an address or token come back as the error of make_cloud_connection, which the
// workers pass on instead of sending anything.
Result<CloudConnection> cloud_connection() {
    Settings s = load_settings();
    return make_cloud_connection(std::move(s.server_url), std::move(s.token));
}

void cloud_list_thread(const RemoteClipsReply& reply) {
    auto connection = cloud_connection();
    auto result = connection ? cloud_list_clips(*connection) : std::unexpected(connection.error());
    // The reply comes before the repaint request, so that the repainted window can already show
    // the result. An empty function is allowed and drops the result.
    if (reply) reply(std::move(result));
    request_repaint();
}

void cloud_account_thread(const AccountReply& reply, bool quiet) {
    auto connection = cloud_connection();
    auto result = connection ? cloud_account(*connection) : std::unexpected(connection.error());
    // quiet plays no part in the request; it is handed back for the receiver to judge.
    if (reply) reply(std::move(result), quiet);
    request_repaint();
}

void cloud_delete_thread(const RemoteDeletedReply& reply, const std::string& id) {
    auto connection = cloud_connection();
    // A missing connection is reported through the same Status as a failed deletion.
    auto result = connection ? cloud_delete_clip(*connection, id) : Status(std::unexpected(connection.error()));
    if (reply) reply(std::move(result));
    request_repaint();
}

void cloud_upload_thread(const UploadedReply& reply, const std::filesystem::path& path, const std::string& title,
                         const std::string& game, TransferProgressShare progress) {
    // Called on this worker's thread during the upload. It holds its own copy of the share, which
    // may be null; then only the repaint is requested.
    const UploadProgress to_ui = [progress](std::uint64_t done, std::uint64_t total) {
        if (progress) progress->store(done, total);
        request_repaint();
    };
    auto connection = cloud_connection();
    auto result = connection ? cloud_upload_clip(*connection, path, title, game, to_ui)
                             : Result<UploadResult>(std::unexpected(connection.error()));
    if (reply) reply(std::move(result));
    request_repaint();
}

}  // namespace reelvane
