#pragma once
// Unix stream sockets at a path in a private folder, with the peer's user
// checked on every connection (SO_PEERCRED).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane::platform {

// Binds and listens at path (0600). A socket file already there is replaced:
// the caller holds the lock that makes it the only listener.
Result<UniqueFd> listen_local_socket(const std::filesystem::path& path);

struct PeerConnection {
    UniqueFd fd;
    uid_t uid = 0;
};
// Waits for the next connection; an error text when the socket is unusable.
// Interrupted waits and connections that vanish before they are taken are retried.
Result<PeerConnection> accept_local_peer(int listen_fd);

// Waits up to timeout for one byte: the byte, or none on time-out; an error
// text when the stream has ended or broken (no byte will ever come).
Result<std::optional<unsigned char>> await_one_byte(int fd, std::chrono::milliseconds timeout);
// The same without telling a time-out from an end: none in both cases.
std::optional<unsigned char> read_one_byte(int fd, std::chrono::milliseconds timeout);

// Connects without blocking and sends one byte. The connection stays open for
// an answer; empty when the byte did not arrive at the socket.
UniqueFd send_one_byte(const std::filesystem::path& path, unsigned char byte);
// Writes one byte on a connected socket; whether it went out.
bool write_one_byte(int fd, unsigned char byte);

}  // namespace reelvane::platform
