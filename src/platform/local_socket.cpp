/*
 * Lets local processes exchange single bytes over Unix stream sockets. The listening side binds a
 * path, accepts connections along with the peer's uid, and waits for a byte under a time limit;
 * the sending side connects, writes its byte and keeps the connection for a reply. State lives
 * only in the descriptors, which the callers hold.
 */
#include "platform/local_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace reelvane::platform {

namespace {

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for its terminating null: with the 108 bytes of sun_path on Linux,
    // 107 characters fit and 108 are refused.
    if (text.empty() || text.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

}  // namespace

Result<UniqueFd> listen_local_socket(const std::filesystem::path& path) {
    const auto addr = socket_address(path);
    if (!addr) return std::unexpected(fmt::format("Socket-Pfad zu lang: {}", path.string()));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error_text(errno));
    ::unlink(path.c_str());
    // bind creates the socket file and fails with EADDRINUSE if the path exists, hence the unlink
    // before it. Connections are refused until listen, so the mode is set before a peer can get
    // in.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        return std::unexpected(os_error_text(errno));
    // The folder is private already; the socket itself is as well.
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), 8) != 0) return std::unexpected(os_error_text(errno));
    return fd;
}

Result<PeerConnection> accept_local_peer(int listen_fd) {
    while (true) {
        UniqueFd conn(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return std::unexpected(os_error_text(errno));
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // A peer whose uid cannot be read is dropped and the wait goes on. The uid is handed back
        // uncompared, so accepting or rejecting that user is up to the caller.
        if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) continue;
        return PeerConnection{std::move(conn), cred.uid};
    }
}

Result<std::optional<unsigned char>> await_one_byte(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int rc = 0;
    do rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(os_error_text(errno));
    if (rc == 0) return std::nullopt;
    unsigned char byte = 0;
    ssize_t n = 0;
    // poll also wakes for a hang-up or an error, so recv decides: 1 is a byte, 0 the end of the
    // stream. MSG_DONTWAIT keeps a vanished readiness from blocking past the timeout; it counts as
    // a time-out.
    do n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == 1) return byte;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    return std::unexpected(n == 0 ? std::string("Verbindung beendet") : os_error_text(errno));
}

std::optional<unsigned char> read_one_byte(int fd, std::chrono::milliseconds timeout) {
    auto byte = await_one_byte(fd, timeout);
    return byte ? *byte : std::nullopt;
}

UniqueFd send_one_byte(const std::filesystem::path& path, unsigned char byte) {
    const auto addr = socket_address(path);
    if (!addr) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    // A non-blocking Unix connect finishes or fails at once, for example with EAGAIN when the
    // listener's queue is full. The byte can be queued before the peer accepts, so success does
    // not mean it was read.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return {};
    if (!write_one_byte(fd.get(), byte)) return {};
    return fd;
}

bool write_one_byte(int fd, unsigned char byte) {
    ssize_t n = 0;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    do n = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

}  // namespace reelvane::platform
