/*
 * Holds the file and process steps of an update: a private folder to work in, a file name made
 * from the version, the download into memory, a copy of the running program and the start of a
 * detached process. The functions do not call one another, apart from update_folder and its folder
 * helper; the caller sets their order. Failures come back as texts, and the download also reports
 * through the shared TransferProgress while it runs.
 */
#include "desktop/update_install.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "desktop/update_signature.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// mkdir 0700, or an existing folder that is ours (no link), narrowed to 0700.
Status make_private_folder(const fs::path& path) {
    // EEXIST says only that the name is taken, be it by a folder, a file or a link, so the checks
    // below sort that out.
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    struct stat st {};
    // lstat looks at the name itself: a link to a folder fails the S_ISDIR test instead of being
    // followed.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(ENOTDIR)));
    if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(EPERM)));
    // Mode bits change only after type and owner have passed. The mask leaves set-id and sticky
    // bits out of the comparison.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    return {};
}

}  // namespace

Status copy_running_program(const fs::path& target) {
    // The link leads to the executable that is running, even when its path has since been renamed
    // or replaced.
    platform::UniqueFd in(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(os_error_text(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(os_error_text(errno));
    // fmt rather than "." + name: GCC 12 at -O3 takes that concatenation for an overlapping copy.
    std::string pattern = (target.parent_path() / fmt::format(".{}.tmp-XXXXXX", target.filename().string())).string();
    // mkostemp writes the chosen name into its argument, so it needs a writable, terminated
    // buffer. The file sits beside the target (for "/a/tool" it is "/a/.tool.tmp-" plus six
    // characters), which keeps the final rename within one folder.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    platform::UniqueFd out(::mkostemp(name.data(), O_CLOEXEC));
    if (!out) return std::unexpected(os_error_text(errno));
    const std::string temp(name.data());
    // The error number is passed by value before unlink runs, as unlink may change errno.
    auto fail = [&](int err) -> Status {
        ::unlink(temp.c_str());
        return std::unexpected(os_error_text(err));
    };
    // mkostemp creates the file without execute permission, which the copy needs to be started.
    if (::fchmod(out.get(), 0700) != 0) return fail(errno);
    off_t offset = 0;
    while (offset < st.st_size) {
        // sendfile may move less than asked and advances offset itself, so the loop carries on
        // from there. A return of 0 before st_size means the source ended early and becomes EIO.
        const ssize_t n = ::sendfile(out.get(), in.get(), &offset, static_cast<std::size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
    }
    // Closed by hand because a write error can surface at close; release() keeps the destructor
    // from closing the descriptor again. The rename comes last, so the target name never shows a
    // half-written copy.
    if (::close(out.release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<platform::ChildProcess, std::string> start_detached_program(std::vector<std::string> argv) {
    platform::SpawnOptions spawn;
    spawn.argv = std::move(argv);
    // A session of its own detaches the child from this program's terminal, and the null streams
    // keep its output away from it.
    spawn.new_session = true;
    spawn.out = platform::Stdio::null;
    spawn.err = platform::Stdio::null;
    return platform::spawn_process(spawn);
}

Result<std::string> download_update(const UpdateInfo& info, TransferProgress& progress,
                                    const platform::HttpClientOptions& http, const std::function<void()>& changed) {
    auto client = platform::HttpClient::create(http);
    if (!client) return std::unexpected(fmt::format("Download fehlgeschlagen: HTTP-Client: {}", client.error()));
    std::string buffer;
    std::uint64_t total = 0;
    bool too_large = false;
    auto got = client->stream(
        {"GET", info.url, {}, {}},
        [&](const platform::HttpHead& head) {
            if (!platform::http_success(head.status)) return false;
            // An unknown length counts as 0, passes the size test and leaves the limit to the
            // piece check.
            total = head.content_length.value_or(0);
            too_large = total > kMaxUpdateBytes;
            return !too_large;
        },
        [&](std::span<const char> piece) {
            // The buffer never exceeds the limit, so the subtraction cannot wrap, and comparing
            // this way avoids an overflowing sum. A body of exactly kMaxUpdateBytes is accepted.
            if (piece.size() > kMaxUpdateBytes - buffer.size()) {
                too_large = true;
                return false;
            }
            buffer.append(piece.data(), piece.size());
            progress.store(buffer.size(), total);
            if (changed) changed();
            return true;
        });
    if (!got) {
        const auto& failure = got.error();
        // The order matters: refusing a head also ends the stream with an error, so a bad status
        // and the size limit are told apart before the general text is used.
        if (failure.status == 0) return std::unexpected(fmt::format("Download fehlgeschlagen: {}", failure.text));
        if (!platform::http_success(failure.status))
            return std::unexpected(fmt::format("Download fehlgeschlagen: Server antwortet mit {}",
                                               platform::http_status_text(failure.status)));
        if (too_large)
            return std::unexpected(fmt::format("Download abgebrochen: response body larger than {} bytes", kMaxUpdateBytes));
        return std::unexpected(fmt::format("Download abgebrochen: {}", failure.text));
    }
    return buffer;
}

std::string sanitize_version_for_file_name(std::string_view version) {
    std::string out(version);
    for (char& c : out) {
        // Works byte by byte and keeps the length: "1.2/3" becomes "1.2_3", and a two-byte UTF-8
        // letter becomes two underscores. Different versions can therefore share a name.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '+' || c == '-';
        if (!keep) c = '_';
    }
    return out;
}

PathResult update_folder() {
    auto cache = cache_dir();
    if (!cache) return cache;
    std::error_code ec;
    // The error code is not read here; if the cache folder is still absent, the mkdir for the next
    // level fails and reports it.
    fs::create_directories(*cache, ec);
    const fs::path app = *cache / "Reelvane";
    if (auto ok = make_private_folder(app); !ok) return std::unexpected(ok.error());
    const fs::path folder = app / "update";
    // The outer folder is made private first, so the inner one is created where other users have
    // no access.
    if (auto ok = make_private_folder(folder); !ok) return std::unexpected(ok.error());
    return folder;
}

}  // namespace reelvane
