/*
 * Connects the program to the desktop's openers and file choosers. Opening goes through one check
 * of the target before a detached process is started. The slower work, asking the file manager
 * over the bus or running a file dialog, gets a thread of its own. A dialog request travels into
 * its worker, which tries the portal first and zenity second, and the answer returns through a
 * channel. Paths cross the bus as file URIs, so the encoder and decoder here must stay in step.
 */
#include "desktop/shell.hpp"

#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "base/process_threads.hpp"
#include "platform/dbus_shell.hpp"
#include "platform/detached_process.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folds the text alone, so the prefix has to be given in lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The slash counts as unreserved so that path separators survive the encoding.
bool is_unreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

std::optional<std::string> run_zenity_dialog(const FileDialogRequest& request) {
    platform::SpawnOptions options;
    options.argv = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.pick_folder) options.argv.push_back("--directory");
    if (request.filter) {
        std::string globs;
        // Each glob brings its own leading space, so "*.mp4;*.mkv" named Video gives "Video |
        // *.mp4 *.mkv".
        for (const auto& glob : split_filter_pattern(request.filter->second)) globs += " " + glob;
        options.argv.push_back(fmt::format("--file-filter={} |{}", request.filter->first, globs));
    }
    if (request.owner_window != 0) {
        options.argv.push_back("--modal");
        options.argv.push_back(fmt::format("--attach=0x{:x}", request.owner_window));
    }
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::null;
    auto child = platform::spawn_process(options);
    if (!child) return std::nullopt;
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    std::string out = child->read_stdout();
    if (child->wait() != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Only an absolute path counts as a choice, so empty output becomes none.
    if (out.empty() || out.front() != '/') return std::nullopt;
    return out;
}

}  // namespace

bool is_openable_target(std::string_view text) {
    // A process argument ends at the first NUL, so a text containing one would be opened as
    // something shorter than what was checked.
    if (text.empty() || text.find('\0') != std::string_view::npos) return false;
    if (text.front() == '/') return true;
    for (std::string_view scheme : {"http://", "https://"})
        if (starts_with_ascii_nocase(text, scheme) && text.size() > scheme.size()) return true;
    return false;
}

void shell_open(std::string_view text) {
    if (!is_openable_target(text)) return;
    platform::SpawnOptions options;
    options.argv = {"xdg-open", std::string(text)};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    options.new_session = true;
    [[maybe_unused]] auto started = platform::start_detached_process(options);
}

void show_in_folder(const fs::path& path) {
    std::error_code ec;
    // An error here reads as "not a folder", and the path goes on to the file manager route.
    if (fs::is_directory(path, ec)) {
        shell_open(path.string());
        return;
    }
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return;
    // The file manager may need to be started by the bus first: not on the
    // caller's (window) thread.
    start_process_thread("dateimanager", [absolute](std::stop_token) {
        // The thread holds its own copy of the path, because the caller may be gone by now. The
        // parent folder is opened only if the file manager call reports failure.
        if (platform::file_manager_show_items({file_uri(absolute)}, 10s)) return;
        shell_open(absolute.parent_path().string());
    });
}

std::string file_uri(const fs::path& absolute_path) {
    std::string out = "file://";
    for (const char c : absolute_path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        // Works on bytes, not characters: a space becomes %20, and a UTF-8 é becomes %C3%A9.
        if (is_unreserved(byte))
            out.push_back(c);
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

std::optional<fs::path> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!starts_with_ascii_nocase(uri, scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        const char c = uri[i];
        // Unescaped, these begin a query or fragment; in a file name they arrive as %3F and %23.
        if (c == '?' || c == '#') return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // Both digits must lie inside the text: with size 10, a percent sign at index 7 passes and
        // one at index 8 fails.
        if (i + 2 >= uri.size()) return std::nullopt;
        const int hi = hex_value(uri[i + 1]);
        const int lo = hex_value(uri[i + 2]);
        // %00 is refused as well, as a path cannot hold a NUL.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return fs::path(path);
}

std::string file_filter_pattern(std::span<const std::string> extensions) {
    std::string out;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i) out.push_back(';');
        out += fmt::format("*.{}", extensions[i]);
    }
    return out;
}

std::vector<std::string> split_filter_pattern(std::string_view pattern) {
    std::vector<std::string> out;
    while (!pattern.empty()) {
        const auto semi = pattern.find(';');
        const std::string_view glob = pattern.substr(0, semi);
        // Empty pieces are skipped, so "*.mp4;;*.mkv" still gives two globs.
        if (!glob.empty()) out.emplace_back(glob);
        if (semi == std::string_view::npos) break;
        pattern.remove_prefix(semi + 1);
    }
    return out;
}

Receiver<FileDialogReply> start_file_dialog(std::string title, std::optional<FileFilter> filter, bool pick_folder,
                                            std::uint64_t owner_window) {
    auto [sender, receiver] = make_channel<FileDialogReply>();
    FileDialogRequest request{.reply = std::move(sender), .title = std::move(title), .filter = std::nullopt,
                              .owner_window = owner_window, .pick_folder = pick_folder};
    if (filter) request.filter = std::pair{filter->name, file_filter_pattern(filter->extensions)};
    // The captured request is const inside the lambda, so the worker receives a copy, sender
    // included.
    start_process_thread("dateidialog", [request = std::move(request)](std::stop_token) { file_dialog_worker(request); });
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(receiver);
}

void file_dialog_worker(FileDialogRequest request) {
    platform::PortalFileRequest portal{
        .parent_window = request.owner_window != 0 ? fmt::format("x11:{:x}", request.owner_window) : std::string(),
        .title = request.title,
        .directory = request.pick_folder,
        .filter = std::nullopt,
    };
    if (request.filter) portal.filter = platform::PortalFileFilter{request.filter->first, split_filter_pattern(request.filter->second)};
    FileDialogReply reply;
    const auto answer = platform::portal_open_file(portal);
    // An answered portal request is final: without a usable URI the reply stays none and zenity is
    // not tried. Any other outcome falls through to zenity.
    if (answer.outcome == platform::PortalOutcome::answered) {
        if (!answer.uris.empty())
            if (auto path = path_from_file_uri(answer.uris.front())) reply = path->string();
    } else {
        reply = run_zenity_dialog(request);
    }
    request.reply.send(std::move(reply));
}

}  // namespace reelvane
